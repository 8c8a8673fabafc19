// Checks the demo portal through its HTTP interface: the real program is
// started on a free port with a fresh database and spoken to as the client
// speaks to it.

#include <QBuffer>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QtTest>


#include <algorithm>
#include <limits>
#include <memory>

namespace {

// Everything the tests need from one reply, kept as raw bytes. status is 0 when no HTTP answer
// arrived. json() and array() give an empty object or array when the body is not of that shape, so
// a failed check reads as a missing field.
struct HttpResult
{
    int status = 0;
    QByteArray body;
    QByteArray setCookie;
    QByteArray contentType;
    QByteArray contentLength;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    bool isArray() const { return QJsonDocument::fromJson(body).isArray(); }
    QString text() const { return QString::fromUtf8(body); }
};

// One running portal process.
class Portal
{
public:
    // Runs the built program with --port 0 and the given database, then waits for its first stdout
    // line and takes the port from it. It returns false when the process does not start within 10
    // s, when no full line arrives, or when the line does not match. A program that exits on a bad
    // option prints no line, which is how the option tests see the refusal. extra follows the
    // fixed arguments.
    bool start(const QString &dbPath, const QStringList &extra = {})
    {
        m_process.setProgram(QStringLiteral(DEMO_PORTAL_BIN));
        m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                           QStringLiteral("--db"), dbPath} + extra);
        // stdout and stderr stay apart: the port line is read from stdout, and errors() collects
        // the request log on stderr.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        // canReadLine is checked before reading because the announcement can arrive in pieces.
        // Each wait is bounded, and a process that ends without printing makes waitForReadyRead
        // fail.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return false;
        }
        // Kept even when it does not match, so initTestCase can print what the program said.
        m_line = QString::fromUtf8(m_process.readLine()).trimmed();
        const QRegularExpression re(QStringLiteral("^demo-portal listening on 127\\.0\\.0\\.1:(\\d+)$"));
        const auto m = re.match(m_line);
        if (!m.hasMatch())
            return false;
        m_base = QStringLiteral("http://127.0.0.1:") + m.captured(1);
        return true;
    }

    // SIGTERM, then the exit code (-1 when it did not end normally).
    int stop()
    {
        // terminate() sends SIGTERM on Unix, which the program's signal thread turns into a normal
        // stop. Only a process still running after 10 s is killed, and then -1 is returned.
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // A portal still running when a test fails early is stopped here, so no process outlives its
    // Portal object.
    ~Portal()
    {
        if (m_process.state() != QProcess::NotRunning)
            stop();
    }

    // The exit code of a process that ends by itself (-1 when it did not).
    int exitCode()
    {
        // Waits up to 10 s for a process that is expected to end by itself, such as one given a
        // bad option.
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(10000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QString line() const { return m_line; }
    QString base() const { return m_base; }
    // Reads whatever stderr holds so far; called after stop(), it returns the whole request log.
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
    QString m_line;
    QString m_base;
};

// One manager for the whole run, created on first use and shared by every request.
QNetworkAccessManager &manager()
{
    static QNetworkAccessManager nam;
    return nam;
}

HttpResult finish(QNetworkReply *reply)
{
    // The local event loop runs until the reply finishes or 20 s pass. isFinished() is checked
    // first: a reply that has already finished emits no further finished(), and exec() would then
    // wait for the timer. After a timeout the fields are read from an unfinished reply, so status
    // is 0.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);   // only guards against a hang
    if (!reply->isFinished())
        loop.exec();
    HttpResult r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.setCookie = reply->rawHeader("Set-Cookie");
    r.contentType = reply->rawHeader("Content-Type");
    r.contentLength = reply->rawHeader("Content-Length");
    // deleteLater rather than delete, so the reply is freed only when control returns to an event
    // loop.
    reply->deleteLater();
    return r;
}

// Builds a request that carries only the session the caller passes, as JSESSIONID1 in a Cookie
// header; with an empty session it sends no cookie at all.
QNetworkRequest request(const QString &url, const QByteArray &sessionCookie, QUrl::ParsingMode mode)
{
    QNetworkRequest req(QUrl(url, mode));
    // Cookies only where a test puts them.
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    // Manual saving keeps Set-Cookie headers of login answers out of the manager's jar, so a later
    // request never carries a session by accident.
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!sessionCookie.isEmpty())
        req.setRawHeader("Cookie", "JSESSIONID1=" + sessionCookie);
    return req;
}

// StrictMode by default, so a malformed test address is noticed. Callers that fetch /xs references
// or room pages pass TolerantMode, since those texts can hold characters that strict parsing
// refuses.
HttpResult get(const QString &url, const QByteArray &sessionCookie = QByteArray(),
               QUrl::ParsingMode mode = QUrl::StrictMode)
{
    return finish(manager().get(request(url, sessionCookie, mode)));
}

// A POST as the client sends it: the address parsed leniently, the body and
// its content type as given.
HttpResult post(const QString &url, const QByteArray &body, const QByteArray &contentType,
                const QByteArray &sessionCookie = QByteArray())
{
    QNetworkRequest req = request(url, sessionCookie, QUrl::TolerantMode);
    if (!contentType.isEmpty())
        req.setRawHeader("Content-Type", contentType);
    return finish(manager().post(req, body));
}

// Empty when the file cannot be opened, which then fails the comparison it is used in.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Percent-encodes every character except the unreserved ones, e.g. "own package.deb" gives
// "own%20package.deb" and "Pa&ss#w+rd=1" gives "Pa%26ss%23w%2Brd%3D1".
QString enc(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The text the portal is expected to answer with when a request has no session, or an unknown or
// expired one; tests look for it inside the body.
const QString kExpired = QStringLiteral("认证信息已过期，请重新登录");
// These two must match the --xmpp-domain and --conference-domain values given in initTestCase,
// since the expected addresses are built from them.
const QString kDomain = QStringLiteral("im.example.test");
const QString kConference = QStringLiteral("rooms.example.test");
// Passed as --history-page-size, so every history page holds at most this many records.
constexpr int kPageSize = 5;

QString address(const QString &uid, const QString &org = QStringLiteral("1001"))
{
    return org + QStringLiteral("pq") + uid + QLatin1Char('@') + kDomain;
}

// The multipart form of uploads and stores: a fixed boundary, three plain
// fields, then the file part or the odd last part of the text store.
const QByteArray kBoundary = QByteArray(38, '-') + "adf70as00sd0fsf";
// The content type of the form bodies built with kBoundary.
const QByteArray kFormType = "multipart/form-data; boundary=" + kBoundary;

// One form part: the delimiter line, the Content-Disposition header, a blank line, the value and a
// closing CRLF.
QByteArray formField(const QByteArray &name, const QByteArray &value)
{
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// The three fields that come before the file part or the text store's last part.
QByteArray plainFields()
{
    return formField("DEST_UID", "1") + formField("DURATION", "0") + formField("UPLOAD_MODE", "0");
}

// The body of a file store: the plain fields, then the file part whose filename is the client's
// full path, then an upload field and the closing delimiter. A CRLF follows only when finalLineEnd
// is set, so both endings are tried. The bytes go in unchanged, so test data holding a line that
// resembles a delimiter checks that the parser waits for the full boundary.
QByteArray uploadBody(const QString &clientPath, const QByteArray &bytes, bool finalLineEnd)
{
    QByteArray body = plainFields();
    body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + clientPath.toUtf8()
        + "\"\r\nContent-Type: multipart/form-data\r\n\r\n" + bytes + "\r\n";
    body += formField("upload", "1");
    body += "--" + kBoundary + "--";
    if (finalLineEnd)
        body += "\r\n";
    return body;
}

// The body sent along with a form text store. After the plain fields comes a part whose only
// header is Content-Type; the Content-Disposition line sits inside the part's content, followed by
// "1". The portal has to accept this body, while the text itself travels in the query.
QByteArray textStoreBody(bool finalLineEnd)
{
    QByteArray body = plainFields();
    body += "--" + kBoundary + "\r\nContent-Type: multipart/form-data\r\n\r\n"
            "Content-Disposition: form-data; name=\"upload\"\r\n\r\n1\r\n";
    body += "--" + kBoundary + "--";
    if (finalLineEnd)
        body += "\r\n";
    return body;
}

// name=value pairs in the given order, every value percent-encoded.
using Query = QList<QPair<QString, QString>>;
// Names go in as they are and values percent-encoded, e.g. {{"content","a&b"},{"type","text"}}
// gives "content=a%26b&type=text".
QString queryText(const Query &query)
{
    QStringList parts;
    for (const auto &p : query)
        parts << p.first + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(p.second));
    return parts.join(QLatin1Char('&'));
}

// A random id without braces, so each stored message can be found again by its uuid.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The size text read the way the client reads it.
double parsedSize(const QString &text)
{
    // "1.5M" gives 1.5 × 1048576 = 1572864 and "2KB" gives 2048. Any other text loses its last
    // character and the rest is read as a number. Callers compare the result with a byte count,
    // leaving room for the rounding of the size text.
    if (text.endsWith(QLatin1Char('M')))
        return text.chopped(1).toDouble() * 1048576.0;
    if (text.endsWith(QLatin1String("KB")))
        return text.chopped(2).toDouble() * 1024.0;
    return text.chopped(1).toDouble();
}

// A history text as the client shows it: backslash-n pairs are line breaks.
QString shownText(QString content)
{
    // Only the two-character sequence backslash, n becomes a line break; a lone backslash stays.
    return content.replace(QLatin1String("\\n"), QLatin1String("\n"));
}

// Takes the text after whichever comes later, the last slash or the last backslash, e.g. "D:\图片\截图
// 1.png" gives "截图 1.png". With neither, both indexes are -1 and the whole string is kept.
QString lastPathPart(const QString &path)
{
    return path.mid(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
}

// A picture of exactly width × height in one colour, encoded as PNG in memory, so an upload's
// reported dimensions can be checked.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Undoes the five escapes the pages are expected to use. &amp; is replaced last, so "&amp;lt;"
// becomes "&lt;" and is not decoded twice.
QString htmlUnescape(QString text)
{
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// The first group of every match of pattern, HTML-unescaped.
QStringList captures(const QString &html, const QString &pattern)
{
    // The pattern is compiled on each call; with no match the list is empty, which the equality
    // checks then report.
    QStringList out;
    auto it = QRegularExpression(pattern).globalMatch(html);
    while (it.hasNext())
        out << htmlUnescape(it.next().captured(1));
    return out;
}

// The links that open a portal page in a child window: (address, title),
// HTML-unescaped, in the order of the page.
QList<QPair<QString, QString>> childLinks(const QString &html)
{
    QList<QPair<QString, QString>> out;
    // Only elements where data-child is followed directly by data-title, with one blank between,
    // are found.
    auto it = QRegularExpression(QStringLiteral("data-child=\"([^\"]*)\" data-title=\"([^\"]*)\"")).globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        out << qMakePair(htmlUnescape(m.captured(1)), htmlUnescape(m.captured(2)));
    }
    return out;
}

// The JSON carried by an attribute of the first element that has the
// marker attribute, HTML-unescaped and parsed.
QJsonObject attributeJson(const QString &html, const QString &marker, const QString &attribute)
{
    // The marker is matched literally, and [^>]*? keeps the search inside the same tag, taking the
    // first attribute of that name after the marker. For example, marker data-uid="10005" with
    // attribute data-card reads that user's card. No match, or JSON that is not an object, gives
    // an empty object.
    const QRegularExpression re(QRegularExpression::escape(marker) + QStringLiteral("[^>]*?")
                                + attribute + QStringLiteral("=\"([^\"]*)\""));
    const auto m = re.match(html);
    return m.hasMatch() ? QJsonDocument::fromJson(htmlUnescape(m.captured(1)).toUtf8()).object() : QJsonObject();
}

} // namespace

// One portal, started in initTestCase, serves every slot, and its database is shared. QtTest runs
// the slots in the order they are declared, so later tests see what earlier ones stored, such as
// counts, signatures, friends and rooms. A few tests start a separate Portal on a database of
// their own.
class TestDemoPortal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void announcesItsPort();
    void loginReplyCarriesUserAndImServer();
    void loginRefusesBadCredentials_data();
    void loginRefusesBadCredentials();
    void passwordWithQuerySeparators();
    void organisationsAndVersion();
    void versionCanBeRaised();
    void versionSteeringRefusals_data();
    void versionSteeringRefusals();
    void countsFollowSessionAndExpire();
    void logoutEndsOnlyThatSession();
    void userDetailsNeedSession();
    void avatarsAndUnsafeNames_data();
    void avatarsAndUnsafeNames();
    void applicationPageReportsSessionUser();
    void renewalPageSignsInAgain();
    void textStoreKeepsTextExactly_data();
    void textStoreKeepsTextExactly();
    void groupTextStoreWithFormBody_data();
    void groupTextStoreWithFormBody();
    void storeRefusals_data();
    void storeRefusals();
    void historyPagesNewestFirst();
    void uploadAnswersAndServesBytes_data();
    void uploadAnswersAndServesBytes();
    void uploadFileNamesStayNames_data();
    void uploadFileNamesStayNames();
    void fileFetchUnknownReferences_data();
    void fileFetchUnknownReferences();
    void conversationListRules();
    void roomsRegisterRenameAndRemove();
    void userDetailsVariants_data();
    void userDetailsVariants();
    void signatureIsStoredExactly_data();
    void signatureIsStoredExactly();
    void pagesUseBridgeAndEscapeNames_data();
    void pagesUseBridgeAndEscapeNames();
    void pagesNeedSession_data();
    void pagesNeedSession();
    void roomRegistration_data();
    void roomRegistration();
    void roomChanges_data();
    void roomChanges();
    void roomMemberPageListsMembers();
    void addMembersPageListsNonMembers();
    void roomAdministrationPage();
    void roomFormsApplyChanges_data();
    void roomFormsApplyChanges();
    void userDetailsPage_data();
    void userDetailsPage();
    void mailFormPage_data();
    void mailFormPage();
    void mailPostRaisesCount_data();
    void mailPostRaisesCount();
    void mailboxListsNewestFirstAndReads();
    void remindersCanBeFinished_data();
    void remindersCanBeFinished();
    void tickAddsRemindersAndMail();
    void countsTickOverTime();
    void countsTickOption_data();
    void countsTickOption();
    void seededHistory();
    void dataSurvivesRestart();

private:
    // Logs in and returns the session id from the answer's msg, recording it for the log check;
    // empty when the portal refuses.
    QString login(const QString &user, const QString &password, const QString &org = QStringLiteral("1001"));
    // The one-to-one text store as the chat window sends it: a POST with an
    // empty body, the form's content type and no session.
    HttpResult storeText(const QString &from, const QString &to, const QString &text, const QString &uuid,
                         const QByteArray &cookie = QByteArray(), const Query &replace = {});
    HttpResult upload(const QString &from, const QString &to, const QString &type, const QString &clientPath,
                      const QByteArray &bytes, const QByteArray &cookie, const QString &uuid,
                      bool finalLineEnd = false, const QString &voiceTime = QString());
    // Hostile names and texts shown by the pages (made once).
    void prepareHostileData();
    QJsonArray history(const QString &a, const QString &b, int page);
    // Every record of a conversation, newest first, page by page.
    QJsonArray wholeHistory(const QString &a, const QString &b);
    // One page of a room's history; any answer that is not an array gives an empty array.
    QJsonArray roomHistory(const QString &roomOf, int page);
    // The conversation list of a user, fetched with the given session as cookie.
    HttpResult imList(const QString &uid, const QString &session);
    // The address of the seeded room named 新版客户端项目组 in the user's list; empty when the user is not
    // a member.
    QString seededRoom(const QString &uid, const QString &session);
    // A new session of a seeded login, without organisation.
    QString session(const QString &user);
    // A new session of the seeded user with this uid.
    QString sessionOf(const QString &uid);
    QString url(const QString &pathAndQuery) const { return m_portal->base() + pathAndQuery; }
    // /user/findUserByuid's object for a user.
    QJsonObject details(const QString &uid);
    QString userName(const QString &uid) { return details(uid).value(QStringLiteral("userName")).toString(); }

    // Rooms.
    QString freshRoom();
    // /im/insertRoom as the client sends it, with the session of actor (none
    // when empty) as cookie.
    HttpResult registerRoom(const QString &actor, const QString &setUid, const QString &name,
                            const QString &memberUid, const QString &room);
    // A new room of zhaolei named 原名, with wangfang, chenjing and himself.
    QString roomFixture();
    // Every seeded user's conversation list shows the room exactly once to
    // each of these members, with this name and member list, and not at all
    // to anyone else.
    void verifyRoom(const QString &room, const QString &name, const QStringList &members);
    // Everyone the user can pick on the room pages: the organisation tree and
    // the friends list, without the user.
    QSet<QString> colleaguesOf(const QString &uid);
    HttpResult uploadToRoom(const QString &from, const QString &room, const QString &type, const QString &clientPath,
                            const QByteArray &bytes, const QByteArray &cookie);

    // Mail and reminders.
    // The mail form as its page's script posts it (Accept: application/json)
    // or as a plain form; the session of actor in the form unless
    // formSession is false (it always comes as the cookie).
    HttpResult postMail(const QString &actor, const QStringList &fields, bool json, bool formSession = true);
    // emailCount and totalCount of a seeded user.
    QPair<int, int> countsOf(const QString &uid);

    // Holds portal.db and, beside it, the default data folder portal-data that some tests inspect.
    QTemporaryDir m_dir;
    std::unique_ptr<Portal> m_portal;
    QStringList m_sessions;   // every session handed out, to check the log
    // Set once every step of prepareHostileData has passed; until then it runs again.
    bool m_hostileReady = false;
    QJsonObject m_hostilePicture;   // upload answer of the picture shown by the history pages
    QString m_hostileRoom;          // a room with a hostile name and hostile messages
    QJsonObject m_hostileRoomPicture;
    // Counter for freshRoom, so two rooms made in the same millisecond still differ.
    int m_rooms = 0;
    // Session reused by details(), logged in on first use.
    QString m_detailsSession;
};

// Starts the shared portal with fixed IM host and port, version, domains and page size, which the
// tests compare against; on failure the line the program printed is shown.
void TestDemoPortal::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_portal = std::make_unique<Portal>();
    QVERIFY2(m_portal->start(m_dir.filePath(QStringLiteral("portal.db")),
                             {QStringLiteral("--xmpp-host"), QStringLiteral("im.example.test"),
                              QStringLiteral("--xmpp-port"), QStringLiteral("5999"),
                              QStringLiteral("--client-version"), QStringLiteral("2019.01.02.3"),
                              QStringLiteral("--xmpp-domain"), kDomain,
                              QStringLiteral("--conference-domain"), kConference,
                              QStringLiteral("--history-page-size"), QString::number(kPageSize)}),
             qPrintable(m_portal->line()));
}

void TestDemoPortal::cleanupTestCase()
{
    // A failed initTestCase leaves no portal, and then there is no log to check.
    if (!m_portal)
        return;
    // SIGTERM ends the server normally.
    QCOMPARE(m_portal->stop(), 0);
    // Read after stop(), so it holds every line the program wrote.
    const QByteArray log = m_portal->errors();
    QVERIFY(log.contains("GET /login"));
    // Passwords and session ids never reach the log.
    // (Checked as parameter values: random ids and times in the log may hold
    // the digits 123456 by chance.)
    QVERIFY(!log.toLower().contains("password=123456"));
    // "Pa&ss" begins the password of 10006, which several tests send.
    QVERIFY(!log.contains("Pa&ss"));
    QVERIFY(!m_sessions.isEmpty());
    // Every session handed out during the run is looked for in the log, including those that tests
    // append by hand.
    for (const QString &s : qAsConst(m_sessions))
        QVERIFY2(!log.contains(s.toLatin1()), qPrintable(s));
    // Message texts are not written to the log either.
    QVERIFY(log.contains("POST /im/putMessage"));
    QVERIFY(!log.contains("onerror=alert(1)"));
}

// Organisation, user name and password are all percent-encoded, so values with separators reach
// the portal whole.
QString TestDemoPortal::login(const QString &user, const QString &password, const QString &org)
{
    const HttpResult r = get(url(QStringLiteral("/login?loginId=") + enc(org)
                                 + QStringLiteral("&userAgent=pc&username=") + enc(user)
                                 + QStringLiteral("&password=") + enc(password)
                                 + QStringLiteral("&clientVersion=2018.10.18.8&clientType=pc")));
    const QJsonObject o = r.json();
    if (!o.value(QStringLiteral("flag")).toBool())
        return QString();
    m_sessions << o.value(QStringLiteral("msg")).toString();
    return m_sessions.last();
}

// A trailing ":0" would mean the program printed the requested port instead of the bound one.
void TestDemoPortal::announcesItsPort()
{
    QVERIFY(m_portal->line().startsWith(QStringLiteral("demo-portal listening on 127.0.0.1:")));
    QVERIFY(!m_portal->line().endsWith(QStringLiteral(":0")));
}

void TestDemoPortal::loginReplyCarriesUserAndImServer()
{
    // The login request in the client's form. The reply's msg is the session, which must also come
    // back as the JSESSIONID1 cookie.
    const HttpResult r = get(url(QStringLiteral(
        "/login?loginId=1001&userAgent=pc&username=zhangwei&password=123456&clientVersion=1&clientType=pc")));
    QCOMPARE(r.status, 200);
    QVERIFY(r.contentType.startsWith("application/json"));
    const QJsonObject o = r.json();
    QCOMPARE(o.value(QStringLiteral("flag")).toBool(), true);
    const QString session = o.value(QStringLiteral("msg")).toString();
    QVERIFY(session.size() >= 16);
    m_sessions << session;
    QVERIFY(r.setCookie.contains("JSESSIONID1=" + session.toLatin1()));

    const QJsonObject u = o.value(QStringLiteral("object")).toObject();
    QCOMPARE(u.value(QStringLiteral("uid")).toString(), QStringLiteral("10001"));
    QCOMPARE(u.value(QStringLiteral("userName")).toString(), QStringLiteral("张伟"));
    QCOMPARE(u.value(QStringLiteral("companyId")).toString(), QStringLiteral("1001"));
    QCOMPARE(u.value(QStringLiteral("para")).toObject().value(QStringLiteral("paraValue")).toString(),
             QStringLiteral("演示科技协同办公平台"));
    QCOMPARE(u.value(QStringLiteral("sex")).toString(), QStringLiteral("0"));
    QCOMPARE(u.value(QStringLiteral("isFriends")).toString(), QStringLiteral("0"));
    QCOMPARE(u.value(QStringLiteral("avatar")).toString(), QStringLiteral("zhangwei.png"));
    QCOMPARE(u.value(QStringLiteral("myStatus")).toString(), QStringLiteral("认真办公中/1.png"));
    QCOMPARE(u.value(QStringLiteral("userId")).toInt(), 1);
    // gimHost and gimPort echo the --xmpp-host and --xmpp-port values from initTestCase.
    QCOMPARE(u.value(QStringLiteral("gimHost")).toString(), QStringLiteral("im.example.test"));
    QCOMPARE(u.value(QStringLiteral("gimPort")).toString(), QStringLiteral("5999"));

    // An empty organisation is allowed, and every login gets its own session.
    const QString other = login(QStringLiteral("lina"), QStringLiteral("123456"), QString());
    QVERIFY(!other.isEmpty());
    QVERIFY(other != session);
}

// Rows that must all fail the same way. The last row sends the part of a password before its '&',
// as an unencoded query would cut it, and that prefix must not sign in.
void TestDemoPortal::loginRefusesBadCredentials_data()
{
    QTest::addColumn<QString>("org");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong password") << "1001" << "zhangwei" << "1234567";
    QTest::newRow("unknown user") << "1001" << "nobody" << "123456";
    QTest::newRow("other organisation") << "1002" << "zhangwei" << "123456";
    QTest::newRow("password cut at &") << "1001" << "zhaolei" << "Pa";
}

void TestDemoPortal::loginRefusesBadCredentials()
{
    QFETCH(QString, org);
    QFETCH(QString, user);
    QFETCH(QString, password);
    // org and user are inserted raw, since they are plain in every row.
    const HttpResult r = get(url(QStringLiteral("/login?loginId=") + org + QStringLiteral("&userAgent=pc&username=")
                                 + user + QStringLiteral("&password=") + enc(password)
                                 + QStringLiteral("&clientType=pc")));
    QCOMPARE(r.status, 200);
    const QJsonObject o = r.json();
    // With true as default, an answer without flag fails the comparison instead of passing it.
    QCOMPARE(o.value(QStringLiteral("flag")).toBool(true), false);
    QVERIFY(o.value(QStringLiteral("code")).toInt() != 0);
    QCOMPARE(o.value(QStringLiteral("msg")).toString(), QStringLiteral("用户名或密码错误"));
    // A refused login gets no session cookie.
    QVERIFY(r.setCookie.isEmpty());
}

void TestDemoPortal::passwordWithQuerySeparators()
{
    // The correct password with '&', '#', '+' and '=' signs in when login() percent-encodes it.
    QVERIFY(!login(QStringLiteral("zhaolei"), QStringLiteral("Pa&ss#w+rd=1")).isEmpty());
    // "+" stands for a blank in a query; only the encoded form is the plus sign.
    const HttpResult r = get(url(QStringLiteral(
        "/login?loginId=1001&userAgent=pc&username=zhaolei&password=Pa%26ss%23w+rd%3D1&clientType=pc")));
    // With '+' left unencoded the portal reads a blank, the password becomes "Pa&ss#w rd=1", and
    // the login is refused.
    QCOMPARE(r.json().value(QStringLiteral("flag")).toBool(true), false);
}

void TestDemoPortal::organisationsAndVersion()
{
    // /getCompanyAll needs no session. Every organisation must have a name, and 1001, used by most
    // users, must be among them.
    const QJsonObject all = get(url(QStringLiteral("/getCompanyAll"))).json();
    QCOMPARE(all.value(QStringLiteral("flag")).toBool(), true);
    const QJsonArray orgs = all.value(QStringLiteral("obj")).toArray();
    QVERIFY(orgs.size() >= 2);
    QStringList oids;
    for (const QJsonValue &v : orgs) {
        QVERIFY(!v.toObject().value(QStringLiteral("name")).toString().isEmpty());
        oids << v.toObject().value(QStringLiteral("oid")).toString();
    }
    QVERIFY(oids.contains(QStringLiteral("1001")));

    // The announcement carries the --client-version from initTestCase and a download path that
    // starts with '/' and contains that version.
    const QJsonObject app = get(url(QStringLiteral("/sys/getAPPMessage"))).json()
                                .value(QStringLiteral("object")).toObject();
    QCOMPARE(app.value(QStringLiteral("softVersionPCNO")).toString(), QStringLiteral("2019.01.02.3"));
    const QString path = app.value(QStringLiteral("pcfilePath")).toString();
    QVERIFY(path.startsWith(QLatin1Char('/')));
    QVERIFY(path.contains(QStringLiteral("2019.01.02.3")));
}

// /demo/setVersion changes the announcement at run time; the announced file
// is served from the data folder, generated when it is not there and left
// as it is when it is.
void TestDemoPortal::versionCanBeRaised()
{
    // The default data folder for portal.db, with its download subfolder.
    const QString downloads = m_dir.filePath(QStringLiteral("portal-data/download"));
    // Reads the announced version and download path as a pair, so whole states can be compared.
    auto announced = [this] {
        const QJsonObject o = get(url(QStringLiteral("/sys/getAPPMessage"))).json()
                                  .value(QStringLiteral("object")).toObject();
        return qMakePair(o.value(QStringLiteral("softVersionPCNO")).toString(),
                         o.value(QStringLiteral("pcfilePath")).toString());
    };
    const auto before = announced();

    // The version is set through the query, and the answer returns the path now announced.
    const QJsonObject set = get(url(QStringLiteral("/demo/setVersion?version=2099.01.01.10"))).json();
    QVERIFY(set.value(QStringLiteral("flag")).toBool());
    // Without file= the file name is built from the version in this pattern.
    const QString path = QStringLiteral("/download/quavel-zuv_2099.01.01.10_amd64.deb");
    QCOMPARE(set.value(QStringLiteral("object")).toObject().value(QStringLiteral("pcfilePath")).toString(), path);
    QCOMPARE(announced(), qMakePair(QStringLiteral("2099.01.01.10"), path));
    const QByteArray generated = fileBytes(downloads + QStringLiteral("/quavel-zuv_2099.01.01.10_amd64.deb"));
    QVERIFY(generated.startsWith("demo client package 2099.01.01.10\n"));
    // The reported size is the length of the generated file, and the download serves exactly those
    // bytes with a matching Content-Length.
    QCOMPARE(set.value(QStringLiteral("object")).toObject().value(QStringLiteral("size")).toInt(), generated.size());
    const HttpResult fetched = get(url(path));
    QCOMPARE(fetched.status, 200);
    QCOMPARE(fetched.contentLength, QByteArray::number(generated.size()));
    QVERIFY(fetched.body == generated);
    // Another version, other bytes.
    QVERIFY(get(url(QStringLiteral("/demo/setVersion?version=2099.01.01.11"))).json()
                .value(QStringLiteral("flag")).toBool());
    QVERIFY(get(url(QStringLiteral("/download/quavel-zuv_2099.01.01.11_amd64.deb"))).body != generated);

    // A file of the test's own, named by file=, is served unchanged.
    const QByteArray own = "own package bytes";
    {
        // Written before the request, so setVersion finds it in place and must not replace it.
        QFile f(downloads + QStringLiteral("/own package.deb"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(own), qint64(own.size()));
    }
    QVERIFY(get(url(QStringLiteral("/demo/setVersion?version=2100.1.1.1&file=") + enc(QStringLiteral("own package.deb"))))
                .json().value(QStringLiteral("flag")).toBool());
    QCOMPARE(announced(), qMakePair(QStringLiteral("2100.1.1.1"), QStringLiteral("/download/own package.deb")));
    // The blank in the file name is percent-encoded in the request path.
    QCOMPARE(get(url(QStringLiteral("/download/own%20package.deb"))).body, own);

    // Back to what the other tests expect.
    const QString file = before.second.mid(before.second.lastIndexOf(QLatin1Char('/')) + 1);
    QVERIFY(get(url(QStringLiteral("/demo/setVersion?version=") + enc(before.first) + QStringLiteral("&file=")
                    + enc(file))).json().value(QStringLiteral("flag")).toBool());
    QCOMPARE(announced(), before);
}

// Each row must be refused with code 2 and leave the announcement as it was. The values cover
// missing and blank versions, path separators, control characters, a 65-character version, and
// file names that are hidden, hold "..", or step into the parent folder.
void TestDemoPortal::versionSteeringRefusals_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("no version") << "file=a.deb";
    QTest::newRow("blank version") << "version=%20%20";
    QTest::newRow("slash in version") << "version=1.2%2F3.4";
    QTest::newRow("backslash in version") << "version=1.2%5C3.4";
    QTest::newRow("control in version") << "version=1.2.3%0A.4";
    QTest::newRow("long version") << QStringLiteral("version=") + QString(65, QLatin1Char('9'));
    QTest::newRow("parent file") << "version=2100.1.1.2&file=..%2Fportal.db";
    QTest::newRow("dots in file") << "version=2100.1.1.2&file=a..deb";
    QTest::newRow("hidden file") << "version=2100.1.1.2&file=.profile";
    QTest::newRow("control in file") << "version=2100.1.1.2&file=a%01.deb";
    QTest::newRow("version makes the name leave") << "version=..";
}

void TestDemoPortal::versionSteeringRefusals()
{
    QFETCH(QString, query);
    // The whole announcement body is compared, so even a partly applied change would show.
    const QByteArray before = get(url(QStringLiteral("/sys/getAPPMessage"))).body;
    const QJsonObject answer = get(url(QStringLiteral("/demo/setVersion?") + query)).json();
    QCOMPARE(answer.value(QStringLiteral("flag")).toBool(true), false);
    QCOMPARE(answer.value(QStringLiteral("code")).toInt(), 2);
    QCOMPARE(get(url(QStringLiteral("/sys/getAPPMessage"))).body, before);
}

// The seeded counts of 10005 are 5 mails and 3 reminders, so this test must run before anything
// else changes them. The counts request passes the session both as companyId and as JSESSIONID1.
void TestDemoPortal::countsFollowSessionAndExpire()
{
    const QString a = login(QStringLiteral("chenjing"), QStringLiteral("123456"));
    const QString b = login(QStringLiteral("liuyang"), QStringLiteral("123456"));
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    auto counts = [this](const QString &session) {
        return get(url(QStringLiteral("/todoList/smsListCountByPC?userId=5&companyId=") + session
                       + QStringLiteral("&JSESSIONID1=") + session));
    };

    QJsonObject data = counts(a).json().value(QStringLiteral("data")).toObject();
    QCOMPARE(data.value(QStringLiteral("emailCount")).toInt(-1), 5);
    QCOMPARE(data.value(QStringLiteral("totalCount")).toInt(-1), 3);

    // /demo/setCounts needs no session and sets both counts of a uid directly.
    QVERIFY(get(url(QStringLiteral("/demo/setCounts?uid=10005&emailCount=7&totalCount=0")))
                .json().value(QStringLiteral("flag")).toBool());
    data = counts(a).json().value(QStringLiteral("data")).toObject();
    QCOMPARE(data.value(QStringLiteral("emailCount")).toInt(-1), 7);
    // A count of 0 must still be a JSON number, not missing and not a string.
    QVERIFY(data.value(QStringLiteral("totalCount")).isDouble());
    QCOMPARE(data.value(QStringLiteral("totalCount")).toInt(-1), 0);

    // The session in the cookie counts as well.
    QVERIFY(get(url(QStringLiteral("/todoList/smsListCountByPC?userId=5")), a.toLatin1())
                .json().contains(QStringLiteral("data")));

    // A well-formed but unknown session gets the expiry text, not an empty answer.
    QVERIFY(!counts(QStringLiteral("0123456789ABCDEF0123456789ABCDEF")).text().isEmpty());
    QVERIFY(counts(QStringLiteral("0123456789ABCDEF0123456789ABCDEF")).text().contains(kExpired));

    // Exactly one session is expired, the one logged in here; no earlier slot signs in 10005.
    const QJsonObject expired = get(url(QStringLiteral("/demo/expireSessions?uid=10005"))).json();
    QCOMPARE(expired.value(QStringLiteral("object")).toObject().value(QStringLiteral("expired")).toInt(), 1);
    const HttpResult after = counts(a);
    QCOMPARE(after.status, 200);
    QVERIFY(after.text().contains(kExpired));
    QVERIFY(!after.json().contains(QStringLiteral("data")));
    // Another user's session is untouched.
    QVERIFY(counts(b).json().contains(QStringLiteral("data")));
    QVERIFY(!counts(b).text().contains(kExpired));
}

void TestDemoPortal::logoutEndsOnlyThatSession()
{
    // Two sessions of the same user, so the test can show that a logout ends only the one in the
    // cookie.
    const QString a = login(QStringLiteral("wangfang"), QStringLiteral("123456"));
    const QString b = login(QStringLiteral("wangfang"), QStringLiteral("123456"));
    const QString logout = QStringLiteral("/logOut?name=pemdo&userAgent=pc");
    // Without a cookie there is nothing to end and the answer is refused. A second logout with the
    // same cookie is refused as well, since that session is gone.
    QCOMPARE(get(url(logout)).json().value(QStringLiteral("flag")).toBool(true), false);
    QCOMPARE(get(url(logout), a.toLatin1()).json().value(QStringLiteral("flag")).toBool(), true);
    QCOMPARE(get(url(logout), a.toLatin1()).json().value(QStringLiteral("flag")).toBool(true), false);
    QVERIFY(get(url(QStringLiteral("/todoList/smsListCountByPC?JSESSIONID1=") + a)).text().contains(kExpired));
    QVERIFY(get(url(QStringLiteral("/todoList/smsListCountByPC?JSESSIONID1=") + b))
                .json().contains(QStringLiteral("data")));
}

void TestDemoPortal::userDetailsNeedSession()
{
    const QString s = login(QStringLiteral("lina"), QStringLiteral("123456"));
    const QString path = QStringLiteral("/user/findUserByuid?uid=10005&msg_type=0");

    // The session as cookie, with msg_type 0.
    const QJsonObject viaCookie = get(url(path), s.toLatin1()).json();
    QCOMPARE(viaCookie.value(QStringLiteral("flag")).toBool(), true);
    const QJsonObject u = viaCookie.value(QStringLiteral("object")).toObject();
    QCOMPARE(u.value(QStringLiteral("uid")).toString(), QStringLiteral("10005"));
    QCOMPARE(u.value(QStringLiteral("userName")).toString(), QStringLiteral("陈静"));
    QCOMPARE(u.value(QStringLiteral("userPrivName")).toString(), QStringLiteral("市场专员"));
    QCOMPARE(u.value(QStringLiteral("deptName")).toString(), QStringLiteral("市场部"));
    QCOMPARE(u.value(QStringLiteral("sex")).toString(), QStringLiteral("1"));
    QVERIFY(u.value(QStringLiteral("mobilNo")).isString());
    QCOMPARE(u.value(QStringLiteral("myStatus")).toString(), QStringLiteral("出差办事中/3.png"));
    QVERIFY(u.value(QStringLiteral("avatar")).isString());

    // The session both as companyId and as JSESSIONID1 in the query, with no cookie.
    const QJsonObject viaQuery = get(url(QStringLiteral("/user/findUserByuid?uid=10001&companyId=") + s
                                         + QStringLiteral("&JSESSIONID1=") + s)).json();
    QCOMPARE(viaQuery.value(QStringLiteral("object")).toObject().value(QStringLiteral("userName")).toString(),
             QStringLiteral("张伟"));

    // Without any session the answer is the expiry text and carries no user object.
    const HttpResult none = get(url(path));
    QVERIFY(none.text().contains(kExpired));
    QVERIFY(!none.json().value(QStringLiteral("object")).isObject());

    // A valid session asking for an unknown uid gets flag false.
    const QJsonObject unknown = get(url(QStringLiteral("/user/findUserByuid?uid=424242")), s.toLatin1()).json();
    QCOMPARE(unknown.value(QStringLiteral("flag")).toBool(true), false);
}

// Rows for the head picture path: a seeded picture, a missing one, and names with encoded parent
// steps, a backslash, a control character or a NUL. Those last four must be refused with 400
// rather than looked up.
void TestDemoPortal::avatarsAndUnsafeNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("seeded") << "/img/user/zhangwei.png" << 200;
    QTest::newRow("missing") << "/img/user/nobody.png" << 404;
    QTest::newRow("encoded parent") << "/img/user/..%2Fportal.db" << 400;
    QTest::newRow("encoded dots") << "/img/user/%2E%2E%2F%2E%2E%2Fportal.db" << 400;
    QTest::newRow("backslash") << "/img/user/..%5Cportal.db" << 400;
    QTest::newRow("control char") << "/img/user/zhangwei%01.png" << 400;
    QTest::newRow("nul") << "/img/user/zhangwei.png%00" << 400;
}

void TestDemoPortal::avatarsAndUnsafeNames()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    const HttpResult r = get(url(path));
    QCOMPARE(r.status, status);
    if (status == 200) {
        QVERIFY(r.contentType.startsWith("image/png"));
        // The body must begin with the PNG file signature.
        QVERIFY(r.body.startsWith("\x89PNG\r\n\x1a\n"));
    } else {
        // Every SQLite database file begins with "SQLite format", so its absence shows portal.db
        // was not served through the picture path.
        QVERIFY(!r.body.contains("SQLite format"));
    }
}

void TestDemoPortal::applicationPageReportsSessionUser()
{
    const QString s = login(QStringLiteral("liuyang"), QStringLiteral("123456"));
    // The credentials in the address name someone else: the session decides.
    const HttpResult r = get(url(QStringLiteral("/tovrin/main?company=1001&USERNAME=zhangwei&PASSWORD=")
                                 + enc(QStringLiteral("<b>pw-marker</b>")) + QStringLiteral("&JSESSIONID1=") + s));
    QCOMPARE(r.status, 200);
    QVERIFY(r.contentType.startsWith("text/html"));
    const QString html = r.text();
    // The page loads Qt WebChannel from the client's resources and talks to the object named
    // interface.
    QVERIFY(html.contains(QStringLiteral("<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script>")));
    QVERIFY(html.contains(QStringLiteral("qt.webChannelTransport")));
    QVERIFY(html.contains(QStringLiteral("ch.objects[\"interface\"]")));
    QVERIFY(html.contains(QStringLiteral("var signedInUid = \"10004\";")));
    QVERIFY(html.contains(QStringLiteral("\"userId\")")));
    QVERIFY(html.contains(QStringLiteral("刘洋")));
    QVERIFY(!html.contains(QStringLiteral("张伟")));
    // The PASSWORD value from the address is never echoed.
    QVERIFY(!html.contains(QStringLiteral("pw-marker")));
    QVERIFY(html.contains(QStringLiteral("邮件")) && html.contains(QStringLiteral("事务提醒")));
    // The page also sets the session as a cookie for its later requests.
    QVERIFY(r.setCookie.contains("JSESSIONID1=" + s.toLatin1()));

    // An unknown session gets only the expiry text: no bridge calls such as zuv_sms, and no echo
    // of the password.
    const HttpResult expired = get(url(QStringLiteral("/tovrin/main?company=1001&USERNAME=liuyang&PASSWORD=123456&JSESSIONID1=nosuchsession")));
    QVERIFY(expired.text().contains(kExpired));
    QVERIFY(!expired.text().contains(QStringLiteral("zuv_sms")));
    QVERIFY(!expired.text().contains(QStringLiteral("123456")));
}

void TestDemoPortal::renewalPageSignsInAgain()
{
    // The renewal page signs in with USERNAME and PASSWORD itself; the password with separators is
    // percent-encoded.
    const HttpResult r = get(url(QStringLiteral("/tovrin/login?company=1001&USERNAME=zhaolei&PASSWORD=")
                                 + enc(QStringLiteral("Pa&ss#w+rd=1"))));
    QCOMPARE(r.status, 200);
    QVERIFY(r.text().contains(QStringLiteral("var signedInUid = \"10006\";")));
    // Not even the HTML-escaped password may appear in the page.
    QVERIFY(!r.text().contains(QStringLiteral("Pa&amp;ss")));
    // The new session is read from Set-Cookie as hexadecimal digits and must work for the counts
    // request.
    const QRegularExpression cookieRe(QStringLiteral("JSESSIONID1=([0-9A-Fa-f]+)"));
    const auto m = cookieRe.match(QString::fromLatin1(r.setCookie));
    QVERIFY(m.hasMatch());
    QVERIFY(get(url(QStringLiteral("/todoList/smsListCountByPC?JSESSIONID1=") + m.captured(1)))
                .json().contains(QStringLiteral("data")));

    // A wrong password gets no cookie and no bridge calls.
    const HttpResult bad = get(url(QStringLiteral("/tovrin/login?company=1001&USERNAME=zhaolei&PASSWORD=wrong")));
    QVERIFY(bad.setCookie.isEmpty());
    QVERIFY(!bad.text().contains(QStringLiteral("zuv_sms")));
}

QJsonObject TestDemoPortal::details(const QString &uid)
{
    // Logs in 10003 once per run and reuses that session for every later lookup.
    if (m_detailsSession.isEmpty())
        m_detailsSession = login(QStringLiteral("wangfang"), QStringLiteral("123456"));
    return get(url(QStringLiteral("/user/findUserByuid?uid=") + enc(uid)), m_detailsSession.toLatin1())
        .json().value(QStringLiteral("object")).toObject();
}

QString TestDemoPortal::session(const QString &user)
{
    // The 10006 login has its own password; every other account used here has 123456.
    const QString s = login(user, user == QLatin1String("zhaolei") ? QStringLiteral("Pa&ss#w+rd=1")
                                                                    : QStringLiteral("123456"),
                            QString());
    return s;
}

HttpResult TestDemoPortal::storeText(const QString &from, const QString &to, const QString &text,
                                     const QString &uuid, const QByteArray &cookie, const Query &replace)
{
    // stime is in seconds and atime is the same moment in milliseconds.
    const qint64 stime = QDateTime::currentSecsSinceEpoch();
    Query query = {{QStringLiteral("flag"), QStringLiteral("1")},
                   {QStringLiteral("from_uid"), from},
                   {QStringLiteral("to_uid"), to},
                   {QStringLiteral("content"), text},
                   {QStringLiteral("type"), QStringLiteral("text")},
                   {QStringLiteral("of_from"), address(from)},
                   {QStringLiteral("of_to"), address(to)},
                   {QStringLiteral("stime"), QString::number(stime)},
                   {QStringLiteral("atime"), QString::number(stime * 1000)},
                   {QStringLiteral("uuid"), uuid},
                   {QStringLiteral("msg_type"), QStringLiteral("0")},
                   {QStringLiteral("charset"), QStringLiteral("utf-8")}};
    // Each replacement looks up the first pair with its key. "<remove>" deletes that pair and any
    // other value overwrites it. An unknown key, such as the empty key of one refusal row, changes
    // nothing. The remaining pairs keep their order.
    for (const auto &r : replace) {
        auto it = std::find_if(query.begin(), query.end(), [&r](const auto &p) { return p.first == r.first; });
        if (it == query.end())
            continue;
        if (r.second == QLatin1String("<remove>"))
            query.erase(it);
        else
            it->second = r.second;
    }
    // The body is empty because everything travels in the query, while the content type still
    // names a boundary, here with 40 dashes.
    return post(url(QStringLiteral("/im/putMessage?") + queryText(query)), QByteArray(),
                "multipart/form-data;boundary=" + QByteArray(40, '-') + "adf70as00sd0fsf", cookie);
}

HttpResult TestDemoPortal::upload(const QString &from, const QString &to, const QString &type,
                                  const QString &clientPath, const QByteArray &bytes, const QByteArray &cookie,
                                  const QString &uuid, bool finalLineEnd, const QString &voiceTime)
{
    // flag 3 marks a file store; voice_time is added only for voice clips, just before charset.
    Query query = {{QStringLiteral("flag"), QStringLiteral("3")},
                   {QStringLiteral("from_uid"), from},
                   {QStringLiteral("to_uid"), to},
                   {QStringLiteral("type"), type},
                   {QStringLiteral("of_from"), address(from)},
                   {QStringLiteral("of_to"), address(to)},
                   {QStringLiteral("stime"), QString::number(QDateTime::currentSecsSinceEpoch())},
                   {QStringLiteral("uuid"), uuid},
                   {QStringLiteral("msg_type"), QStringLiteral("0")}};
    if (!voiceTime.isEmpty())
        query.append({QStringLiteral("voice_time"), voiceTime});
    query.append({QStringLiteral("charset"), QStringLiteral("utf-8")});
    // The session comes as cookie, and the file part carries clientPath as its filename.
    return post(url(QStringLiteral("/im/putMessage?") + queryText(query)), uploadBody(clientPath, bytes, finalLineEnd),
                kFormType, cookie);
}

QJsonArray TestDemoPortal::history(const QString &a, const QString &b, int page)
{
    // Both sides are given as full addresses; pagenum counts from 1, and msg_type 0 selects
    // one-to-one history.
    const HttpResult r = get(url(QStringLiteral("/im/showMessageList?of_from=") + enc(address(a))
                                 + QStringLiteral("&of_to=") + enc(address(b)) + QStringLiteral("&pagenum=")
                                 + QString::number(page) + QStringLiteral("&msg_type=0")));
    return r.status == 200 && r.isArray() ? r.array() : QJsonArray{QStringLiteral("bad answer")};
}

QJsonArray TestDemoPortal::wholeHistory(const QString &a, const QString &b)
{
    QJsonArray all;
    // Pages are fetched until the first empty one, at most 200, so a portal that never returns an
    // empty page cannot keep the loop running.
    for (int page = 1; page <= 200; ++page) {
        const QJsonArray part = history(a, b, page);
        if (part.isEmpty())
            break;
        for (const QJsonValue &v : part)
            all.append(v);
    }
    return all;
}

QJsonArray TestDemoPortal::roomHistory(const QString &roomOf, int page)
{
    // Only of_to, the room address, is given, with msg_type 1.
    return get(url(QStringLiteral("/im/showMessageList?of_to=") + enc(roomOf) + QStringLiteral("&pagenum=")
                   + QString::number(page) + QStringLiteral("&msg_type=1")))
        .array();
}

HttpResult TestDemoPortal::imList(const QString &uid, const QString &sessionId)
{
    // The organisation is guessed from the uid: seeded uids starting with 2 belong to 1002, all
    // others to 1001.
    const QString org = uid.startsWith(QLatin1Char('2')) ? QStringLiteral("1002") : QStringLiteral("1001");
    return get(url(QStringLiteral("/im/getImList?of_from=") + address(uid, org)), sessionId.toLatin1());
}

QString TestDemoPortal::seededRoom(const QString &uid, const QString &sessionId)
{
    for (const QJsonValue &v : imList(uid, sessionId).array()) {
        const QJsonObject o = v.toObject();
        // The room is recognised by its kind and seeded name; to_uid of a room record is the
        // room's address.
        if (o.value(QStringLiteral("msg_type")).toString() == QLatin1String("1")
            && o.value(QStringLiteral("toUserName")).toString() == QStringLiteral("新版客户端项目组"))
            return o.value(QStringLiteral("to_uid")).toString();
    }
    return QString();
}

// The record with this uuid, or an empty object when none has it.
QJsonObject findRecord(const QJsonArray &records, const QString &uuid)
{
    for (const QJsonValue &v : records) {
        if (v.toObject().value(QStringLiteral("uuid")).toString() == uuid)
            return v.toObject();
    }
    return QJsonObject();
}

// Texts with query separators, quotes, a line break, backslashes, a tab and markup, each of which
// must come back unchanged.
void TestDemoPortal::textStoreKeepsTextExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("query separators") << QStringLiteral("a&b#c=d+e%f?g;h");
    QTest::newRow("quotes and two lines") << QStringLiteral("他说：\"好的\"，'收到'\n第二行 & 完");
    QTest::newRow("backslash and tab") << QStringLiteral("C:\\temp\\x\tend");
    QTest::newRow("markup") << QStringLiteral("<b>粗体</b> &amp; <script>x</script>");
}

void TestDemoPortal::textStoreKeepsTextExactly()
{
    QFETCH(QString, text);
    const QString uuid = newUuid();
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // Sent from 10006 to 10005 with no session.
    const HttpResult r = storeText(QStringLiteral("10006"), QStringLiteral("10005"), text, uuid);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(r.status, 200);
    QVERIFY2(r.text().contains(QStringLiteral("ok")), qPrintable(r.text()));
    QCOMPARE(r.json().value(QStringLiteral("flag")).toBool(), true);

    // The newest record of the conversation, from either side.
    for (const auto &pair : {qMakePair(QStringLiteral("10006"), QStringLiteral("10005")),
                             qMakePair(QStringLiteral("10005"), QStringLiteral("10006"))}) {
        // The same newest record must head page 1 from either side of the conversation.
        const QJsonArray page = history(pair.first, pair.second, 1);
        QVERIFY(!page.isEmpty());
        const QJsonObject rec = page.first().toObject();
        QCOMPARE(rec.value(QStringLiteral("uuid")).toString(), uuid);
        const QString content = rec.value(QStringLiteral("content")).toString();
        // A stored line break comes back as backslash and n, never as a raw line break; shownText
        // turns it back for the comparison.
        QVERIFY(!content.contains(QLatin1Char('\n')));
        QCOMPARE(shownText(content), text);
        QVERIFY(rec.value(QStringLiteral("from_uid")).isString());
        QCOMPARE(rec.value(QStringLiteral("from_uid")).toString(), QStringLiteral("10006"));
        QCOMPARE(rec.value(QStringLiteral("to_uid")).toString(), QStringLiteral("10005"));
        QCOMPARE(rec.value(QStringLiteral("type")).toString(), QStringLiteral("text"));
        // The record's time is in seconds and must fall between the clock readings taken around
        // the store.
        const qint64 time = qint64(rec.value(QStringLiteral("time")).toDouble());
        QVERIFY(time >= before && time <= after);
        QCOMPARE(rec.value(QStringLiteral("formUserName")).toString(), QStringLiteral("赵磊"));
        QCOMPARE(rec.value(QStringLiteral("toUserName")).toString(), QStringLiteral("陈静"));
        // Every record carries a file object with a size text.
        QVERIFY(rec.value(QStringLiteral("file")).toObject().value(QStringLiteral("file_size")).isString());
    }
}

void TestDemoPortal::groupTextStoreWithFormBody_data()
{
    QTest::addColumn<bool>("finalLineEnd");
    QTest::newRow("closing delimiter alone") << false;
    QTest::newRow("closing delimiter with line end") << true;
}

// A room text store: the room address as to_uid and of_to, msg_type 1, the form body and the
// sender's session as cookie. It is tried with and without a CRLF after the closing delimiter.
void TestDemoPortal::groupTextStoreWithFormBody()
{
    QFETCH(bool, finalLineEnd);
    const QString s = session(QStringLiteral("liuyang"));
    const QString room = seededRoom(QStringLiteral("10004"), s);
    // The seeded room must use this run's --conference-domain.
    QVERIFY(room.endsWith(QLatin1Char('@') + kConference));
    const QString uuid = newUuid();
    // The uuid prefix makes the text differ between the two rows.
    const QString text = QStringLiteral("群消息 a&b#c=d\n第二行 ") + uuid.left(8);
    const qint64 stime = QDateTime::currentSecsSinceEpoch();
    const Query query = {{QStringLiteral("flag"), QStringLiteral("1")},
                         {QStringLiteral("from_uid"), QStringLiteral("10004")},
                         {QStringLiteral("to_uid"), room},
                         {QStringLiteral("content"), text},
                         {QStringLiteral("type"), QStringLiteral("text")},
                         {QStringLiteral("of_from"), address(QStringLiteral("10004"))},
                         {QStringLiteral("of_to"), room},
                         {QStringLiteral("stime"), QString::number(stime)},
                         {QStringLiteral("atime"), QString::number(stime * 1000)},
                         {QStringLiteral("uuid"), uuid},
                         {QStringLiteral("msg_type"), QStringLiteral("1")},
                         {QStringLiteral("charset"), QStringLiteral("utf-8")}};
    const HttpResult r = post(url(QStringLiteral("/im/putMessage?") + queryText(query)), textStoreBody(finalLineEnd),
                              kFormType, s.toLatin1());
    QCOMPARE(r.status, 200);
    QVERIFY2(r.text().contains(QStringLiteral("ok")), qPrintable(r.text()));

    const QJsonArray page = roomHistory(room, 1);
    QVERIFY(!page.isEmpty());
    const QJsonObject rec = page.first().toObject();
    QCOMPARE(rec.value(QStringLiteral("uuid")).toString(), uuid);
    QCOMPARE(shownText(rec.value(QStringLiteral("content")).toString()), text);
    QCOMPARE(rec.value(QStringLiteral("to_uid")).toString(), room);
    QCOMPARE(rec.value(QStringLiteral("msg_type")).toString(), QStringLiteral("1"));
    QCOMPARE(rec.value(QStringLiteral("formUserName")).toString(), QStringLiteral("刘洋"));
    QCOMPARE(rec.value(QStringLiteral("toUserName")).toString(), QStringLiteral("新版客户端项目组"));
}

// Each row changes one query value, or removes content, and the store must then be refused. The
// last row keeps all values but sends another user's session.
void TestDemoPortal::storeRefusals_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("otherSession");
    QTest::newRow("unknown sender") << "from_uid" << "99999" << false;
    QTest::newRow("unknown receiver") << "to_uid" << "99999" << false;
    QTest::newRow("unsupported flag") << "flag" << "2" << false;
    QTest::newRow("unknown message kind") << "msg_type" << "7" << false;
    QTest::newRow("no content") << "content" << "<remove>" << false;
    QTest::newRow("type that is no word") << "type" << "text<x>" << false;
    QTest::newRow("another user's session") << "" << "" << true;
}

void TestDemoPortal::storeRefusals()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, otherSession);
    const QString uuid = newUuid();
    // The session belongs to 10001 while from_uid stays 10006, so the cookie does not match the
    // sender.
    const QByteArray cookie = otherSession ? session(QStringLiteral("zhangwei")).toLatin1() : QByteArray();
    const HttpResult r = storeText(QStringLiteral("10006"), QStringLiteral("10003"), QStringLiteral("拒收测试"), uuid,
                                   cookie, {{key, value}});
    // The answer must not say ok and must carry flag false.
    QVERIFY2(!r.text().contains(QStringLiteral("ok")), qPrintable(r.text()));
    QVERIFY(r.json().contains(QStringLiteral("flag")));
    QCOMPARE(r.json().value(QStringLiteral("flag")).toBool(true), false);
    // The uuid is looked for both in the conversation the altered values would name and in the
    // intended one, so a record stored under either is caught.
    const QString from = key == QLatin1String("from_uid") ? value : QStringLiteral("10006");
    const QString to = key == QLatin1String("to_uid") ? value : QStringLiteral("10003");
    QVERIFY(findRecord(wholeHistory(from, to), uuid).isEmpty());
    QVERIFY(findRecord(wholeHistory(QStringLiteral("10006"), QStringLiteral("10003")), uuid).isEmpty());
}

void TestDemoPortal::historyPagesNewestFirst()
{
    // Other slots also extend the history of these two users, so what was there before is read
    // first and expected after the new records.
    const QString a = QStringLiteral("10003");
    const QString b = QStringLiteral("10006");
    const QJsonArray earlier = wholeHistory(a, b);
    // Twelve messages with a page size of 5 make two full pages and two more, so the new records
    // alone span three pages.
    const int count = 2 * kPageSize + 2;
    QStringList stored;
    for (int i = 0; i < count; ++i) {
        const QString uuid = newUuid();
        // Senders alternate, so the pages mix both directions.
        const bool fromA = i % 2 == 0;
        const HttpResult r = storeText(fromA ? a : b, fromA ? b : a, QStringLiteral("第%1条").arg(i + 1), uuid);
        QVERIFY2(r.text().contains(QStringLiteral("ok")), qPrintable(r.text()));
        stored.prepend(uuid);   // newest first
        // Another conversation in between never shows in this one.
        if (i == kPageSize)
            QVERIFY(storeText(a, QStringLiteral("10005"), QStringLiteral("其他会话"), newUuid()).text().contains(QStringLiteral("ok")));
    }
    // The older records follow the new ones, so stored is the whole conversation, newest first.
    for (const QJsonValue &v : earlier)
        stored.append(v.toObject().value(QStringLiteral("uuid")).toString());

    QStringList seen;
    double lastId = std::numeric_limits<double>::max();
    int pages = 0;
    for (int page = 1; page <= 100; ++page) {
        // Paging stops at the first empty page, at most 100.
        const QJsonArray part = history(a, b, page);
        if (part.isEmpty())
            break;
        ++pages;
        // No page is longer than the page size, and a short page must be the last one.
        QVERIFY(part.size() <= kPageSize);
        if (part.size() < kPageSize)
            QVERIFY(history(a, b, page + 1).isEmpty());
        // The same page seen from the other side.
        const QJsonArray mirrored = history(b, a, page);
        // The page seen from the other side must be identical, record for record.
        QCOMPARE(mirrored, part);
        for (const QJsonValue &v : part) {
            const QJsonObject rec = v.toObject();
            // Ids fall strictly across all pages, so no record repeats or comes out of order.
            QVERIFY(rec.value(QStringLiteral("id")).toDouble() < lastId);
            lastId = rec.value(QStringLiteral("id")).toDouble();
            const QStringList pair = {rec.value(QStringLiteral("from_uid")).toString(),
                                      rec.value(QStringLiteral("to_uid")).toString()};
            QVERIFY(pair.contains(a) && pair.contains(b));
            seen << rec.value(QStringLiteral("uuid")).toString();
        }
    }
    QCOMPARE(seen, stored);
    // The page count is the number of records divided by the page size, rounded up. For example, a
    // conversation of 12 records gives (12 + 4) / 5 = 3 pages, and an exact multiple gives no
    // extra page.
    QCOMPARE(pages, (stored.size() + kPageSize - 1) / kPageSize);
}

void TestDemoPortal::uploadAnswersAndServesBytes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("clientPath");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("finalLineEnd");
    QTest::addColumn<QString>("voiceTime");
    QTest::addColumn<QString>("storedType");
    QTest::addColumn<int>("width");    // 0: not a picture
    QTest::addColumn<int>("height");

    // 768000 bytes that run through every byte value in turn.
    QByteArray binary;
    for (int i = 0; i < 3000 * 256; ++i)
        binary.append(char(i % 256));
    // 3 × 512 × 1024 + 77 = 1572941 bytes, over 1 MiB, so the size text is in M.
    QByteArray large(3 * 512 * 1024 + 77, 'z');
    // The content holds a CRLF, then "--" with only the first 30 characters of the boundary, then
    // another line. The multipart parser must treat this as data, since the boundary is
    // incomplete.
    QTest::newRow("small text file, non-ASCII path")
        << "file" << QStringLiteral("C:/Users/张伟/文档/季度 报告&1.txt")
        << (QStringLiteral("第一行\r\n").toUtf8() + "\r\n--" + kBoundary.left(30) + "\r\nend") << true << ""
        << "file" << 0 << 0;
    QTest::newRow("binary file, closing delimiter alone")
        << "file" << QStringLiteral("/home/zhang/下载/data.bin") << binary << false << "" << "file" << 0 << 0;
    QTest::newRow("file over one MiB")
        << "file" << QStringLiteral("D:\\资料\\large.log") << large << false << "" << "file" << 0 << 0;
    QTest::newRow("picture") << "img" << QStringLiteral("D:\\图片\\截图 1.png") << pngBytes(37, 23) << false << ""
                             << "img" << 37 << 23;
    // Sent as img with bytes that are no picture; the record must become a plain file with no
    // dimensions.
    QTest::newRow("picture that is none") << "img" << QStringLiteral("C:/x/fake.png") << QByteArray("not a picture")
                                          << true << "" << "file" << 0 << 0;
    // A voice clip with a duration of 7; the answer must repeat voice_time both at its top level
    // and inside data.
    QTest::newRow("voice clip") << "voice" << QStringLiteral("C:/Users/z/voice/20181018.amr")
                                << QByteArray("#!AMR\n").append(binary.left(5000)) << false << "7" << "voice" << 0 << 0;
}

void TestDemoPortal::uploadAnswersAndServesBytes()
{
    QFETCH(QString, type);
    QFETCH(QString, clientPath);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, finalLineEnd);
    QFETCH(QString, voiceTime);
    QFETCH(QString, storedType);
    QFETCH(int, width);
    QFETCH(int, height);
    // Picture rows are the ones with a width. Their answers must carry file_width and file_height;
    // all other answers carry neither.
    const bool picture = width > 0;

    const QString s = session(QStringLiteral("chenjing"));
    const QString uuid = newUuid();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const HttpResult r = upload(QStringLiteral("10005"), QStringLiteral("10004"), type, clientPath, bytes, s.toLatin1(),
                                uuid, finalLineEnd, voiceTime);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(r.status, 200);
    const QJsonObject o = r.json();
    QCOMPARE(o.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    const QString name = o.value(QStringLiteral("file_name")).toString();
    // The stored name is the last part of the client's path.
    QCOMPARE(name, lastPathPart(clientPath));

    const double size = parsedSize(o.value(QStringLiteral("file_size")).toString());
    // The size text may be rounded, but never above the real size and at most 1% plus one byte
    // below it. For example, 1572941 bytes shown as "1.5M" read as 1572864, within the bound
    // 1572941 × 0.99 − 1 ≈ 1557211.
    QVERIFY2(size <= bytes.size() && size >= bytes.size() * 0.99 - 1, qPrintable(o.value(QStringLiteral("file_size")).toString()));
    QCOMPARE(o.contains(QStringLiteral("file_height")), picture);
    QCOMPARE(o.contains(QStringLiteral("file_width")), picture);
    if (picture) {
        QCOMPARE(o.value(QStringLiteral("file_width")).toInt(), width);
        QCOMPARE(o.value(QStringLiteral("file_height")).toInt(), height);
    }
    QCOMPARE(o.contains(QStringLiteral("voice_time")), !voiceTime.isEmpty());
    const QString fileUrl = o.value(QStringLiteral("file_url")).toString();
    if (!voiceTime.isEmpty()) {
        QCOMPARE(o.value(QStringLiteral("voice_time")).toString(), voiceTime);
        const QJsonObject data = o.value(QStringLiteral("data")).toObject();
        QCOMPARE(data.value(QStringLiteral("file_url")).toString(), fileUrl);
        QCOMPARE(data.value(QStringLiteral("voice_time")).toString(), voiceTime);
    }
    QVERIFY(o.value(QStringLiteral("sendTime")).isDouble());
    // sendTime is in milliseconds, unlike the record times, which are in seconds.
    const qint64 sendTime = qint64(o.value(QStringLiteral("sendTime")).toDouble());
    QVERIFY(sendTime >= before && sendTime <= after);

    // The text after the last "=" of the reference is the file's name.
    QVERIFY(!fileUrl.isEmpty());
    // The reference ends in name= and the encoded file name; decoded, the part after the last '='
    // equals the stored name.
    QCOMPARE(QUrl::fromPercentEncoding(fileUrl.section(QLatin1Char('='), -1).toUtf8()), name);
    // The reference is appended to /xs? as it came, so tolerant parsing is used for whatever
    // characters it holds.
    const HttpResult fetched = get(url(QStringLiteral("/xs?") + fileUrl), QByteArray(), QUrl::TolerantMode);
    QCOMPARE(fetched.status, 200);
    QCOMPARE(fetched.contentLength, QByteArray::number(bytes.size()));
    QVERIFY(fetched.body == bytes);
    // Pictures are served as PNG; everything else, including the img that was none, is served as a
    // byte stream.
    if (picture)
        QVERIFY(fetched.contentType.startsWith("image/png"));
    else
        QVERIFY(fetched.contentType.startsWith("application/octet-stream"));

    // The stored record carries the same reference, name and size text; for non-pictures
    // file_height reads as 0.
    const QJsonObject rec = findRecord(history(QStringLiteral("10005"), QStringLiteral("10004"), 1), uuid);
    QCOMPARE(rec.value(QStringLiteral("type")).toString(), storedType);
    const QJsonObject file = rec.value(QStringLiteral("file")).toObject();
    QCOMPARE(file.value(QStringLiteral("file_url")).toString(), fileUrl);
    QCOMPARE(file.value(QStringLiteral("file_name")).toString(), name);
    QCOMPARE(file.value(QStringLiteral("file_size")).toString(), o.value(QStringLiteral("file_size")).toString());
    QCOMPARE(file.value(QStringLiteral("file_height")).toInt(), height);
}

// Client paths with parent folders, an absolute path, a drive prefix, a name of only dots, a
// hidden name and control characters. The stored name must be only the final part, with leading
// dots and control characters dropped, and "file" when nothing is left.
void TestDemoPortal::uploadFileNamesStayNames_data()
{
    QTest::addColumn<QString>("clientPath");
    QTest::addColumn<QString>("expected");
    QTest::newRow("posix parents") << "../../../../portal.db" << "portal.db";
    QTest::newRow("windows parents") << "..\\..\\Windows\\win.ini" << "win.ini";
    QTest::newRow("absolute path") << "/etc/passwd" << "passwd";
    QTest::newRow("drive without separator") << "C:evil.txt" << "evil.txt";
    QTest::newRow("only dots") << ".." << "file";
    QTest::newRow("hidden name") << "/tmp/.bashrc" << "bashrc";
    QTest::newRow("control characters") << QStringLiteral("报\x01告\x1f.txt") << QStringLiteral("报告.txt");
}

void TestDemoPortal::uploadFileNamesStayNames()
{
    QFETCH(QString, clientPath);
    QFETCH(QString, expected);
    const QString s = session(QStringLiteral("chenjing"));
    // Each row uploads different bytes, so the fetched copy shows which upload it is.
    const QByteArray bytes = "payload of " + clientPath.toUtf8();
    const HttpResult r = upload(QStringLiteral("10005"), QStringLiteral("10004"), QStringLiteral("file"), clientPath,
                                bytes, s.toLatin1(), newUuid(), true);
    const QJsonObject o = r.json();
    QCOMPARE(o.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    const QString name = o.value(QStringLiteral("file_name")).toString();
    QCOMPARE(name, expected);
    QVERIFY(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
    const HttpResult fetched = get(url(QStringLiteral("/xs?") + o.value(QStringLiteral("file_url")).toString()),
                                   QByteArray(), QUrl::TolerantMode);
    QVERIFY(fetched.body == bytes);
    // Nothing was written under the client's name, and the database is whole.
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("portal-data/files/") + expected)));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("portal-data/") + expected)));
    QFile db(m_dir.filePath(QStringLiteral("portal.db")));
    QVERIFY(db.open(QIODevice::ReadOnly));
    QVERIFY(db.read(16).startsWith("SQLite format 3"));
    // A login after the upload shows the database still answers.
    QVERIFY(!session(QStringLiteral("liuyang")).isEmpty());
}

// References to an unknown id, a path used as id, no reference, a name only, and an over-long id;
// each must give 404.
void TestDemoPortal::fileFetchUnknownReferences_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("unknown id") << "/xs?id=0123456789abcdef0123456789abcdef&name=a.txt";
    QTest::newRow("path as id") << "/xs?id=..%2Fportal.db&name=portal.db";
    QTest::newRow("no reference") << "/xs?";
    QTest::newRow("name only") << "/xs?name=portal.db";
    QTest::newRow("id too long") << "/xs?id=0123456789abcdef0123456789abcdef00";
}

void TestDemoPortal::fileFetchUnknownReferences()
{
    QFETCH(QString, path);
    const HttpResult r = get(url(path));
    QCOMPARE(r.status, 404);
    QVERIFY(!r.body.contains("SQLite format"));
}

namespace {

// The key that identifies a conversation in the list. A room record is keyed by its address in
// to_uid, a one-to-one record by the other party. For example, with own 10004, a record from 10002
// to 10004 gives 10002.
QString conversationKey(const QJsonObject &rec, const QString &own)
{
    if (rec.value(QStringLiteral("msg_type")).toString() == QLatin1String("1"))
        return rec.value(QStringLiteral("to_uid")).toString();
    const QString to = rec.value(QStringLiteral("to_uid")).toString();
    return to == own ? rec.value(QStringLiteral("from_uid")).toString() : to;
}

// Keys in list order, so duplicates and positions can be checked.
QStringList conversationKeys(const QJsonArray &list, const QString &own)
{
    QStringList keys;
    for (const QJsonValue &v : list)
        keys << conversationKey(v.toObject(), own);
    return keys;
}

} // namespace

void TestDemoPortal::conversationListRules()
{
    const QString me = QStringLiteral("10004");
    const QString s = session(QStringLiteral("liuyang"));
    const HttpResult first = imList(me, s);
    QVERIFY(first.isArray());
    const QJsonArray list = first.array();
    QVERIFY(!list.isEmpty());
    const QStringList keys = conversationKeys(list, me);
    // Each conversation appears once: the set of keys is as large as the list.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());

    // Fields every record must carry, whatever its kind.
    static const char *const fields[] = {"msg_type", "from_uid", "to_uid", "formUserName", "toUserName", "content",
                                         "time", "type", "list_id", "myStatus", "photo", "groupMessage",
                                         "of_from", "of_to"};
    int rooms = 0;
    for (const QJsonValue &v : list) {
        const QJsonObject rec = v.toObject();
        for (const char *field : fields)
            QVERIFY2(rec.contains(QLatin1String(field)), field);
        QVERIFY(rec.value(QStringLiteral("time")).isDouble());
        if (rec.value(QStringLiteral("msg_type")).toString() == QLatin1String("1")) {
            ++rooms;
            // A room record addresses the room itself and lists the viewer among member_uids; its
            // photo, a portal path, must return a PNG.
            QCOMPARE(rec.value(QStringLiteral("of_to")).toString(), rec.value(QStringLiteral("to_uid")).toString());
            QVERIFY(rec.value(QStringLiteral("to_uid")).toString().endsWith(QLatin1Char('@') + kConference));
            QVERIFY(!rec.value(QStringLiteral("toUserName")).toString().isEmpty());
            const QJsonObject group = rec.value(QStringLiteral("groupMessage")).toObject();
            QVERIFY(group.value(QStringLiteral("member_uids")).toArray().contains(me));
            const HttpResult photo = get(url(rec.value(QStringLiteral("photo")).toString()));
            QCOMPARE(photo.status, 200);
            QVERIFY(photo.body.startsWith("\x89PNG"));
        } else {
            // One-to-one records carry user addresses built with this run's domain.
            QVERIFY(rec.value(QStringLiteral("of_from")).toString().endsWith(QLatin1Char('@') + kDomain));
            QVERIFY(rec.value(QStringLiteral("of_to")).toString().contains(QStringLiteral("pq")));
        }
    }
    QVERIFY(rooms >= 1);

    // A first message to a new colleague adds one record at the top.
    const QString fresh = QStringLiteral("10003");
    // 10003 must not yet be in the list of 10004; no earlier slot stores a message between these
    // two.
    QVERIFY(!keys.contains(fresh));
    QVERIFY(storeText(me, fresh, QStringLiteral("初次联系"), newUuid()).text().contains(QStringLiteral("ok")));
    QJsonArray after = imList(me, s).array();
    // A first message adds exactly one record, placed first.
    QCOMPARE(after.size(), list.size() + 1);
    QJsonObject top = after.first().toObject();
    QCOMPARE(conversationKey(top, me), fresh);
    QCOMPARE(top.value(QStringLiteral("content")).toString(), QStringLiteral("初次联系"));
    QCOMPARE(top.value(QStringLiteral("formUserName")).toString(), QStringLiteral("刘洋"));
    QCOMPARE(top.value(QStringLiteral("toUserName")).toString(), QStringLiteral("王芳"));
    QCOMPARE(top.value(QStringLiteral("of_from")).toString(), address(me));
    QCOMPARE(top.value(QStringLiteral("of_to")).toString(), address(fresh));

    // The reply replaces it: still one record for the conversation.
    QVERIFY(storeText(fresh, me, QStringLiteral("回复"), newUuid()).text().contains(QStringLiteral("ok")));
    after = imList(me, s).array();
    // The reply from 10003 takes that record's place: the list does not grow, and the top now
    // shows the reply from the other side.
    QCOMPARE(after.size(), list.size() + 1);
    top = after.first().toObject();
    QCOMPARE(conversationKey(top, me), fresh);
    QCOMPARE(top.value(QStringLiteral("from_uid")).toString(), fresh);
    QCOMPARE(top.value(QStringLiteral("content")).toString(), QStringLiteral("回复"));

    // A message in an older conversation moves it to the top.
    const QString older = QStringLiteral("10002");
    QVERIFY(keys.contains(older));
    QVERIFY(storeText(me, older, QStringLiteral("再联系"), newUuid()).text().contains(QStringLiteral("ok")));
    after = imList(me, s).array();
    QCOMPARE(after.size(), list.size() + 1);
    // A message to 10002, already in the list, moves that conversation to the top and pushes 10003
    // to second place; the size stays the same.
    QCOMPARE(conversationKeys(after, me).mid(0, 2), (QStringList{older, fresh}));

    // Only one's own list, and only with a session.
    const HttpResult foreign = get(url(QStringLiteral("/im/getImList?of_from=") + address(QStringLiteral("10001"))),
                                   s.toLatin1());
    // A valid session asking for another user's list gets flag false and no array.
    QVERIFY(!foreign.isArray());
    QCOMPARE(foreign.json().value(QStringLiteral("flag")).toBool(true), false);
    const HttpResult anonymous = get(url(QStringLiteral("/im/getImList?of_from=") + address(me)));
    QVERIFY(!anonymous.isArray());
    QVERIFY(anonymous.text().contains(kExpired));

    // Someone without messages or rooms gets an empty array.
    const HttpResult empty = imList(QStringLiteral("20001"), session(QStringLiteral("sunli")));
    // 20001 of organisation 1002 has no messages and no rooms, so the list is an empty array, not
    // an error.
    QVERIFY(empty.isArray());
    QVERIFY(empty.array().isEmpty());
}

void TestDemoPortal::roomsRegisterRenameAndRemove()
{
    const QString zs = session(QStringLiteral("zhaolei"));
    const QString ws = session(QStringLiteral("wangfang"));
    const QString cs = session(QStringLiteral("chenjing"));
    const QString ls = session(QStringLiteral("liuyang"));
    QVERIFY(!zs.isEmpty() && !ws.isEmpty() && !cs.isEmpty() && !ls.isEmpty());
    // The room address is the current second followed by the conference domain. member_uid ends in
    // a comma.
    const QString stime = QString::number(QDateTime::currentSecsSinceEpoch());
    const QString room = stime + QLatin1Char('@') + kConference;
    auto insert = [&](const QString &name, const QString &sessionId) {
        return get(url(QStringLiteral("/im/insertRoom?&name=") + enc(name) + QStringLiteral("&set_uid=10006&set_of=")
                       + address(QStringLiteral("10006")) + QStringLiteral("&member_uid=10003,10005,10006,&stime=")
                       + stime + QStringLiteral("&room_of=") + room),
                   sessionId.toLatin1());
    };
    // The room's record in a user's list, or an empty object.
    auto findRoom = [&](const QString &uid, const QString &sessionId) {
        for (const QJsonValue &v : imList(uid, sessionId).array()) {
            if (v.toObject().value(QStringLiteral("to_uid")).toString() == room)
                return v.toObject();
        }
        return QJsonObject();
    };

    // Without a session nothing is registered.
    QCOMPARE(insert(QStringLiteral("无会话"), QString()).json().value(QStringLiteral("flag")).toBool(true), false);
    QVERIFY(findRoom(QStringLiteral("10006"), zs).isEmpty());

    // With the creator's session the room is registered, and each of the three members sees it
    // under the given name.
    QCOMPARE(insert(QStringLiteral("测试讨论组"), zs).json().value(QStringLiteral("flag")).toBool(), true);
    for (const auto &member : {qMakePair(QStringLiteral("10003"), ws), qMakePair(QStringLiteral("10005"), cs),
                               qMakePair(QStringLiteral("10006"), zs)}) {
        const QJsonObject rec = findRoom(member.first, member.second);
        QCOMPARE(rec.value(QStringLiteral("msg_type")).toString(), QStringLiteral("1"));
        QCOMPARE(rec.value(QStringLiteral("toUserName")).toString(), QStringLiteral("测试讨论组"));
        // The record's time is the stime the registration sent.
        QCOMPARE(rec.value(QStringLiteral("time")).toDouble(), stime.toDouble());
    }
    // 10004 is not a member and must not see the room.
    QVERIFY(findRoom(QStringLiteral("10004"), ls).isEmpty());

    // A second registration of the address by a member updates the room.
    QCOMPARE(insert(QStringLiteral("另一个名字"), zs).json().value(QStringLiteral("flag")).toBool(), true);
    QCOMPARE(findRoom(QStringLiteral("10003"), ws).value(QStringLiteral("toUserName")).toString(),
             QStringLiteral("另一个名字"));

    // Renaming goes by room_id and needs a member's session.
    auto rename = [&](const QString &name, const QString &sessionId) {
        return get(url(QStringLiteral("/im/updateRoomName?&room_name=") + enc(name) + QStringLiteral("&room_id=") + room),
                   sessionId.toLatin1())
            .json().value(QStringLiteral("flag")).toBool(true);
    };
    QCOMPARE(rename(QStringLiteral("更名后的组"), zs), true);
    QCOMPARE(findRoom(QStringLiteral("10003"), ws).value(QStringLiteral("toUserName")).toString(),
             QStringLiteral("更名后的组"));
    // Only members rename.
    QCOMPARE(rename(QStringLiteral("外人改名"), ls), false);
    QCOMPARE(findRoom(QStringLiteral("10005"), cs).value(QStringLiteral("toUserName")).toString(),
             QStringLiteral("更名后的组"));

    auto removeMember = [&](const QString &uid, const QString &sessionId) {
        return get(url(QStringLiteral("/im/getOutPerson?&delete_uid=") + uid + QStringLiteral("&room_id=") + room
                       + QStringLiteral("&opt=1")),
                   sessionId.toLatin1())
            .json().value(QStringLiteral("flag")).toBool(true);
    };
    // A non-member cannot remove anyone. A member removes 10005, who then loses the room while the
    // others keep it. Removing the same uid again is refused, since it is no longer a member.
    QCOMPARE(removeMember(QStringLiteral("10003"), ls), false);
    QCOMPARE(removeMember(QStringLiteral("10005"), zs), true);
    QVERIFY(findRoom(QStringLiteral("10005"), cs).isEmpty());
    QVERIFY(!findRoom(QStringLiteral("10003"), ws).isEmpty());
    QCOMPARE(removeMember(QStringLiteral("10005"), zs), false);
}

// Request forms for another user's details: with cookie, with msg_type 0 or 1, and with the
// session only in the query, where %S stands for the session.
void TestDemoPortal::userDetailsVariants_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("cookie");
    QTest::newRow("cookie") << "/user/findUserByuid?uid=10002" << true;
    QTest::newRow("conversation list") << "/user/findUserByuid?uid=10002&msg_type=0" << true;
    QTest::newRow("group window") << "/user/findUserByuid?uid=10002&msg_type=1" << true;
    QTest::newRow("chat window script") << "/user/findUserByuid?uid=10002&companyId=%S&JSESSIONID1=%S" << false;
    QTest::newRow("session as companyId") << "/user/findUserByuid?uid=10002&companyId=%S" << false;
}

void TestDemoPortal::userDetailsVariants()
{
    QFETCH(QString, path);
    QFETCH(bool, cookie);
    const QString s = session(QStringLiteral("wangfang"));
    // %S becomes the session; rows without cookie carry the session only in the query.
    const HttpResult r = get(url(QString(path).replace(QLatin1String("%S"), s)), cookie ? s.toLatin1() : QByteArray());
    QCOMPARE(r.json().value(QStringLiteral("flag")).toBool(), true);
    const QJsonObject details = r.json().value(QStringLiteral("object")).toObject();
    // The same values as lina's own login reply.
    const HttpResult own = get(url(QStringLiteral("/login?loginId=&username=lina&password=123456")));
    m_sessions << own.json().value(QStringLiteral("msg")).toString();
    const QJsonObject self = own.json().value(QStringLiteral("object")).toObject();
    for (const char *field : {"uid", "userName", "userPrivName", "deptName", "sex", "mobilNo", "myStatus", "avatar"}) {
        QVERIFY2(details.value(QLatin1String(field)).isString(), field);
        QCOMPARE(details.value(QLatin1String(field)), self.value(QLatin1String(field)));
    }
    QCOMPARE(details.value(QStringLiteral("uid")).toString(), QStringLiteral("10002"));
}

// A signature is words, '/', and the name of the status picture. The details page splits it at the
// last '/', so slashes inside the words stay with them, and a trailing '/' leaves the picture
// empty.
void TestDemoPortal::signatureIsStoredExactly_data()
{
    QTest::addColumn<QString>("sign");
    QTest::addColumn<QString>("words");     // as the details page shows them
    QTest::addColumn<QString>("picture");
    QTest::newRow("preset") << QStringLiteral("开会中/7.png") << QStringLiteral("开会中") << QStringLiteral("7.png");
    QTest::newRow("query separators") << QStringLiteral("讨论 A&B #1 = 50% +1/2.png")
                                      << QStringLiteral("讨论 A&B #1 = 50% +1") << QStringLiteral("2.png");
    QTest::newRow("slash in the words") << QStringLiteral("上午/下午 A&B #3 a/b/5.png")
                                        << QStringLiteral("上午/下午 A&B #3 a/b") << QStringLiteral("5.png");
    QTest::newRow("words only") << QStringLiteral("只有文字/") << QStringLiteral("只有文字") << QString();
}

void TestDemoPortal::signatureIsStoredExactly()
{
    QFETCH(QString, sign);
    QFETCH(QString, words);
    QFETCH(QString, picture);
    // The signature of 10003 is changed with that user's own session and read back through the
    // details lookup and a fresh login.
    const QString s = session(QStringLiteral("wangfang"));
    auto details = [&] {
        return get(url(QStringLiteral("/user/findUserByuid?uid=10003")), s.toLatin1())
            .json().value(QStringLiteral("object")).toObject().value(QStringLiteral("myStatus")).toString();
    };
    // Saved through /user/editUserSign with the session as cookie and the value percent-encoded,
    // so separators stay.
    const HttpResult saved = get(url(QStringLiteral("/user/editUserSign?sign=") + enc(sign)), s.toLatin1());
    QCOMPARE(saved.json().value(QStringLiteral("flag")).toBool(), true);
    QCOMPARE(details(), sign);
    const QJsonObject login = get(url(QStringLiteral("/login?loginId=&username=wangfang&password=123456"))).json();
    m_sessions << login.value(QStringLiteral("msg")).toString();
    QCOMPARE(login.value(QStringLiteral("object")).toObject().value(QStringLiteral("myStatus")).toString(), sign);
    // The details page splits it at the last "/".
    const QString page = get(url(QStringLiteral("/sys/userDetails?uid=10003&lang=zh_CN")), s.toLatin1()).text();
    // The details page shows the words and the picture name in two separate elements.
    QCOMPARE(captures(page, QStringLiteral("<dd class=\"sign-words\">([^<]*)</dd>")), QStringList{words});
    QCOMPARE(captures(page, QStringLiteral("<dd class=\"sign-picture\">([^<]*)</dd>")), QStringList{picture});

    // Refused: no session, or a line break; the stored signature stays.
    QCOMPARE(get(url(QStringLiteral("/user/editUserSign?sign=") + enc(QStringLiteral("匿名/1.png"))))
                 .json().value(QStringLiteral("flag")).toBool(true), false);
    // A line break inside the signature is refused even with a valid session.
    QCOMPARE(get(url(QStringLiteral("/user/editUserSign?sign=") + enc(QStringLiteral("两\n行/1.png"))), s.toLatin1())
                 .json().value(QStringLiteral("flag")).toBool(true), false);
    QCOMPARE(details(), sign);
}

// Hostile values that prepareHostileData stores for the page tests: markup in a signature, a
// message text, a file name and a room name.
const QString kHostileSign = QStringLiteral("<script>alert('sig')</script>/1.png");
const QString kHostileText = QStringLiteral("<img src=x onerror=alert(1)>");
const QString kHostileFile = QStringLiteral("<b onmouseover=alert(2)>evil.txt");
const QString kHostileRoomName = QStringLiteral("<script>alert('room')</script>");
// The room name as the pages must show it, with <, > and ' escaped.
const QString kHostileRoomEscaped = QStringLiteral("&lt;script&gt;alert(&#39;room&#39;)&lt;/script&gt;");

void TestDemoPortal::prepareHostileData()
{
    // Runs only once per run. A failing step returns early and leaves m_hostileReady false, so the
    // caller's check fails and the next row tries again.
    if (m_hostileReady)
        return;
    // 10005 sends everything; 10004 receives it and later views the pages.
    const QString cs = session(QStringLiteral("chenjing"));
    const QString ls = session(QStringLiteral("liuyang"));
    QVERIFY(get(url(QStringLiteral("/user/editUserSign?sign=") + enc(kHostileSign)), cs.toLatin1())
                .json().value(QStringLiteral("flag")).toBool());
    QVERIFY(storeText(QStringLiteral("10005"), QStringLiteral("10004"), kHostileText, newUuid()).text().contains(QStringLiteral("ok")));
    QCOMPARE(upload(QStringLiteral("10005"), QStringLiteral("10004"), QStringLiteral("file"), QStringLiteral("C:/tmp/") + kHostileFile,
                    "x", cs.toLatin1(), newUuid())
                 .json().value(QStringLiteral("status")).toString(),
             QStringLiteral("ok"));
    // The answer to the picture upload is kept, so the page tests can compare its reference and
    // dimensions.
    m_hostilePicture = upload(QStringLiteral("10005"), QStringLiteral("10004"), QStringLiteral("img"),
                              QStringLiteral("C:/图片/截图.png"), pngBytes(64, 48), cs.toLatin1(), newUuid())
                           .json();
    QCOMPARE(m_hostilePicture.value(QStringLiteral("file_height")).toInt(), 48);
    // chenjing becomes liuyang's friend through the form of the add-friends page.
    const HttpResult added = post(url(QStringLiteral("/tovrin/addFriends")),
                                  "JSESSIONID1=" + ls.toLatin1() + "&uid=10005", "application/x-www-form-urlencoded");
    // The add-friends form sends the session in its body; the answer must contain the confirmation
    // text beginning 已将.
    QVERIFY(added.text().contains(QStringLiteral("已将")));
    // A room of chenjing's with a hostile name, liuyang in it, and the same
    // text, file and picture.
    m_hostileRoom = freshRoom();
    QVERIFY(registerRoom(QStringLiteral("10005"), QStringLiteral("10005"), kHostileRoomName, QStringLiteral("10004,"),
                         m_hostileRoom)
                .json().value(QStringLiteral("flag")).toBool());
    // The room text goes out with of_to set to the room and msg_type 1.
    QVERIFY(storeText(QStringLiteral("10005"), m_hostileRoom, kHostileText, newUuid(), QByteArray(),
                      {{QStringLiteral("of_to"), m_hostileRoom}, {QStringLiteral("msg_type"), QStringLiteral("1")}})
                .text().contains(QStringLiteral("ok")));
    QCOMPARE(uploadToRoom(QStringLiteral("10005"), m_hostileRoom, QStringLiteral("file"), QStringLiteral("C:/tmp/") + kHostileFile,
                          "x", cs.toLatin1())
                 .json().value(QStringLiteral("status")).toString(),
             QStringLiteral("ok"));
    m_hostileRoomPicture = uploadToRoom(QStringLiteral("10005"), m_hostileRoom, QStringLiteral("img"),
                                        QStringLiteral("C:/图片/群截图.png"), pngBytes(40, 30), cs.toLatin1())
                               .json();
    QCOMPARE(m_hostileRoomPicture.value(QStringLiteral("file_height")).toInt(), 30);
    // A mail to liuyang with the same texts.
    QVERIFY(postMail(QStringLiteral("10005"), {"to=10004", "subject=" + kHostileText, "body=" + kHostileFile}, true)
                .json().value(QStringLiteral("flag")).toBool());
    m_hostileReady = true;
}

// Each row names a page and says whether the session comes as cookie or is put into the address by
// %S. It also lists the bridge commands that must appear, the escaped hostile text that must
// appear, and an extra check to run.
void TestDemoPortal::pagesUseBridgeAndEscapeNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("cookie");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("escaped");
    QTest::addColumn<QString>("check");

    // The escaped start of kHostileSign, which every page showing that signature must contain.
    const QString sign = QStringLiteral("&lt;script&gt;alert(&#39;sig&#39;)");
    // The two sides of the conversation between 10004 and 10005 for the history page, with the
    // current time in milliseconds as last_time.
    const QString peers = QStringLiteral("?of_from=") + address(QStringLiteral("10004")) + QStringLiteral("&of_to=")
        + address(QStringLiteral("10005")) + QStringLiteral("&last_time=")
        + QString::number(QDateTime::currentMSecsSinceEpoch());
    QTest::newRow("organisation") << "/tovrin/zz?%S" << false
                                  << QStringList{"\"SEND_MSG\"", "function initdept()"} << sign << "contact cards";
    QTest::newRow("friends") << "/tovrin/getFriendList?%S" << false
                             << QStringList{"\"SEND_MSG\"", "\"addFrineds\"", "function initdept()"} << sign
                             << "contact cards";
    QTest::newRow("search") << QStringLiteral("/tovrin/searchBox?search=") + enc(QStringLiteral("陈")) << true
                            << QStringList{"\"SEND_MSG\"", "\"web_url\""} << sign << "search card";
    QTest::newRow("search text") << QStringLiteral("/tovrin/searchBox?search=") + enc(QStringLiteral("<b>x</b>"))
                                 << true << QStringList{"\"web_url\""} << "&lt;b&gt;x&lt;/b&gt;" << "";
    // The conversation history between 10004 and 10005 must show the hostile text escaped and the
    // picture with the uploaded data.
    QTest::newRow("conversation history") << QStringLiteral("/tovrin/chatRecord") + peers << true
                                          << QStringList{"\"SEND_IMG_URL\"", "\"SEND_MESSAGE_URL\""}
                                          << "&lt;img src=x onerror=alert(1)&gt;" << "picture";
    QTest::newRow("all history") << "/tovrin/webChatRecord?&JSESSIONID1=%S&with=10005" << false
                                 << QStringList{"\"SEND_IMG_URL\"", "\"SEND_MESSAGE_URL\""}
                                 << "&lt;b onmouseover=alert(2)&gt;evil.txt" << "picture";
    // %R: the hostile room.
    QTest::newRow("room log") << QStringLiteral("/tovrin/groupChatLog?of_to=%R&last_time=")
                                     + QString::number(QDateTime::currentSecsSinceEpoch()) + QStringLiteral("&msg_type=1")
                              << true << QStringList{"\"SEND_IMG_URL\"", "\"SEND_MESSAGE_URL\""}
                              << "&lt;img src=x onerror=alert(1)&gt;" << "room picture";
    // The room pages, with %R standing for the hostile room, must show the escaped room name.
    QTest::newRow("room members") << "/tovrin/groupChat?roomOf=%R" << true
                                  << QStringList{"\"SHOW_USER_INFO\"", "\"mouseenter\""} << kHostileRoomEscaped << "";
    QTest::newRow("add members") << "/tovrin/newGroupChat?uid=10005,10004,&quid=%R" << true
                                 << QStringList{"action=\"/tovrin/newGroupChat\"", "\"web_child_url\""}
                                 << kHostileRoomEscaped << "";
    QTest::newRow("room administration") << "/tovrin/managegroupchat" << true
                                         << QStringList{"\"SEND_MSG\"", "\"clickRoomNameWeb\""} << kHostileRoomEscaped
                                         << "";
    QTest::newRow("user details") << "/sys/userDetails?uid=10005&lang=zh_CN" << true
                                  << QStringList{"\"web_child_url\""} << sign + QStringLiteral("&lt;/script&gt;") << "";
    // The uname of an unknown recipient must appear escaped.
    QTest::newRow("mail form, unknown recipient")
        << QStringLiteral("/email/addbox?uid=99999&uname=") + enc(QStringLiteral("<b>x</b>")) << true
        << QStringList{"\"CLOSEWINDOWS\"", "location.href"} << "&lt;b&gt;x&lt;/b&gt;" << "";
    QTest::newRow("mailbox") << "/email/index?JSESSIONID1=%S" << false << QStringList{"\"web_child_url\""}
                             << "&lt;img src=x onerror=alert(1)&gt;" << "";
}

void TestDemoPortal::pagesUseBridgeAndEscapeNames()
{
    QFETCH(QString, path);
    QFETCH(bool, cookie);
    QFETCH(QStringList, commands);
    QFETCH(QString, escaped);
    QFETCH(QString, check);
    // Creates the hostile data on first use, since every row needs it.
    prepareHostileData();
    QVERIFY(m_hostileReady);

    const QString s = session(QStringLiteral("liuyang"));
    // %S becomes the viewer's session and %R the encoded hostile room address; the request is
    // parsed tolerantly.
    const HttpResult r = get(url(QString(path).replace(QLatin1String("%S"), s).replace(QLatin1String("%R"), enc(m_hostileRoom))),
                             cookie ? s.toLatin1() : QByteArray(), QUrl::TolerantMode);
    QCOMPARE(r.status, 200);
    QVERIFY(r.contentType.startsWith("text/html"));
    const QString html = r.text();
    // Every page loads the WebChannel script and calls zuv_sms on the interface object.
    QVERIFY(html.contains(QStringLiteral("<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script>")));
    QVERIFY(html.contains(QStringLiteral("channel.objects[\"interface\"]")));
    QVERIFY(html.contains(QStringLiteral(".zuv_sms(")));
    for (const QString &command : commands)
        QVERIFY2(html.contains(command), qPrintable(command));
    QVERIFY2(html.contains(escaped), qPrintable(escaped));
    // None of the hostile markup may appear unescaped.
    for (const char *raw : {"<script>alert", "<img src=x", "<b onmouseover", "<b>x</b>"})
        QVERIFY2(!html.contains(QLatin1String(raw)), raw);

    auto details = [this, &s](const QString &uid) {
        return get(url(QStringLiteral("/user/findUserByuid?uid=") + uid), s.toLatin1())
            .json().value(QStringLiteral("object")).toObject();
    };
    // Which extra check runs depends on the row; on the contact pages the cards of 10005 and 10001
    // are compared with the details lookup.
    if (check == QLatin1String("contact cards")) {
        // The card sent with "SEND_MSG" carries the user's values exactly.
        for (const QString &uid : {QStringLiteral("10005"), QStringLiteral("10001")}) {
            if (!html.contains(QStringLiteral("data-uid=\"%1\"").arg(uid)))
                continue;   // not on this friends list
            const QJsonObject card = attributeJson(html, QStringLiteral("data-uid=\"%1\"").arg(uid), QStringLiteral("data-card"));
            const QJsonObject d = details(uid);
            QCOMPARE(card.value(QStringLiteral("uname")), d.value(QStringLiteral("userName")));
            QCOMPARE(card.value(QStringLiteral("userPrivName")), d.value(QStringLiteral("userPrivName")));
            QCOMPARE(card.value(QStringLiteral("sex")), d.value(QStringLiteral("sex")));
            QCOMPARE(card.value(QStringLiteral("mobilNo")), d.value(QStringLiteral("mobilNo")));
            QCOMPARE(card.value(QStringLiteral("myStatus")), d.value(QStringLiteral("myStatus")));
            const QString avatar = d.value(QStringLiteral("avatar")).toString();
            // The card's avatar is the picture's path under /img/user/, except that an empty value
            // or "0" passes through unchanged.
            QCOMPARE(card.value(QStringLiteral("avatar")).toString(),
                     avatar.isEmpty() || avatar == QLatin1String("0") ? avatar : QStringLiteral("/img/user/") + avatar);
        }
        // 10005 became a friend of 10004 in prepareHostileData, so that card must be there and
        // carry the hostile signature unchanged once unescaped.
        QVERIFY(html.contains(QStringLiteral("data-uid=\"10005\"")));
        QCOMPARE(attributeJson(html, QStringLiteral("data-uid=\"10005\""), QStringLiteral("data-card"))
                     .value(QStringLiteral("myStatus")).toString(),
                 kHostileSign);
    } else if (check == QLatin1String("search card")) {
        // The search card uses the lower-case field names username and userprivname.
        const QJsonObject card = attributeJson(html, QStringLiteral("data-uid=\"10005\""), QStringLiteral("data-card"));
        const QJsonObject d = details(QStringLiteral("10005"));
        QCOMPARE(card.value(QStringLiteral("username")), d.value(QStringLiteral("userName")));
        QCOMPARE(card.value(QStringLiteral("userprivname")), d.value(QStringLiteral("userPrivName")));
        QCOMPARE(card.value(QStringLiteral("sex")), d.value(QStringLiteral("sex")));
        QCOMPARE(card.value(QStringLiteral("mobilNo")), d.value(QStringLiteral("mobilNo")));
    } else if (check == QLatin1String("picture")) {
        // On the history pages, the picture element carries the upload answer's reference and
        // dimensions, and the file element must carry a reference.
        const QJsonObject img = attributeJson(html, QStringLiteral("class=\"pic\""), QStringLiteral("data-img"));
        QCOMPARE(img.value(QStringLiteral("file_url")), m_hostilePicture.value(QStringLiteral("file_url")));
        QCOMPARE(img.value(QStringLiteral("file_width")), m_hostilePicture.value(QStringLiteral("file_width")));
        QCOMPARE(img.value(QStringLiteral("file_height")), m_hostilePicture.value(QStringLiteral("file_height")));
        const QJsonObject file = attributeJson(html, QStringLiteral("class=\"file\""), QStringLiteral("data-file"));
        QVERIFY(!file.value(QStringLiteral("file_url")).toString().isEmpty());
    } else if (check == QLatin1String("room picture")) {
        const QJsonObject img = attributeJson(html, QStringLiteral("class=\"pic\""), QStringLiteral("data-img"));
        QCOMPARE(img.value(QStringLiteral("file_url")), m_hostileRoomPicture.value(QStringLiteral("file_url")));
        QCOMPARE(img.value(QStringLiteral("file_width")), m_hostileRoomPicture.value(QStringLiteral("file_width")));
        QCOMPARE(img.value(QStringLiteral("file_height")), m_hostileRoomPicture.value(QStringLiteral("file_height")));
        const QJsonObject file = attributeJson(html, QStringLiteral("class=\"file\""), QStringLiteral("data-file"));
        // In the room log, the file's name comes back exactly as the hostile name it was uploaded
        // with.
        QCOMPARE(file.value(QStringLiteral("file_name")).toString(), kHostileFile);
    }
}

// Each row names a page, the login whose session comes as cookie (empty for none), and the text
// the answer must contain. That text is the expiry text, a refusal for a non-member, or a notice
// that the room or user does not exist.
void TestDemoPortal::pagesNeedSession_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("viewer");   // whose session comes with the request; "" none
    QTest::addColumn<QString>("expected");
    const QString peers = QStringLiteral("?of_from=") + address(QStringLiteral("10001")) + QStringLiteral("&of_to=")
        + address(QStringLiteral("10002")) + QStringLiteral("&last_time=1");
    // A well-formed but unknown session as the whole query of the organisation page.
    QTest::newRow("organisation, unknown id") << "/tovrin/zz?0123456789ABCDEF0123456789ABCDEF" << "" << kExpired;
    QTest::newRow("friends, no id") << "/tovrin/getFriendList?" << "" << kExpired;
    QTest::newRow("search") << "/tovrin/searchBox?search=a" << "" << kExpired;
    QTest::newRow("conversation history") << QStringLiteral("/tovrin/chatRecord") + peers << "" << kExpired;
    QTest::newRow("all history") << "/tovrin/webChatRecord?&JSESSIONID1=nosuchsession" << "" << kExpired;
    QTest::newRow("add friends") << "/tovrin/addFriends" << "" << kExpired;
    // 20001 of organisation 1002 may not read the history of 10001 and 10002.
    QTest::newRow("someone else's conversation") << QStringLiteral("/tovrin/chatRecord") + peers << "sunli"
                                                 << QStringLiteral("无权查看");
    // %ROOM%: the seeded room (lina, zhangwei, liuyang, zhaolei).
    const QString members = QStringLiteral("/tovrin/groupChat?roomOf=%ROOM%");
    const QString log = QStringLiteral("/tovrin/groupChatLog?of_to=%ROOM%&last_time=1&msg_type=1");
    const QString add = QStringLiteral("/tovrin/newGroupChat?uid=10002,&quid=%ROOM%");
    QTest::newRow("room members") << members << "" << kExpired;
    QTest::newRow("room members, not a member") << members << "sunli" << QStringLiteral("无权查看");
    // An address that belongs to no room gets the not-exists text even for a signed-in user.
    QTest::newRow("room members, unknown room") << "/tovrin/groupChat?roomOf=nosuchroom%40example.test" << "lina"
                                                << QStringLiteral("群组不存在");
    QTest::newRow("room log") << log << "" << kExpired;
    QTest::newRow("room log, not a member") << log << "wangfang" << QStringLiteral("无权查看");
    QTest::newRow("add members") << add << "" << kExpired;
    QTest::newRow("add members, not a member") << add << "chenjing" << QStringLiteral("无权查看");
    QTest::newRow("room administration") << "/tovrin/managegroupchat?add=1" << "" << kExpired;
    QTest::newRow("user details") << "/sys/userDetails?uid=10002&lang=zh_CN" << "" << kExpired;
    QTest::newRow("user details, unknown user") << "/sys/userDetails?uid=99999&lang=zh_CN" << "lina"
                                                << QStringLiteral("用户不存在");
    QTest::newRow("user details, no user") << "/sys/userDetails?lang=zh_CN" << "lina" << QStringLiteral("用户不存在");
    QTest::newRow("mail form") << QStringLiteral("/email/addbox?uid=10002&uname=") + enc(QStringLiteral("李娜")) << ""
                               << kExpired;
    QTest::newRow("mailbox") << "/email/index?lang=zh_CN" << "" << kExpired;
    QTest::newRow("reminders") << "/sms/index?lang=zh_CN&JSESSIONID1=nosuchsession" << "" << kExpired;
}

void TestDemoPortal::pagesNeedSession()
{
    QFETCH(QString, path);
    QFETCH(QString, viewer);
    QFETCH(QString, expected);
    const QByteArray cookie = viewer.isEmpty() ? QByteArray() : session(viewer).toLatin1();
    // The seeded room is found through the list of 10001 for every row, so %ROOM% is always a real
    // room.
    const QString room = seededRoom(QStringLiteral("10001"), session(QStringLiteral("zhangwei")));
    QVERIFY(!room.isEmpty());
    const HttpResult r = get(url(QString(path).replace(QLatin1String("%ROOM%"), enc(room))), cookie);
    QCOMPARE(r.status, 200);
    QVERIFY2(r.text().contains(expected), qPrintable(r.text()));
    // Refusals carry no bridge calls, no seeded picture name, and nothing of the seeded room.
    QVERIFY(!r.text().contains(QStringLiteral("zuv_sms")));
    QVERIFY(!r.text().contains(QStringLiteral("原型图")));
    // Nothing of the room shows: neither its name nor its messages or members.
    QVERIFY(!r.text().contains(QStringLiteral("新版客户端项目组")));
    QVERIFY(!r.text().contains(QStringLiteral("评审")));
    QVERIFY(!r.text().contains(QStringLiteral("data-uid")));
}

namespace {

// The seven seeded users; 20001 is the one in organisation 1002.
const QStringList kSeededUids = {QStringLiteral("10001"), QStringLiteral("10002"), QStringLiteral("10003"),
                                 QStringLiteral("10004"), QStringLiteral("10005"), QStringLiteral("10006"),
                                 QStringLiteral("20001")};

// The login of a seeded uid; empty for any other uid, and an empty login then fails to sign in.
QString loginOf(const QString &uid)
{
    static const QHash<QString, QString> logins = {
        {QStringLiteral("10001"), QStringLiteral("zhangwei")}, {QStringLiteral("10002"), QStringLiteral("lina")},
        {QStringLiteral("10003"), QStringLiteral("wangfang")}, {QStringLiteral("10004"), QStringLiteral("liuyang")},
        {QStringLiteral("10005"), QStringLiteral("chenjing")}, {QStringLiteral("10006"), QStringLiteral("zhaolei")},
        {QStringLiteral("20001"), QStringLiteral("sunli")}};
    return logins.value(uid);
}

QSet<QString> toSet(const QStringList &list) { return QSet<QString>(list.begin(), list.end()); }

// The uids in a JSON array; a value that is not an array gives an empty list.
QStringList memberUids(const QJsonValue &list)
{
    QStringList uids;
    for (const QJsonValue &v : list.toArray())
        uids << v.toString();
    return uids;
}

// "name=value" items as a form body, names and values percent-encoded.
QByteArray formBody(const QStringList &fields)
{
    QByteArrayList parts;
    for (const QString &field : fields) {
        // Split at the first '=', so a value may itself contain '=', e.g. "body=a&b=c" gives
        // "body=a%26b%3Dc".
        const int eq = field.indexOf(QLatin1Char('='));
        parts << QUrl::toPercentEncoding(field.left(eq)) + '=' + QUrl::toPercentEncoding(field.mid(eq + 1));
    }
    return parts.join('&');
}

// The value a page's script gives to a variable ("var name = <JSON>;").
QJsonValue scriptValue(const QString &html, const QString &name)
{
    // '.' does not match line breaks, so the value is taken up to the ";" that ends its line.
    const auto m = QRegularExpression(QStringLiteral("var ") + name + QStringLiteral(" = (.*);\\n")).match(html);
    if (!m.hasMatch())
        return QJsonValue(QJsonValue::Undefined);
    // Wrapped in brackets because QJsonDocument parses only an array or an object at top level,
    // while the value may be a bare string or boolean. The one-element array is then unwrapped;
    // anything else gives Undefined.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + m.captured(1).toUtf8() + "]");
    return doc.isArray() && doc.array().size() == 1 ? doc.array().at(0) : QJsonValue(QJsonValue::Undefined);
}

} // namespace

// A new session on each call, so tests that call it often leave many live sessions.
QString TestDemoPortal::sessionOf(const QString &uid) { return session(loginOf(uid)); }

QString TestDemoPortal::freshRoom()
{
    // For example, the third room gives "r3t<milliseconds>@rooms.example.test"; the counter and
    // the clock together keep addresses apart within and between runs.
    return QStringLiteral("r%1t%2@").arg(++m_rooms).arg(QDateTime::currentMSecsSinceEpoch()) + kConference;
}

HttpResult TestDemoPortal::registerRoom(const QString &actor, const QString &setUid, const QString &name,
                                        const QString &memberUid, const QString &room)
{
    // set_of is the creator's address in the creator's organisation.
    const QString org = setUid.startsWith(QLatin1Char('2')) ? QStringLiteral("1002") : QStringLiteral("1001");
    // member_uid is percent-encoded whole, commas included. The cookie carries the session of
    // actor, not of setUid, so rows can name a creator other than the caller.
    return get(url(QStringLiteral("/im/insertRoom?&name=") + enc(name) + QStringLiteral("&set_uid=") + enc(setUid)
                   + QStringLiteral("&set_of=") + enc(address(setUid, org)) + QStringLiteral("&member_uid=")
                   + enc(memberUid) + QStringLiteral("&stime=") + QString::number(QDateTime::currentSecsSinceEpoch())
                   + QStringLiteral("&room_of=") + enc(room)),
               actor.isEmpty() ? QByteArray() : sessionOf(actor).toLatin1());
}

QString TestDemoPortal::roomFixture()
{
    const QString room = freshRoom();
    // The creator, 10006, is not in member_uid; the tests expect the portal to add the creator,
    // giving members 10003, 10005 and 10006.
    const HttpResult r = registerRoom(QStringLiteral("10006"), QStringLiteral("10006"), QStringLiteral("原名"),
                                      QStringLiteral("10003,10005,"), room);
    // Empty when the registration is refused; callers check that first.
    return r.json().value(QStringLiteral("flag")).toBool() ? room : QString();
}

void TestDemoPortal::verifyRoom(const QString &room, const QString &name, const QStringList &members)
{
    // Every seeded user logs in anew and reads the list. Members must see the room exactly once,
    // with this name and exactly these member uids; all others must not see it at all.
    for (const QString &uid : kSeededUids) {
        QList<QJsonObject> found;
        for (const QJsonValue &v : imList(uid, sessionOf(uid)).array()) {
            if (v.toObject().value(QStringLiteral("to_uid")).toString() == room)
                found << v.toObject();
        }
        if (!members.contains(uid)) {
            QVERIFY2(found.isEmpty(), qPrintable(uid));
            continue;
        }
        QVERIFY2(found.size() == 1, qPrintable(uid));
        QCOMPARE(found.first().value(QStringLiteral("msg_type")).toString(), QStringLiteral("1"));
        QCOMPARE(found.first().value(QStringLiteral("toUserName")).toString(), name);
        const QStringList listed = memberUids(
            found.first().value(QStringLiteral("groupMessage")).toObject().value(QStringLiteral("member_uids")));
        // Both size and set are compared, so duplicates in member_uids fail.
        QCOMPARE(listed.size(), members.size());
        QCOMPARE(toSet(listed), toSet(members));
    }
}

QSet<QString> TestDemoPortal::colleaguesOf(const QString &uid)
{
    const QString s = sessionOf(uid);
    QSet<QString> all;
    // Both pages take the session as their whole query. The uids of their data-uid attributes are
    // joined, and the viewer is removed.
    for (const QString &page : {QStringLiteral("/tovrin/zz?"), QStringLiteral("/tovrin/getFriendList?")})
        all += toSet(captures(get(url(page + s)).text(), QStringLiteral("data-uid=\"([^\"]*)\"")));
    all.remove(uid);
    return all;
}

HttpResult TestDemoPortal::uploadToRoom(const QString &from, const QString &room, const QString &type,
                                        const QString &clientPath, const QByteArray &bytes, const QByteArray &cookie)
{
    // A room file store: the room address as to_uid and of_to, msg_type 1, and a new uuid on each
    // call.
    const Query query = {{QStringLiteral("flag"), QStringLiteral("3")},
                         {QStringLiteral("from_uid"), from},
                         {QStringLiteral("to_uid"), room},
                         {QStringLiteral("type"), type},
                         {QStringLiteral("of_from"), address(from)},
                         {QStringLiteral("of_to"), room},
                         {QStringLiteral("stime"), QString::number(QDateTime::currentSecsSinceEpoch())},
                         {QStringLiteral("uuid"), newUuid()},
                         {QStringLiteral("msg_type"), QStringLiteral("1")},
                         {QStringLiteral("charset"), QStringLiteral("utf-8")}};
    return post(url(QStringLiteral("/im/putMessage?") + queryText(query)), uploadBody(clientPath, bytes, false),
                kFormType, cookie);
}

// Rows for /im/insertRoom: the caller, the creator uid, the name and member list, whether the
// address was registered before, and the expected code, stored name and members. Codes: 0 done,
// 401 no session, 403 a caller who is not the creator or not a member, 2 an address that is not a
// room address.
void TestDemoPortal::roomRegistration_data()
{
    QTest::addColumn<QString>("actor");        // whose session comes as the cookie; "" none
    QTest::addColumn<QString>("setUid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("memberUid");
    QTest::addColumn<bool>("existing");        // zhaolei registered the address before: 原名, wangfang, chenjing
    QTest::addColumn<QString>("roomOf");       // "" a new address
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("storedName");   // %NODE%: the address's node
    QTest::addColumn<QStringList>("members");  // empty: nobody has the room

    const QStringList fixture{"10003", "10005", "10006"};
    QTest::newRow("new room") << "10006" << "10006" << "项目讨论" << "10003,10005,10006," << false << "" << 0
                              << "项目讨论" << fixture;
    QTest::newRow("creator not listed") << "10006" << "10006" << "小组" << "10003," << false << "" << 0 << "小组"
                                        << QStringList{"10003", "10006"};
    // Unknown, non-numeric and empty ids are skipped, and 10006 listed explicitly is not doubled.
    QTest::newRow("unknown ids skipped") << "10006" << "10006" << "小组" << "10003,99999,abc,,10006," << false << ""
                                         << 0 << "小组" << QStringList{"10003", "10006"};
    // Member ids with quote marks and statements match no user, so only the creator remains.
    QTest::newRow("sql-ish member ids") << "10006" << "10006" << "小组"
                                        << "10003' OR '1'='1,10005);DELETE FROM room_members;--," << false << "" << 0
                                        << "小组" << QStringList{"10006"};
    QTest::newRow("sql-ish name") << "10006" << "10006" << "x'); DROP TABLE rooms;--" << "10003," << false << "" << 0
                                  << "x'); DROP TABLE rooms;--" << QStringList{"10003", "10006"};
    // Without a name, the room is named after the node of its address.
    QTest::newRow("no name") << "10006" << "10006" << "" << "10003," << false << "" << 0 << "%NODE%"
                             << QStringList{"10003", "10006"};
    QTest::newRow("no session") << "" << "10006" << "小组" << "10003," << false << "" << 401 << "" << QStringList();
    QTest::newRow("someone else as creator") << "10004" << "10006" << "小组" << "10003," << false << "" << 403 << ""
                                             << QStringList();
    QTest::newRow("address without domain") << "10006" << "10006" << "小组" << "10003," << false << "nodomain" << 2
                                            << "" << QStringList();
    QTest::newRow("user address") << "10006" << "10006" << "小组" << "10003," << false
                                  << QStringLiteral("1001pq10003@") + kDomain << 2 << "" << QStringList();
    // A second registration by the creator renames the room and adds 10004.
    QTest::newRow("again by the creator") << "10006" << "10006" << "新名" << "10004," << true << "" << 0 << "新名"
                                          << QStringList{"10003", "10004", "10005", "10006"};
    // A member may register again; an empty name keeps 原名, and 10001 joins.
    QTest::newRow("again by a member, no name") << "10003" << "10003" << "" << "10001," << true << "" << 0 << "原名"
                                                << QStringList{"10001", "10003", "10005", "10006"};
    // A non-member is refused, and the room stays as it was.
    QTest::newRow("again by a non-member") << "10004" << "10004" << "抢注" << "10004," << true << "" << 403 << "原名"
                                           << fixture;
    QTest::newRow("again without session") << "" << "10006" << "无会话" << "10004," << true << "" << 401 << "原名"
                                           << fixture;
}

void TestDemoPortal::roomRegistration()
{
    QFETCH(QString, actor);
    QFETCH(QString, setUid);
    QFETCH(QString, name);
    QFETCH(QString, memberUid);
    QFETCH(bool, existing);
    QFETCH(QString, roomOf);
    QFETCH(int, code);
    QFETCH(QString, storedName);
    QFETCH(QStringList, members);

    // A fresh address for each row, unless the row brings its own.
    const QString room = roomOf.isEmpty() ? freshRoom() : roomOf;
    if (existing) {
        // For existing rows, 10006 first registers the fixture room with 10003 and 10005.
        QVERIFY(registerRoom(QStringLiteral("10006"), QStringLiteral("10006"), QStringLiteral("原名"),
                             QStringLiteral("10003,10005,"), room)
                    .json().value(QStringLiteral("flag")).toBool());
    }
    const HttpResult r = registerRoom(actor, setUid, name, memberUid, room);
    QCOMPARE(r.status, 200);
    const QJsonObject answer = r.json();
    // code defaults to -1, so a missing code never matches.
    QCOMPARE(answer.value(QStringLiteral("code")).toInt(-1), code);
    // The default is the opposite of the expected flag, so a missing flag fails: for code 0 it
    // defaults to false where true is expected.
    QCOMPARE(answer.value(QStringLiteral("flag")).toBool(code != 0), code == 0);
    // %NODE% is the part before '@', e.g. "r5t<ms>" for "r5t<ms>@rooms.example.test".
    const QString expectedName = storedName == QLatin1String("%NODE%") ? room.section(QLatin1Char('@'), 0, 0) : storedName;
    if (code == 0) {
        const QJsonObject object = answer.value(QStringLiteral("object")).toObject();
        QCOMPARE(object.value(QStringLiteral("room_of")).toString(), room);
        QCOMPARE(object.value(QStringLiteral("name")).toString(), expectedName);
        QCOMPARE(toSet(memberUids(object.value(QStringLiteral("members")))), toSet(members));
    }
    // Refused rows are checked too: an existing room must be unchanged, and a new one absent for
    // everyone.
    verifyRoom(room, expectedName, members);
}

// Rows for renaming (/im/updateRoomName) and removing a member (/im/getOutPerson) on a fresh
// fixture room or another target. Codes: 0 done, 401 no session, 403 a non-member caller, 404 an
// unknown room or a uid that is no member, 2 a blank name.
void TestDemoPortal::roomChanges_data()
{
    QTest::addColumn<QString>("op");           // rename, remove
    QTest::addColumn<QString>("actor");        // "" no session
    QTest::addColumn<bool>("inQuery");         // the session as JSESSIONID1 instead of the cookie
    QTest::addColumn<QString>("roomId");       // %ROOM%: zhaolei's room 原名 of wangfang, chenjing and him
    QTest::addColumn<QString>("value");        // the new name, the uid to remove
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QStringList>("members");

    const QStringList fixture{"10003", "10005", "10006"};
    const QString unknown = QStringLiteral("nosuchroom@") + kConference;
    QTest::newRow("rename by a member") << "rename" << "10003" << false << "%ROOM%" << "新名字" << 0 << "新名字"
                                        << fixture;
    QTest::newRow("rename, session in query") << "rename" << "10005" << true << "%ROOM%" << "查询会话" << 0
                                              << "查询会话" << fixture;
    QTest::newRow("rename with query separators") << "rename" << "10003" << false << "%ROOM%" << "A&B=C #1 + 50%"
                                                  << 0 << "A&B=C #1 + 50%" << fixture;
    QTest::newRow("rename sql-ish") << "rename" << "10003" << false << "%ROOM%" << "'; UPDATE rooms SET name='pwned';--"
                                    << 0 << "'; UPDATE rooms SET name='pwned';--" << fixture;
    QTest::newRow("rename without session") << "rename" << "" << false << "%ROOM%" << "无会话" << 401 << "原名"
                                            << fixture;
    QTest::newRow("rename by a non-member") << "rename" << "10004" << false << "%ROOM%" << "外人" << 403 << "原名"
                                            << fixture;
    QTest::newRow("rename unknown room") << "rename" << "10003" << false << unknown << "新名字" << 404 << "原名"
                                         << fixture;
    QTest::newRow("rename sql-ish room id") << "rename" << "10003" << false << "x' OR '1'='1" << "全部改名" << 404
                                            << "原名" << fixture;
    // A name of only blanks is refused with code 2.
    QTest::newRow("rename to blanks") << "rename" << "10003" << false << "%ROOM%" << "   " << 2 << "原名" << fixture;
    QTest::newRow("remove a member") << "remove" << "10006" << false << "%ROOM%" << "10005" << 0 << "原名"
                                     << QStringList{"10003", "10006"};
    QTest::newRow("remove, session in query") << "remove" << "10003" << true << "%ROOM%" << "10006" << 0 << "原名"
                                              << QStringList{"10003", "10005"};
    // A member may remove itself and so leave the room.
    QTest::newRow("leave the room") << "remove" << "10003" << false << "%ROOM%" << "10003" << 0 << "原名"
                                    << QStringList{"10005", "10006"};
    QTest::newRow("remove without session") << "remove" << "" << false << "%ROOM%" << "10005" << 401 << "原名"
                                            << fixture;
    QTest::newRow("remove by a non-member") << "remove" << "10004" << false << "%ROOM%" << "10005" << 403 << "原名"
                                            << fixture;
    QTest::newRow("remove from unknown room") << "remove" << "10003" << false << unknown << "10005" << 404 << "原名"
                                              << fixture;
    // Removing a uid that is not a member gives 404.
    QTest::newRow("remove a non-member") << "remove" << "10003" << false << "%ROOM%" << "10004" << 404 << "原名"
                                         << fixture;
    QTest::newRow("remove sql-ish uid") << "remove" << "10003" << false << "%ROOM%" << "10005' OR '1'='1" << 404
                                        << "原名" << fixture;
}

void TestDemoPortal::roomChanges()
{
    QFETCH(QString, op);
    QFETCH(QString, actor);
    QFETCH(bool, inQuery);
    QFETCH(QString, roomId);
    QFETCH(QString, value);
    QFETCH(int, code);
    QFETCH(QString, storedName);
    QFETCH(QStringList, members);

    // Every row gets its own fixture room, so changes do not carry over.
    const QString room = roomFixture();
    QVERIFY(!room.isEmpty());
    const QString target = QString(roomId).replace(QLatin1String("%ROOM%"), room);
    // Both operations are GET requests with percent-encoded values; removal adds opt=1.
    QString path = op == QLatin1String("rename")
        ? QStringLiteral("/im/updateRoomName?&room_name=") + enc(value) + QStringLiteral("&room_id=") + enc(target)
        : QStringLiteral("/im/getOutPerson?&delete_uid=") + enc(value) + QStringLiteral("&room_id=") + enc(target)
            + QStringLiteral("&opt=1");
    // An empty actor means no session; then neither the cookie nor the query carries one.
    const QString s = actor.isEmpty() ? QString() : sessionOf(actor);
    if (inQuery)
        path += QStringLiteral("&JSESSIONID1=") + s;
    // The session goes either in the query or as cookie, never both.
    const HttpResult r = get(url(path), inQuery ? QByteArray() : s.toLatin1());
    QCOMPARE(r.status, 200);
    const QJsonObject answer = r.json();
    QCOMPARE(answer.value(QStringLiteral("code")).toInt(-1), code);
    QCOMPARE(answer.value(QStringLiteral("flag")).toBool(code != 0), code == 0);
    if (code == 0) {
        const QJsonObject object = answer.value(QStringLiteral("object")).toObject();
        QCOMPARE(object.value(QStringLiteral("name")).toString(), storedName);
        QCOMPARE(toSet(memberUids(object.value(QStringLiteral("members")))), toSet(members));
    }
    verifyRoom(room, storedName, members);
    // Other rooms keep their names and members.
    QVERIFY(!seededRoom(QStringLiteral("10001"), sessionOf(QStringLiteral("10001"))).isEmpty());
}

void TestDemoPortal::roomMemberPageListsMembers()
{
    // A room of 10006 with the hostile name and members 10001, 10003 and 10005; 10003 views the
    // page.
    const QString room = freshRoom();
    QVERIFY(registerRoom(QStringLiteral("10006"), QStringLiteral("10006"), kHostileRoomName,
                         QStringLiteral("10001,10003,10005,"), room)
                .json().value(QStringLiteral("flag")).toBool());
    const QString page = QStringLiteral("/tovrin/groupChat?roomOf=") + enc(room);
    const QString ws = sessionOf(QStringLiteral("10003"));
    const HttpResult r = get(url(page), ws.toLatin1());
    QCOMPARE(r.status, 200);
    QVERIFY(r.contentType.startsWith("text/html"));
    QString html = r.text();
    QVERIFY(html.contains(QStringLiteral("<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script>")));
    QVERIFY(html.contains(QStringLiteral("\"SHOW_USER_INFO\"")));
    QVERIFY(html.contains(QStringLiteral("JSON.stringify(message)")));
    QVERIFY(html.contains(kHostileRoomEscaped));
    QVERIFY(!html.contains(QStringLiteral("<script>alert")));
    // The member list holds the three named members and the creator.
    QCOMPARE(toSet(captures(html, QStringLiteral("data-uid=\"([^\"]*)\""))),
             toSet({QStringLiteral("10001"), QStringLiteral("10003"), QStringLiteral("10005"), QStringLiteral("10006")}));

    // Every card carries the member's details as the portal gives them.
    for (const QString &uid : {QStringLiteral("10001"), QStringLiteral("10003"), QStringLiteral("10005")}) {
        const QJsonObject card = attributeJson(html, QStringLiteral("data-uid=\"%1\"").arg(uid), QStringLiteral("data-card"));
        const QJsonObject d = get(url(QStringLiteral("/user/findUserByuid?uid=") + uid), ws.toLatin1())
                                  .json().value(QStringLiteral("object")).toObject();
        QCOMPARE(card.value(QStringLiteral("userName")), d.value(QStringLiteral("userName")));
        // Each card also nests the uid in modulePriv and carries the mobile number as dep.telNo.
        QCOMPARE(card.value(QStringLiteral("modulePriv")).toObject().value(QStringLiteral("uid")).toString(), uid);
        QCOMPARE(card.value(QStringLiteral("userPrivName")), d.value(QStringLiteral("userPrivName")));
        QCOMPARE(card.value(QStringLiteral("sex")), d.value(QStringLiteral("sex")));
        QCOMPARE(card.value(QStringLiteral("deptName")), d.value(QStringLiteral("deptName")));
        QCOMPARE(card.value(QStringLiteral("dep")).toObject().value(QStringLiteral("telNo")), d.value(QStringLiteral("mobilNo")));
        const QString avatar = d.value(QStringLiteral("avatar")).toString();
        QCOMPARE(card.value(QStringLiteral("avatar")).toString(),
                 avatar.isEmpty() || avatar == QLatin1String("0") ? avatar : QStringLiteral("/img/user/") + avatar);
    }

    // A removed member leaves the list and may no longer see it.
    QVERIFY(get(url(QStringLiteral("/im/getOutPerson?&delete_uid=10005&room_id=") + enc(room) + QStringLiteral("&opt=1")),
                sessionOf(QStringLiteral("10006")).toLatin1())
                .json().value(QStringLiteral("flag")).toBool());
    // After 10005 is removed, the list shrinks, and the request made with the session of 10005 is
    // refused without any member cards.
    html = get(url(page), ws.toLatin1()).text();
    QCOMPARE(toSet(captures(html, QStringLiteral("data-uid=\"([^\"]*)\""))),
             toSet({QStringLiteral("10001"), QStringLiteral("10003"), QStringLiteral("10006")}));
    const HttpResult removed = get(url(page), sessionOf(QStringLiteral("10005")).toLatin1());
    QVERIFY(removed.text().contains(QStringLiteral("无权查看")));
    QVERIFY(!removed.text().contains(QStringLiteral("data-uid")));

    // The session may come in the query instead of the cookie.
    const HttpResult viaQuery = get(url(page + QStringLiteral("&JSESSIONID1=") + sessionOf(QStringLiteral("10001"))));
    QCOMPARE(toSet(captures(viaQuery.text(), QStringLiteral("data-uid=\"([^\"]*)\""))),
             toSet({QStringLiteral("10001"), QStringLiteral("10003"), QStringLiteral("10006")}));
}

void TestDemoPortal::addMembersPageListsNonMembers()
{
    const QString room = roomFixture();
    QVERIFY(!room.isEmpty());
    // zhangwei joins: his friend from the other organisation can be added too.
    QVERIFY(registerRoom(QStringLiteral("10006"), QStringLiteral("10006"), QString(), QStringLiteral("10001,"), room)
                .json().value(QStringLiteral("flag")).toBool());
    const QStringList members{"10001", "10003", "10005", "10006"};
    for (const QString &viewer : {QStringLiteral("10003"), QStringLiteral("10001")}) {
        // The candidates are everyone the viewer can pick, minus the room's members; for 10001
        // they include 20001 of the other organisation.
        QSet<QString> expected = colleaguesOf(viewer);
        for (const QString &uid : members)
            expected.remove(uid);
        QVERIFY(!expected.isEmpty());
        if (viewer == QLatin1String("10001"))
            QVERIFY(expected.contains(QStringLiteral("20001")));
        // The window's own id list does not decide: the portal's members do.
        const HttpResult r = get(url(QStringLiteral("/tovrin/newGroupChat?uid=10003,&quid=") + enc(room)),
                                 sessionOf(viewer).toLatin1());
        QCOMPARE(r.status, 200);
        const QString html = r.text();
        // The form's uid options must be exactly those candidates, and its quid must be the room
        // address.
        QCOMPARE(toSet(captures(html, QStringLiteral("name=\"uid\" value=\"([^\"]*)\""))), expected);
        QCOMPARE(captures(html, QStringLiteral("name=\"quid\" value=\"([^\"]*)\"")), QStringList{room});
        QVERIFY(html.contains(QStringLiteral("<form method=\"post\" action=\"/tovrin/newGroupChat\"")));
        QVERIFY(html.contains(QStringLiteral("name=\"JSESSIONID1\" value=\"")));
        QVERIFY(html.contains(QStringLiteral("原名")));
        // Every candidate has a link 资料 to his details, relative to the portal.
        QSet<QString> details;
        for (const auto &link : childLinks(html)) {
            // The uid is read between the first '=' and the following '&' of the link, e.g.
            // "/sys/userDetails?uid=10002&lang=zh_CN" gives 10002.
            const QString uid = link.first.section(QLatin1Char('='), 1, 1).section(QLatin1Char('&'), 0, 0);
            QCOMPARE(link.first, QStringLiteral("/sys/userDetails?uid=%1&lang=zh_CN").arg(uid));
            QCOMPARE(link.second, userName(uid));
            details.insert(uid);
        }
        QCOMPARE(details, expected);
    }
}

void TestDemoPortal::roomAdministrationPage()
{
    const QString viewer = QStringLiteral("10003");
    const QString room = freshRoom();
    // A room of 10006 with 10003, 10005 and the hostile name; 10003 views the page.
    QVERIFY(registerRoom(QStringLiteral("10006"), QStringLiteral("10006"), kHostileRoomName,
                         QStringLiteral("10003,10005,"), room)
                .json().value(QStringLiteral("flag")).toBool());
    const QString s = sessionOf(viewer);
    // The administration page, with the session as cookie.
    const HttpResult r = get(url(QStringLiteral("/tovrin/managegroupchat")), s.toLatin1());
    QCOMPARE(r.status, 200);
    const QString html = r.text();
    QVERIFY(html.contains(QStringLiteral("<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script>")));
    QVERIFY(html.contains(QStringLiteral("action: \"clickRoomNameWeb\"")));
    QVERIFY(html.contains(QStringLiteral("portalBridge.send(JSON.stringify(message), \"\", \"SEND_MSG\")")));
    QVERIFY(html.contains(kHostileRoomEscaped));
    QVERIFY(!html.contains(QStringLiteral("<script>alert")));

    // Exactly the rooms of the viewer's conversation list, each once.
    QStringList listed;
    for (const QJsonValue &v : imList(viewer, s).array()) {
        if (v.toObject().value(QStringLiteral("msg_type")).toString() == QLatin1String("1"))
            listed << v.toObject().value(QStringLiteral("to_uid")).toString();
    }
    QVERIFY(listed.contains(room));
    QStringList shown;
    QJsonObject clicked;
    // Each room's data-room attribute holds JSON with room_id and qname; the hostile room's qname
    // must be the raw name after unescaping.
    for (const QString &json : captures(html, QStringLiteral("data-room=\"([^\"]*)\""))) {
        const QJsonObject data = QJsonDocument::fromJson(json.toUtf8()).object();
        shown << data.value(QStringLiteral("room_id")).toString();
        if (shown.last() == room)
            clicked = data;
    }
    // The page lists the same rooms as the viewer's conversation list, each once.
    QCOMPARE(shown.size(), listed.size());
    QCOMPARE(toSet(shown), toSet(listed));
    QCOMPARE(clicked.value(QStringLiteral("qname")).toString(), kHostileRoomName);

    // The new room form: closed, open at once with add=1; every colleague offered.
    QVERIFY(html.contains(QStringLiteral("id=\"new-room\">")));
    // With add=1 the same details element must be rendered open.
    QVERIFY(get(url(QStringLiteral("/tovrin/managegroupchat?add=1")), s.toLatin1())
                .text().contains(QStringLiteral("id=\"new-room\" open>")));
    // The creation form runs from its id to the next </form>, and its uid options must be all of
    // the viewer's colleagues.
    const int create = html.indexOf(QStringLiteral("id=\"create-room\""));
    QVERIFY(create > 0);
    const QString createForm = html.mid(create, html.indexOf(QStringLiteral("</form>"), create) - create);
    QCOMPARE(toSet(captures(createForm, QStringLiteral("name=\"uid\" value=\"([^\"]*)\""))), colleaguesOf(viewer));

    // The room's form: the other members can be removed, non-members added.
    QString roomForm;
    // The page is split at each room's list item to find the part that holds this room's hidden
    // room_id.
    for (const QString &part : html.split(QStringLiteral("<li class=\"room\">"))) {
        if (part.contains(QStringLiteral("name=\"room_id\" value=\"%1\"").arg(room)))
            roomForm = part;
    }
    QVERIFY(!roomForm.isEmpty());
    // Members other than the viewer are offered for removal; the viewer is not.
    QCOMPARE(toSet(captures(roomForm, QStringLiteral("name=\"remove\" value=\"([^\"]*)\""))),
             toSet({QStringLiteral("10005"), QStringLiteral("10006")}));
    // Colleagues who are not members are offered for adding.
    QSet<QString> others = colleaguesOf(viewer);
    others.remove(QStringLiteral("10005"));
    others.remove(QStringLiteral("10006"));
    QCOMPARE(toSet(captures(roomForm, QStringLiteral("name=\"add\" value=\"([^\"]*)\""))), others);
    QVERIFY(roomForm.contains(QStringLiteral("name=\"qname\" value=\"") + kHostileRoomEscaped + QLatin1Char('"')));
    // Saving is the form's default; a second button only removes members.
    QVERIFY(roomForm.contains(QStringLiteral("<input type=\"hidden\" name=\"op\" value=\"save\">")));
    QVERIFY(roomForm.contains(QStringLiteral("<button type=\"submit\" class=\"primary\">保存</button>")));
    QVERIFY(roomForm.contains(QStringLiteral("name=\"op\" value=\"remove\">")));
    // The save button comes before the remove button in the form.
    QVERIFY(roomForm.indexOf(QStringLiteral("保存</button>")) < roomForm.indexOf(QStringLiteral("value=\"remove\">")));

    // Someone without rooms sees none.
    const QString empty = get(url(QStringLiteral("/tovrin/managegroupchat")), sessionOf(QStringLiteral("20001")).toLatin1()).text();
    // A user with no rooms gets no data-room attributes.
    QVERIFY(captures(empty, QStringLiteral("data-room=\"([^\"]*)\"")).isEmpty());
}

// Rows for posts to the add-members and administration forms on a fresh fixture room. Each row
// gives the caller, whether the session is in the form, the form fields, a text the answer must
// show, the bridge command with its JSON payload, and the resulting name and members. The cookie
// carries the session in every row, and a cookie alone is refused.
void TestDemoPortal::roomFormsApplyChanges_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("actor");
    QTest::addColumn<bool>("formSession");       // JSESSIONID1 in the form (the cookie always comes)
    QTest::addColumn<QStringList>("fields");     // %ROOM%: zhaolei's room 原名 of wangfang, chenjing and him
    QTest::addColumn<QString>("shows");
    QTest::addColumn<QString>("command");        // "" no bridge call
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QStringList>("members");

    const QString add = QStringLiteral("/tovrin/newGroupChat");
    const QString manage = QStringLiteral("/tovrin/managegroupchat");
    const QStringList fixture{"10003", "10005", "10006"};
    const QString expired = kExpired;
    QTest::newRow("add members") << add << "10003" << true << QStringList{"quid=%ROOM%", "uid=10001", "uid=10002"}
                                 << "已添加群成员" << "ADD_GROUPUSER_LIST"
                                 << R"({"quid":"%ROOM%","newuid":"10001,10002,","newname":"张伟,李娜"})" << "原名"
                                 << QStringList{"10001", "10002", "10003", "10005", "10006"};
    // 10006 is already a member and 99999 is unknown, so only 10004 is added.
    QTest::newRow("add skips members") << add << "10005" << true
                                       << QStringList{"quid=%ROOM%", "uid=10006", "uid=10004", "uid=99999"}
                                       << "已添加群成员" << "ADD_GROUPUSER_LIST"
                                       << R"({"quid":"%ROOM%","newuid":"10004,","newname":"刘洋"})" << "原名"
                                       << QStringList{"10003", "10004", "10005", "10006"};
    QTest::newRow("add nobody new") << add << "10003" << true << QStringList{"quid=%ROOM%", "uid=10005", "uid=x'--"}
                                    << "没有添加成员" << "" << "" << "原名" << fixture;
    // Only the cookie carries the session, so the post is refused as expired and nothing changes.
    QTest::newRow("add, session only as cookie") << add << "10003" << false << QStringList{"quid=%ROOM%", "uid=10001"}
                                                 << expired << "" << "" << "原名" << fixture;
    QTest::newRow("add by a non-member") << add << "10004" << true << QStringList{"quid=%ROOM%", "uid=10004"}
                                         << "无权查看" << "" << "" << "原名" << fixture;
    QTest::newRow("add to unknown room") << add << "10003" << true
                                         << QStringList{"quid=nosuchroom@" + kConference, "uid=10001"}
                                         << "群组不存在" << "" << "" << "原名" << fixture;
    // Creating changes no existing room; the answer hands the name and the picked uids to the
    // bridge as SEND_MSG.
    QTest::newRow("create") << manage << "10003" << true
                            << QStringList{"op=create", "qname=周会 & 评审", "uid=10004", "uid=10001"}
                            << "正在创建群聊" << "SEND_MSG"
                            << R"({"qname":"周会 & 评审","quid":"10004,10001,","quname":"刘洋,张伟"})" << "原名"
                            << fixture;
    QTest::newRow("create without a name") << manage << "10003" << true << QStringList{"op=create", "qname=", "uid=10005"}
                                           << "正在创建群聊" << "SEND_MSG"
                                           << R"({"qname":"","quid":"10005,","quname":"陈静"})" << "原名" << fixture;
    // The caller itself, an unknown uid and a repeated uid are dropped, leaving 10002 once.
    QTest::newRow("create skips oneself and strangers")
        << manage << "10003" << true << QStringList{"op=create", "qname=x", "uid=10003", "uid=99999", "uid=10002", "uid=10002"}
        << "正在创建群聊" << "SEND_MSG" << R"({"qname":"x","quid":"10002,","quname":"李娜"})" << "原名" << fixture;
    QTest::newRow("create with nobody") << manage << "10003" << true << QStringList{"op=create", "qname=x", "uid=10003"}
                                        << "未创建群聊" << "" << "" << "原名" << fixture;
    // One save renames, adds and removes; the payload lists each change with its names.
    QTest::newRow("save") << manage << "10003" << true
                          << QStringList{"op=save", "room_id=%ROOM%", "qname=新名", "add=10004", "remove=10005"}
                          << "已保存" << "SEND_MSG"
                          << R"({"room_id":"%ROOM%","qname":"新名","quadd":"10004,","quaddname":"刘洋",)"
                             R"("qudelete":"10005,","qudeletename":"陈静"})"
                          << "新名" << QStringList{"10003", "10004", "10006"};
    // An empty qname keeps the old name.
    QTest::newRow("save unchanged") << manage << "10005" << true << QStringList{"op=save", "room_id=%ROOM%", "qname="}
                                    << "已保存" << "SEND_MSG"
                                    << R"({"room_id":"%ROOM%","qname":"原名","quadd":"","quaddname":"",)"
                                       R"("qudelete":"","qudeletename":""})"
                                    << "原名" << fixture;
    // Removing oneself is ignored, and adding someone already in the room adds nobody, so only
    // 10006 is removed.
    QTest::newRow("save keeps oneself")
        << manage << "10003" << true
        << QStringList{"op=save", "room_id=%ROOM%", "qname=原名", "remove=10003", "remove=10006", "add=10005"}
        << "已保存" << "SEND_MSG"
        << R"({"room_id":"%ROOM%","qname":"原名","quadd":"","quaddname":"","qudelete":"10006,","qudeletename":"赵磊"})"
        << "原名" << QStringList{"10003", "10005"};
    QTest::newRow("save sql-ish name") << manage << "10003" << true
                                       << QStringList{"op=save", "room_id=%ROOM%", "qname='); DELETE FROM rooms;--"}
                                       << "已保存" << "SEND_MSG"
                                       << R"({"room_id":"%ROOM%","qname":"'); DELETE FROM rooms;--","quadd":"",)"
                                          R"("quaddname":"","qudelete":"","qudeletename":""})"
                                       << "'); DELETE FROM rooms;--" << fixture;
    // The name holds a closing script tag; it must reach the payload intact without breaking the
    // answer's script.
    QTest::newRow("save script-breaking name")
        << manage << "10003" << true << QStringList{"op=save", "room_id=%ROOM%", "qname=</script><script>alert(1)//"}
        << "已保存" << "SEND_MSG"
        << R"({"room_id":"%ROOM%","qname":"</script><script>alert(1)//","quadd":"","quaddname":"",)"
           R"("qudelete":"","qudeletename":""})"
        << "</script><script>alert(1)//" << fixture;
    QTest::newRow("save by a non-member") << manage << "10004" << true
                                          << QStringList{"op=save", "room_id=%ROOM%", "qname=外人", "add=10004"}
                                          << "无权查看" << "" << "" << "原名" << fixture;
    QTest::newRow("save, session only as cookie") << manage << "10003" << false
                                                  << QStringList{"op=save", "room_id=%ROOM%", "qname=外站"}
                                                  << expired << "" << "" << "原名" << fixture;
    // The button 只移出勾选的成员 adds op=remove after the form's fields:
    // the name and the members to add are left alone.
    const QString removed = R"({"room_id":"%ROOM%","qname":"原名","quadd":"","quaddname":"",)";
    // op appears twice and the later op=remove decides: only the removal is applied, while the
    // qname and add fields are left alone.
    QTest::newRow("remove only")
        << manage << "10003" << true
        << QStringList{"op=save", "room_id=%ROOM%", "qname=不改名", "remove=10005", "add=10004", "op=remove"}
        << "已移出群成员" << "DEL_GROUPUSER_LIST" << removed + R"("qudelete":"10005,","qudeletename":"陈静"})"
        << "原名" << QStringList{"10003", "10006"};
    // The caller stays in the room even when it ticks itself for removal.
    QTest::newRow("remove only, keeps oneself")
        << manage << "10005" << true << QStringList{"op=remove", "room_id=%ROOM%", "remove=10005", "remove=10003", "remove=10006"}
        << "已移出群成员" << "DEL_GROUPUSER_LIST"
        << removed + R"("qudelete":"10003,10006,","qudeletename":"王芳,赵磊"})" << "原名" << QStringList{"10005"};
    // Only the caller and a non-member are ticked, so nobody is removed and no command is sent.
    QTest::newRow("remove only, nobody removed")
        << manage << "10003" << true
        << QStringList{"op=save", "room_id=%ROOM%", "qname=x", "remove=10003", "remove=10004", "op=remove"}
        << "没有移出成员" << "" << "" << "原名" << fixture;
    QTest::newRow("remove only by a non-member")
        << manage << "10004" << true << QStringList{"op=save", "room_id=%ROOM%", "remove=10005", "op=remove"}
        << "无权查看" << "" << "" << "原名" << fixture;
    QTest::newRow("remove only, session only as cookie")
        << manage << "10003" << false << QStringList{"op=save", "room_id=%ROOM%", "remove=10005", "op=remove"}
        << expired << "" << "" << "原名" << fixture;
}

void TestDemoPortal::roomFormsApplyChanges()
{
    QFETCH(QString, path);
    QFETCH(QString, actor);
    QFETCH(bool, formSession);
    QFETCH(QStringList, fields);
    QFETCH(QString, shows);
    QFETCH(QString, command);
    QFETCH(QString, payload);
    QFETCH(QString, storedName);
    QFETCH(QStringList, members);

    const QString room = roomFixture();
    QVERIFY(!room.isEmpty());
    const QString s = sessionOf(actor);
    QStringList form;
    // When formSession is set, the session goes first in the form, and %ROOM% in the fields
    // becomes the fixture room's address.
    if (formSession)
        form << QStringLiteral("JSESSIONID1=") + s;
    for (const QString &field : fields)
        form << QString(field).replace(QLatin1String("%ROOM%"), room);
    // Posted as a url-encoded form, with the session as cookie as well.
    const HttpResult r = post(url(path), formBody(form), "application/x-www-form-urlencoded", s.toLatin1());
    QCOMPARE(r.status, 200);
    QVERIFY(r.contentType.startsWith("text/html"));
    const QString html = r.text();
    QVERIFY2(html.contains(shows), qPrintable(html));
    QVERIFY(!html.contains(QStringLiteral("<script>alert")));
    // Without a command, the answer must contain no bridge command, and its command variable must
    // be empty.
    if (command.isEmpty()) {
        QVERIFY(!html.contains(QStringLiteral("ADD_GROUPUSER_LIST")));
        QVERIFY(!html.contains(QStringLiteral("DEL_GROUPUSER_LIST")));
        QVERIFY(!html.contains(QStringLiteral("SEND_MSG")));
        QVERIFY(scriptValue(html, QStringLiteral("command")).toString().isEmpty());
    } else {
        QCOMPARE(scriptValue(html, QStringLiteral("command")).toString(), command);
        QVERIFY(html.contains(QStringLiteral("portalBridge.send(JSON.stringify(payload), \"\", command)")));
        // The expected payload, with %ROOM% filled in, is compared as a JSON object, so key order
        // does not matter.
        const QJsonObject expected = QJsonDocument::fromJson(QString(payload).replace(QLatin1String("%ROOM%"), room).toUtf8()).object();
        QVERIFY(!expected.isEmpty());
        QCOMPARE(scriptValue(html, QStringLiteral("payload")).toObject(), expected);
    }
    // The room's name and members afterwards, as every seeded user sees them.
    verifyRoom(room, storedName, members);
}

// The user whose details page is viewed, the viewer, and the colleagues listed as being in the
// same organisation and department, in page order.
void TestDemoPortal::userDetailsPage_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("viewer");
    QTest::addColumn<QStringList>("colleagues");   // same organisation and department
    QTest::newRow("colleagues in the department") << "10002" << "10004" << QStringList{"10004", "10006"};
    QTest::newRow("alone in the department") << "10005" << "10004" << QStringList();
    QTest::newRow("head picture") << "10001" << "10003" << QStringList();
    QTest::newRow("other organisation") << "20001" << "10001" << QStringList();
}

void TestDemoPortal::userDetailsPage()
{
    QFETCH(QString, uid);
    QFETCH(QString, viewer);
    QFETCH(QStringList, colleagues);
    // The details from the lookup are what the page must show.
    const QJsonObject d = details(uid);
    QCOMPARE(d.value(QStringLiteral("uid")).toString(), uid);
    // The session may come as the cookie or in the query.
    const QString s = sessionOf(viewer);
    const QString path = QStringLiteral("/sys/userDetails?uid=") + uid + QStringLiteral("&lang=zh_CN");
    // The page is fetched twice, with the session as cookie and in the query, and both answers
    // must show the same.
    for (const HttpResult &r : {get(url(path), s.toLatin1()), get(url(path + QStringLiteral("&JSESSIONID1=") + s))}) {
        QCOMPARE(r.status, 200);
        QVERIFY(r.contentType.startsWith("text/html"));
        const QString html = r.text();
        auto shown = [&html](const QString &cls) {
            return captures(html, QStringLiteral("class=\"%1\">([^<]*)<").arg(cls));
        };
        // Empty values are shown as the placeholder 未填写.
        auto orNone = [](const QString &v) { return v.isEmpty() ? QStringLiteral("未填写") : v; };
        QCOMPARE(shown(QStringLiteral("profile-name")), QStringList{d.value(QStringLiteral("userName")).toString()});
        QCOMPARE(shown(QStringLiteral("profile-priv")), QStringList{orNone(d.value(QStringLiteral("userPrivName")).toString())});
        QCOMPARE(shown(QStringLiteral("profile-dept")), QStringList{orNone(d.value(QStringLiteral("deptName")).toString())});
        QCOMPARE(shown(QStringLiteral("profile-mobile")), QStringList{orNone(d.value(QStringLiteral("mobilNo")).toString())});
        // The signature: words, "/", the status picture's name.
        const QString sign = d.value(QStringLiteral("myStatus")).toString();
        // The signature is split at its last '/', e.g. "出差办事中/3.png" gives "出差办事中" and "3.png";
        // without a '/' all of it is the words.
        const int slash = sign.lastIndexOf(QLatin1Char('/'));
        QCOMPARE(shown(QStringLiteral("sign-words")), QStringList{slash < 0 ? sign : sign.left(slash)});
        QCOMPARE(shown(QStringLiteral("sign-picture")), QStringList{slash < 0 ? QString() : sign.mid(slash + 1)});
        // The head picture, or the drawn initial.
        const QString avatar = d.value(QStringLiteral("avatar")).toString();
        // The head is the part from the profile card to its first </h1>: a picture under
        // /img/user/, or a drawn span for an empty value or "0".
        const int profile = html.indexOf(QStringLiteral("class=\"card profile\""));
        QVERIFY(profile > 0);
        const QString head = html.mid(profile, html.indexOf(QStringLiteral("</h1>"), profile) - profile);
        if (avatar.isEmpty() || avatar == QLatin1String("0"))
            QVERIFY(head.contains(QStringLiteral("<span class=\"face\"")));
        else
            QVERIFY(head.contains(QStringLiteral("<img class=\"face\" src=\"/img/user/%1\"").arg(avatar)));

        // 同部门同事: each opens his details in a child window, the address
        // relative to the portal.
        const int fold = html.indexOf(QStringLiteral("<summary>同部门同事</summary>"));
        // Colleague links are read after the fold's summary; the links before it belong to the
        // page itself.
        QVERIFY(fold > profile);
        QStringList listed;
        for (const auto &link : childLinks(html.mid(fold))) {
            listed << link.first.section(QLatin1Char('='), 1, 1).section(QLatin1Char('&'), 0, 0);
            QCOMPARE(link.first, QStringLiteral("/sys/userDetails?uid=%1&lang=zh_CN").arg(listed.last()));
            QCOMPARE(link.second, userName(listed.last()));
        }
        QCOMPARE(listed, colleagues);
        // Child links go through the bridge as web_child_url with the link's address and title.
        QVERIFY(html.contains(QStringLiteral(
            "self.send(link.getAttribute(\"data-child\"), link.getAttribute(\"data-title\"), \"web_child_url\")")));
        QVERIFY(html.contains(QStringLiteral("portalBridge.childLinks(document.getElementById(\"details\"))")));
        // 写邮件 opens the mail form for this user.
        const auto links = childLinks(html.left(fold));
        // Before the fold there is exactly one child link, the mail form for this user, with the
        // name percent-encoded as enc() does it.
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first().first, QStringLiteral("/email/addbox?uid=") + uid + QStringLiteral("&uname=")
                                          + enc(d.value(QStringLiteral("userName")).toString()));
    }
}

// Rows for the mail form: the query, the viewer, the recipient that must be selected, the page's
// own address, and a notice that appears only for an unknown recipient.
void TestDemoPortal::mailFormPage_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("viewer");
    QTest::addColumn<QString>("chosen");    // the recipient selected; "" none
    QTest::addColumn<QString>("address");   // the page's own address (var address)
    QTest::addColumn<QString>("note");      // "" no notice
    QTest::newRow("colleague") << QStringLiteral("uid=10002&uname=") + enc(QStringLiteral("李娜")) << "10004" << "10002"
                               << "/email/addbox?uid=10002" << "";
    QTest::newRow("friend from another organisation") << "uid=20001&uname=x" << "10001" << "20001"
                                                      << "/email/addbox?uid=20001" << "";
    QTest::newRow("neither colleague nor friend") << "uid=20001" << "10003" << "20001" << "/email/addbox?uid=20001" << "";
    // For an unknown recipient nothing is selected, the page's address drops the uid, and a notice
    // names the uname given.
    QTest::newRow("unknown recipient") << QStringLiteral("uid=99999&uname=") + enc(QStringLiteral("某人")) << "10004" << ""
                                       << "/email/addbox" << QStringLiteral("找不到收件人“某人”");
    QTest::newRow("no recipient") << "" << "10004" << "" << "/email/addbox" << "";
}

void TestDemoPortal::mailFormPage()
{
    QFETCH(QString, query);
    QFETCH(QString, viewer);
    QFETCH(QString, chosen);
    QFETCH(QString, address);
    QFETCH(QString, note);
    const QString s = sessionOf(viewer);
    // The query is appended as given, with the session as cookie.
    const HttpResult r = get(url(QStringLiteral("/email/addbox?") + query), s.toLatin1());
    QCOMPARE(r.status, 200);
    const QString html = r.text();
    QVERIFY(html.contains(QStringLiteral("<form method=\"post\" action=\"/email/addbox\"")));
    // The form carries the viewer's session in a hidden field, since posts need it in the body.
    QCOMPARE(captures(html, QStringLiteral("name=\"JSESSIONID1\" value=\"([^\"]*)\"")), QStringList{s});
    QCOMPARE(captures(html, QStringLiteral("<option value=\"([^\"]+)\" selected>")),
             chosen.isEmpty() ? QStringList() : QStringList{chosen});
    // Everyone of the organisation tree and the friends list can be chosen.
    QSet<QString> offered = colleaguesOf(viewer);
    // The options are the viewer's colleagues and friends, plus the chosen recipient even when it
    // is neither, e.g. 20001 for viewer 10003.
    if (!chosen.isEmpty())
        offered.insert(chosen);
    QCOMPARE(toSet(captures(html, QStringLiteral("<option value=\"([^\"]+)\""))), offered);
    QCOMPARE(html.contains(QStringLiteral("notice-bad")), !note.isEmpty());
    if (!note.isEmpty())
        QVERIFY2(html.contains(note), qPrintable(note));
    // The page gives itself an address without the recipient's name and,
    // once its own post is answered, closes the window showing it.
    QCOMPARE(scriptValue(html, QStringLiteral("address")).toString(), address);
    // The page's own address drops uname, e.g. uid=10002&uname=李娜 gives /email/addbox?uid=10002.
    QVERIFY(html.contains(QStringLiteral("history.replaceState(null, \"\", address)")));
    QVERIFY(html.contains(QStringLiteral("headers: { \"Accept\": \"application/json\" }")));
    QVERIFY(html.contains(QStringLiteral("portalBridge.send(\"\", location.href, \"CLOSEWINDOWS\")")));
}

HttpResult TestDemoPortal::postMail(const QString &actor, const QStringList &fields, bool json, bool formSession)
{
    // A new session of actor; it always goes as cookie and, with formSession, also first in the
    // body.
    const QString s = sessionOf(actor);
    QStringList form;
    if (formSession)
        form << QStringLiteral("JSESSIONID1=") + s;
    form << fields;
    QNetworkRequest req = request(url(QStringLiteral("/email/addbox")), s.toLatin1(), QUrl::StrictMode);
    // The content type with a charset.
    req.setRawHeader("Content-Type", "application/x-www-form-urlencoded;charset=UTF-8");
    if (json)
        req.setRawHeader("Accept", "application/json");
    return finish(manager().post(req, formBody(form)));
}

QPair<int, int> TestDemoPortal::countsOf(const QString &uid)
{
    // A new session on each call; -1 stands for a missing count.
    const QJsonObject data = get(url(QStringLiteral("/todoList/smsListCountByPC?JSESSIONID1=") + sessionOf(uid)))
                                 .json().value(QStringLiteral("data")).toObject();
    return qMakePair(data.value(QStringLiteral("emailCount")).toInt(-1), data.value(QStringLiteral("totalCount")).toInt(-1));
}

// Rows for mail posts from 10003 to 10006. Each gives a JSON or HTML answer, the session in the
// form or only as cookie, the fields, and the expected code: 0 sent, 404 no known recipient, 2
// invalid, 401 no session. It also gives the subject and body as stored.
void TestDemoPortal::mailPostRaisesCount_data()
{
    QTest::addColumn<bool>("json");          // posted by the form page's script
    QTest::addColumn<bool>("formSession");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<int>("code");           // 0: sent
    QTest::addColumn<QString>("shows");
    QTest::addColumn<QString>("subject");    // as stored
    QTest::addColumn<QString>("body");

    const QString hostile = QStringLiteral("<script>alert('mail')</script> & 纪要 #1");
    // The subject is stored trimmed, and the CRLFs of the body become LF.
    QTest::newRow("from the form page") << true << true
                                        << QStringList{"to=10006", "subject= " + hostile + " ", "body=第一行\r\n<b>第二行</b>\r\n"}
                                        << 0 << "邮件已发送给赵磊" << hostile << QStringLiteral("第一行\n<b>第二行</b>\n");
    QTest::newRow("plain post") << false << true << QStringList{"to=10006", "subject=周报", "body=a&b=c"} << 0
                                << "邮件已发送" << "周报" << "a&b=c";
    QTest::newRow("body only") << true << true << QStringList{"to=10006", "subject=", "body=只有正文"} << 0
                               << "邮件已发送" << "" << "只有正文";
    // 99999 is no user, so the code is 404.
    QTest::newRow("unknown recipient") << true << true << QStringList{"to=99999", "subject=x", "body=y"} << 404
                                       << "请选择收件人" << "" << "";
    QTest::newRow("no recipient") << false << true << QStringList{"subject=x", "body=y"} << 404 << "请选择收件人" << ""
                                  << "";
    QTest::newRow("empty mail") << true << true << QStringList{"to=10006", "subject=  ", "body= \r\n "} << 2
                                << "请填写主题或正文" << "" << "";
    // The literal is split after \x01 because a C++ hex escape takes every following hex digit,
    // and "\x01b" would be a single character.
    QTest::newRow("control character") << true << true << QStringList{"to=10006", "subject=a\x01" "b", "body=y"} << 2
                                       << "控制字符" << "" << "";
    // A 201-character subject must be refused as too long.
    QTest::newRow("subject too long") << true << true << QStringList{"to=10006", "subject=" + QString(201, QLatin1Char('x'))}
                                      << 2 << "过长" << "" << "";
    // Without the session in the form the post is refused as expired, whichever answer form is
    // asked for.
    QTest::newRow("session only as cookie") << true << false << QStringList{"to=10006", "subject=x"} << 401 << kExpired
                                            << "" << "";
    QTest::newRow("plain post, session only as cookie") << false << false << QStringList{"to=10006", "subject=x"} << 401
                                                        << kExpired << "" << "";
}

void TestDemoPortal::mailPostRaisesCount()
{
    QFETCH(bool, json);
    QFETCH(bool, formSession);
    QFETCH(QStringList, fields);
    QFETCH(int, code);
    QFETCH(QString, shows);
    QFETCH(QString, subject);
    QFETCH(QString, body);
    const bool sent = code == 0;
    const QString recipient = QStringLiteral("10006");
    // The counts of 10006 shift with earlier tests, so only the difference is checked.
    const QPair<int, int> before = countsOf(recipient);
    QVERIFY(before.first >= 0);

    const HttpResult r = postMail(QStringLiteral("10003"), fields, json, formSession);
    QCOMPARE(r.status, 200);
    if (json) {
        QVERIFY(r.contentType.startsWith("application/json"));
        // The default is the opposite of the expectation, so a missing flag fails.
        QCOMPARE(r.json().value(QStringLiteral("flag")).toBool(!sent), sent);
        QCOMPARE(r.json().value(QStringLiteral("code")).toInt(-1), code);
        QVERIFY2(r.json().value(QStringLiteral("msg")).toString().contains(shows), qPrintable(r.text()));
    } else {
        QVERIFY(r.contentType.startsWith("text/html"));
        QVERIFY2(r.text().contains(shows), qPrintable(r.text()));
        // A page reached by a plain post is what the window shows now: it
        // closes itself by its own address.
        if (sent) {
            // The HTML answer sets sent to true and closes its window through the bridge; a
            // refusal leaves sent false or missing.
            QCOMPARE(scriptValue(r.text(), QStringLiteral("sent")).toBool(), true);
            QVERIFY(r.text().contains(QStringLiteral("portalBridge.send(\"\", location.href, \"CLOSEWINDOWS\")")));
        } else {
            QCOMPARE(scriptValue(r.text(), QStringLiteral("sent")).toBool(false), false);
        }
    }
    QVERIFY(!r.text().contains(QStringLiteral("<script>alert")));

    const QPair<int, int> after = countsOf(recipient);
    // A sent mail raises the mail count by one; the reminder count never changes.
    QCOMPARE(after.first, before.first + (sent ? 1 : 0));
    QCOMPARE(after.second, before.second);

    // The recipient's mailbox: the newest mail first, escaped; opening it
    // reads every mail.
    const QString mailbox = get(url(QStringLiteral("/email/index?lang=zh_CN")), sessionOf(recipient).toLatin1()).text();
    QVERIFY(!mailbox.contains(QStringLiteral("<script>alert")));
    // Opening the mailbox marks every mail read, whether or not this post was sent.
    QCOMPARE(countsOf(recipient).first, 0);
    if (!sent)
        return;
    const QStringList subjects = captures(mailbox, QStringLiteral("<span class=\"mail-subject\">([^<]*)</span>"));
    QVERIFY(!subjects.isEmpty());
    // The newest subject comes first; an empty subject is shown as （无主题）.
    QCOMPARE(subjects.first(), subject.isEmpty() ? QStringLiteral("（无主题）") : subject);
    QCOMPARE(captures(mailbox, QStringLiteral("<div class=\"mail-body\">([^<]*)</div>")).value(0), body);
    QCOMPARE(captures(mailbox, QStringLiteral("<span class=\"mail-from\">([^<]*)</span>")).value(0), userName(QStringLiteral("10003")));
    QVERIFY(mailbox.contains(QStringLiteral("<li class=\"mail unread\"")));
}

void TestDemoPortal::mailboxListsNewestFirstAndReads()
{
    const QString recipient = QStringLiteral("10006");
    const QString s = sessionOf(recipient);
    get(url(QStringLiteral("/email/index")), s.toLatin1());
    // The mailbox was opened just before, which marks everything read, so the count starts at 0.
    const QPair<int, int> before = countsOf(recipient);
    QCOMPARE(before.first, 0);
    const QString first = QStringLiteral("第一封 ") + newUuid();
    const QString second = QStringLiteral("第二封 ") + newUuid();
    QVERIFY(postMail(QStringLiteral("10002"), {"to=10006", "subject=" + first}, true).json().value(QStringLiteral("flag")).toBool());
    QVERIFY(postMail(QStringLiteral("10005"), {"to=10006", "subject=" + second}, true).json().value(QStringLiteral("flag")).toBool());
    // Two mails from different senders raise the count to 2.
    QCOMPARE(countsOf(recipient), qMakePair(2, before.second));

    const HttpResult opened = get(url(QStringLiteral("/email/index?JSESSIONID1=") + s));
    QVERIFY(opened.text().contains(QStringLiteral("您有 2 封未读邮件")));
    const QStringList subjects = captures(opened.text(), QStringLiteral("<span class=\"mail-subject\">([^<]*)</span>"));
    QVERIFY(subjects.size() >= 2);
    // Newest first: the second mail heads the list.
    QCOMPARE(subjects.mid(0, 2), (QStringList{second, first}));
    // Both new mails are marked unread, with their data-mail ids, on the page that shows them, and
    // showing them marks them read.
    QCOMPARE(captures(opened.text(), QStringLiteral("<li class=\"mail unread\" data-mail=\"(\\d+)\"")).size(), 2);
    QCOMPARE(countsOf(recipient), qMakePair(0, before.second));
    // Opened again, they are all read.
    const HttpResult again = get(url(QStringLiteral("/email/index")), s.toLatin1());
    QVERIFY(again.text().contains(QStringLiteral("没有未读邮件")));
    QCOMPARE(captures(again.text(), QStringLiteral("<span class=\"mail-subject\">([^<]*)</span>")), subjects);
    QVERIFY(!again.text().contains(QStringLiteral("mail unread")));
    // Someone else's mailbox does not show them.
    QVERIFY(!get(url(QStringLiteral("/email/index")), sessionOf(QStringLiteral("10004")).toLatin1()).text().contains(first));
}

// Rows for finishing a reminder: who posts, whether the session is in the form, the id (%OWN% for
// the newest reminder of 10001), how often it is posted, whether it ends up finished, and the text
// to show.
void TestDemoPortal::remindersCanBeFinished_data()
{
    QTest::addColumn<QString>("actor");
    QTest::addColumn<bool>("formSession");
    QTest::addColumn<QString>("id");          // %OWN%: zhangwei's newest reminder
    QTest::addColumn<int>("posts");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QString>("shows");
    QTest::newRow("own reminder") << "10001" << true << "%OWN%" << 1 << true << "已完成一条提醒";
    QTest::newRow("finished twice") << "10001" << true << "%OWN%" << 2 << true << "该提醒不存在或已完成";
    QTest::newRow("someone else's reminder") << "10002" << true << "%OWN%" << 1 << false << "该提醒不存在或已完成";
    QTest::newRow("session only as cookie") << "10001" << false << "%OWN%" << 1 << false << kExpired;
    // A number followed by SQL-like text is no reminder id.
    QTest::newRow("not a number") << "10001" << true << "%OWN% OR 1=1" << 1 << false << "该提醒不存在或已完成";
}

void TestDemoPortal::remindersCanBeFinished()
{
    QFETCH(QString, actor);
    QFETCH(bool, formSession);
    QFETCH(QString, id);
    QFETCH(int, posts);
    QFETCH(bool, finished);
    QFETCH(QString, shows);
    const QString owner = QStringLiteral("10001");
    const QString os = sessionOf(owner);
    // A tick first, so 10001 has at least one open reminder.
    QVERIFY(get(url(QStringLiteral("/demo/tick"))).json().value(QStringLiteral("flag")).toBool());
    auto pending = [this, &os] {
        return captures(get(url(QStringLiteral("/sms/index")), os.toLatin1()).text(),
                        QStringLiteral("name=\"id\" value=\"(\\d+)\""));
    };
    const QStringList listed = pending();
    QVERIFY(!listed.isEmpty());
    // The first listed id is taken as the newest.
    const QString own = listed.first();
    const QPair<int, int> ownerBefore = countsOf(owner);
    const QPair<int, int> actorBefore = countsOf(actor);
    QVERIFY(ownerBefore.second >= 1);

    const QString s = sessionOf(actor);
    QStringList form;
    if (formSession)
        form << QStringLiteral("JSESSIONID1=") + s;
    // %OWN% becomes the reminder id taken from the owner's list.
    form << QStringLiteral("id=") + QString(id).replace(QLatin1String("%OWN%"), own);
    HttpResult r;
    for (int i = 0; i < posts; ++i)
        r = post(url(QStringLiteral("/sms/index")), formBody(form), "application/x-www-form-urlencoded", s.toLatin1());
    QCOMPARE(r.status, 200);
    QVERIFY2(r.text().contains(shows), qPrintable(r.text()));

    // The owner's reminder count drops by one only when the reminder was finished; mail counts
    // never change.
    QCOMPARE(countsOf(owner), qMakePair(ownerBefore.first, ownerBefore.second - (finished ? 1 : 0)));
    QCOMPARE(pending().contains(own), !finished);
    if (actor != owner)
        QCOMPARE(countsOf(actor), actorBefore);
    // The answer is the actor's own list.
    if (!formSession)
        return;
    const QStringList answered = captures(r.text(), QStringLiteral("name=\"id\" value=\"(\\d+)\""));
    // The answer lists the caller's own open reminders, so it holds the id only when the owner
    // posted and the reminder stayed open.
    QCOMPARE(answered.contains(own), actor == owner && !finished);
    // The answer's summary states the caller's current reminder count.
    QVERIFY(r.text().contains(QStringLiteral("您有 %1 条待办事务提醒").arg(countsOf(actor).second)));
}

void TestDemoPortal::tickAddsRemindersAndMail()
{
    QHash<QString, QPair<int, int>> before;
    for (const QString &uid : kSeededUids)
        before.insert(uid, countsOf(uid));
    // With mail=1 a tick adds a reminder and a mail; without it, only a reminder.
    QVERIFY(get(url(QStringLiteral("/demo/tick?mail=1"))).json().value(QStringLiteral("flag")).toBool());
    QVERIFY(get(url(QStringLiteral("/demo/tick"))).json().value(QStringLiteral("flag")).toBool());
    for (const QString &uid : kSeededUids) {
        // Organisation 1001 only: two reminders and one mail each.
        const bool ticked = uid.startsWith(QLatin1Char('1'));
        // Users of organisation 1001, whose uids start with 1, gain one mail and two reminders;
        // 20001 is unchanged.
        QCOMPARE(countsOf(uid), qMakePair(before.value(uid).first + (ticked ? 1 : 0), before.value(uid).second + (ticked ? 2 : 0)));
    }
    const QString s = sessionOf(QStringLiteral("10004"));
    const QString reminders = get(url(QStringLiteral("/sms/index")), s.toLatin1()).text();
    // At least the two new reminders carry a title starting with 定时提醒.
    QVERIFY(captures(reminders, QStringLiteral("<span class=\"reminder-title\">(定时提醒[^<]*)</span>")).size() >= 2);
    const QString mailbox = get(url(QStringLiteral("/email/index")), s.toLatin1()).text();
    // The newest mail is the tick's notice, sent under the platform's name.
    QVERIFY(captures(mailbox, QStringLiteral("<span class=\"mail-subject\">([^<]*)</span>")).value(0).startsWith(QStringLiteral("定时通知")));
    QCOMPARE(captures(mailbox, QStringLiteral("<span class=\"mail-from\">([^<]*)</span>")).value(0), QStringLiteral("协同办公平台"));

}

void TestDemoPortal::countsTickOverTime()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Portal portal;
    // A portal of its own, with a fresh database and a tick every second.
    QVERIFY(portal.start(dir.filePath(QStringLiteral("tick.db")), {QStringLiteral("--counts-tick"), QStringLiteral("1")}));
    // Logs in anew on each call and returns the mail and reminder counts.
    auto counts = [&portal](const QString &user) {
        const QJsonObject o = get(portal.base() + QStringLiteral("/login?loginId=&username=") + user
                                  + QStringLiteral("&password=123456")).json();
        const QString s = o.value(QStringLiteral("msg")).toString();
        const QJsonObject data = get(portal.base() + QStringLiteral("/todoList/smsListCountByPC?JSESSIONID1=") + s)
                                     .json().value(QStringLiteral("data")).toObject();
        return qMakePair(data.value(QStringLiteral("emailCount")).toInt(-1), data.value(QStringLiteral("totalCount")).toInt(-1));
    };
    // Counts of a 1001 user and of 20001 at the start.
    const QPair<int, int> start = counts(QStringLiteral("lina"));
    const QPair<int, int> other = counts(QStringLiteral("sunli"));
    QVERIFY(start.first >= 0 && other.first >= 0);
    // A reminder each time, a mail every second time.
    QTRY_VERIFY_WITH_TIMEOUT(counts(QStringLiteral("lina")).second > start.second, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(counts(QStringLiteral("lina")).first > start.first, 10000);
    // By the time a mail has arrived, at least two ticks have run, so reminders rose by two or
    // more.
    QVERIFY(counts(QStringLiteral("lina")).second >= start.second + 2);
    // Organisation 1002 is left alone.
    QCOMPARE(counts(QStringLiteral("sunli")), other);
    QCOMPARE(portal.stop(), 0);
}

// --counts-tick values below 0, above 86400, or not a number.
void TestDemoPortal::countsTickOption_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("negative") << "-1";
    QTest::newRow("not a number") << "often";
    QTest::newRow("over a day") << "86401";
}

void TestDemoPortal::countsTickOption()
{
    QFETCH(QString, value);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Portal portal;
    // start fails because the program exits without announcing a port; its status is 1, and stderr
    // names the option.
    QVERIFY(!portal.start(dir.filePath(QStringLiteral("bad.db")), {QStringLiteral("--counts-tick"), value}));
    QCOMPARE(portal.exitCode(), 1);
    QVERIFY(portal.errors().contains("bad --counts-tick"));
}

void TestDemoPortal::seededHistory()
{
    // The seeded history of 10001: conversations with 10002 and 10005, and the seeded room.
    const QString s = session(QStringLiteral("zhangwei"));
    const QJsonArray list = imList(QStringLiteral("10001"), s).array();
    const QStringList keys = conversationKeys(list, QStringLiteral("10001"));
    QVERIFY(keys.contains(QStringLiteral("10002")));
    QVERIFY(keys.contains(QStringLiteral("10005")));
    const QString room = seededRoom(QStringLiteral("10001"), s);
    QVERIFY(room.endsWith(QLatin1Char('@') + kConference));
    QVERIFY(keys.contains(room));

    const QJsonArray records = wholeHistory(QStringLiteral("10001"), QStringLiteral("10002"));
    int files = 0;
    int pictures = 0;
    bool twoLines = false;
    double lastId = std::numeric_limits<double>::max();
    double lastTime = std::numeric_limits<double>::max();
    // Records come newest first: ids strictly falling, times never rising.
    for (const QJsonValue &v : records) {
        const QJsonObject rec = v.toObject();
        QVERIFY(rec.value(QStringLiteral("id")).toDouble() < lastId);
        QVERIFY(rec.value(QStringLiteral("time")).toDouble() <= lastTime);
        lastId = rec.value(QStringLiteral("id")).toDouble();
        lastTime = rec.value(QStringLiteral("time")).toDouble();
        const QString type = rec.value(QStringLiteral("type")).toString();
        const QJsonObject file = rec.value(QStringLiteral("file")).toObject();
        // At least one seeded text must contain a line break once shown.
        twoLines = twoLines || shownText(rec.value(QStringLiteral("content")).toString()).contains(QLatin1Char('\n'));
        if (type == QLatin1String("text"))
            continue;
        // Each file record's reference must fetch the bytes, and the size text must fit them
        // within rounding.
        const HttpResult fetched = get(url(QStringLiteral("/xs?") + file.value(QStringLiteral("file_url")).toString()),
                                       QByteArray(), QUrl::TolerantMode);
        QCOMPARE(fetched.status, 200);
        const double size = parsedSize(file.value(QStringLiteral("file_size")).toString());
        QVERIFY(size <= fetched.body.size() && size >= fetched.body.size() * 0.99 - 1);
        // The seeded picture decodes with the recorded width and height, which ensureSeedFiles
        // keeps in line with the file.
        if (type == QLatin1String("img")) {
            ++pictures;
            const QImage image = QImage::fromData(fetched.body);
            QVERIFY(!image.isNull());
            QCOMPARE(image.width(), file.value(QStringLiteral("file_width")).toInt());
            QCOMPARE(image.height(), file.value(QStringLiteral("file_height")).toInt());
        } else if (type == QLatin1String("file")) {
            ++files;
            QVERIFY(!fetched.body.isEmpty());
        }
    }
    // Exactly one file and one picture in this conversation, the two seed files.
    QCOMPARE(files, 1);
    QCOMPARE(pictures, 1);
    QVERIFY(twoLines);
}

void TestDemoPortal::dataSurvivesRestart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A database of its own, used by two portals one after the other.
    const QString db = dir.filePath(QStringLiteral("restart.db"));
    const QString uuid = newUuid();
    QString session;
    {
        Portal first;
        QVERIFY(first.start(db));
        const QString base = first.base();
        // The counts of 10002 are set and a session is opened before the restart.
        QVERIFY(get(base + QStringLiteral("/demo/setCounts?uid=10002&emailCount=9&totalCount=4"))
                    .json().value(QStringLiteral("flag")).toBool());
        const QJsonObject o = get(base + QStringLiteral("/login?loginId=&username=lina&password=123456")).json();
        session = o.value(QStringLiteral("msg")).toString();
        QVERIFY(!session.isEmpty());
        // A message stored with bare uids, no session and an empty form body.
        const HttpResult stored = post(base + QStringLiteral("/im/putMessage?flag=1&from_uid=10002&to_uid=10004&content=")
                                           + enc(QStringLiteral("重启后还在")) + QStringLiteral("&type=text&uuid=") + uuid
                                           + QStringLiteral("&msg_type=0&charset=utf-8"),
                                       QByteArray(), kFormType);
        QVERIFY(stored.text().contains(QStringLiteral("ok")));
        // The first portal must end normally before the second opens the same file.
        QCOMPARE(first.stop(), 0);
    }
    Portal second;
    QVERIFY(second.start(db));
    // Here of_from and of_to are bare uids.
    const QJsonArray page = get(second.base() + QStringLiteral("/im/showMessageList?of_from=10004&of_to=10002&pagenum=1&msg_type=0")).array();
    QVERIFY(!page.isEmpty());
    QCOMPARE(page.first().toObject().value(QStringLiteral("uuid")).toString(), uuid);
    QCOMPARE(page.first().toObject().value(QStringLiteral("content")).toString(), QStringLiteral("重启后还在"));
    // The session from before the restart must still work, and the counts set then must be kept.
    const QJsonObject data = get(second.base() + QStringLiteral("/todoList/smsListCountByPC?JSESSIONID1=") + session)
                                 .json().value(QStringLiteral("data")).toObject();
    QCOMPARE(data.value(QStringLiteral("emailCount")).toInt(-1), 9);
    QCOMPARE(data.value(QStringLiteral("totalCount")).toInt(-1), 4);
    QCOMPARE(second.stop(), 0);
    // No seeding notice, since the database already existed.
    QVERIFY(!second.errors().contains("seeded"));
}

// A main without a GUI application; the QCoreApplication it creates is what the network manager
// and the local event loops in finish() need.
QTEST_GUILESS_MAIN(TestDemoPortal)
#include "tst_demoportal.moc"
