// Checks the demo portal through its HTTP interface: the real program is
// started on a free port with a fresh database and spoken to as the client
// speaks to it.

#include <QEventLoop>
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
#include <QtTest>

#include <memory>

namespace {

struct HttpResult
{
    int status = 0;
    QByteArray body;
    QByteArray setCookie;
    QByteArray contentType;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString text() const { return QString::fromUtf8(body); }
};

// One running portal process.
class Portal
{
public:
    bool start(const QString &dbPath, const QStringList &extra = {})
    {
        m_process.setProgram(QStringLiteral(DEMO_PORTAL_BIN));
        m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                           QStringLiteral("--db"), dbPath} + extra);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return false;
        }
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
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    ~Portal()
    {
        if (m_process.state() != QProcess::NotRunning)
            stop();
    }

    QString line() const { return m_line; }
    QString base() const { return m_base; }
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
    QString m_line;
    QString m_base;
};

HttpResult get(const QString &url, const QByteArray &sessionCookie = QByteArray())
{
    static QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(url, QUrl::StrictMode));
    // Cookies only where a test puts them.
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!sessionCookie.isEmpty())
        req.setRawHeader("Cookie", "JSESSIONID1=" + sessionCookie);
    QNetworkReply *reply = nam.get(req);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);   // only guards against a hang
    loop.exec();
    HttpResult r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.setCookie = reply->rawHeader("Set-Cookie");
    r.contentType = reply->rawHeader("Content-Type");
    reply->deleteLater();
    return r;
}

QString enc(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

const QString kExpired = QStringLiteral("认证信息已过期，请重新登录");

} // namespace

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
    void countsFollowSessionAndExpire();
    void logoutEndsOnlyThatSession();
    void userDetailsNeedSession();
    void avatarsAndUnsafeNames_data();
    void avatarsAndUnsafeNames();
    void applicationPageReportsSessionUser();
    void renewalPageSignsInAgain();
    void dataSurvivesRestart();

private:
    QString login(const QString &user, const QString &password, const QString &org = QStringLiteral("1001"));
    QString url(const QString &pathAndQuery) const { return m_portal->base() + pathAndQuery; }

    QTemporaryDir m_dir;
    std::unique_ptr<Portal> m_portal;
    QStringList m_sessions;   // every session handed out, to check the log
};

void TestDemoPortal::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_portal = std::make_unique<Portal>();
    QVERIFY2(m_portal->start(m_dir.filePath(QStringLiteral("portal.db")),
                             {QStringLiteral("--xmpp-host"), QStringLiteral("im.example.test"),
                              QStringLiteral("--xmpp-port"), QStringLiteral("5999"),
                              QStringLiteral("--client-version"), QStringLiteral("2019.01.02.3")}),
             qPrintable(m_portal->line()));
}

void TestDemoPortal::cleanupTestCase()
{
    if (!m_portal)
        return;
    // SIGTERM ends the server normally.
    QCOMPARE(m_portal->stop(), 0);
    const QByteArray log = m_portal->errors();
    QVERIFY(log.contains("GET /login"));
    // Passwords and session ids never reach the log.
    QVERIFY(!log.contains("123456"));
    QVERIFY(!log.contains("Pa&ss"));
    QVERIFY(!m_sessions.isEmpty());
    for (const QString &s : qAsConst(m_sessions))
        QVERIFY2(!log.contains(s.toLatin1()), qPrintable(s));
}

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

void TestDemoPortal::announcesItsPort()
{
    QVERIFY(m_portal->line().startsWith(QStringLiteral("demo-portal listening on 127.0.0.1:")));
    QVERIFY(!m_portal->line().endsWith(QStringLiteral(":0")));
}

void TestDemoPortal::loginReplyCarriesUserAndImServer()
{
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
    QCOMPARE(u.value(QStringLiteral("gimHost")).toString(), QStringLiteral("im.example.test"));
    QCOMPARE(u.value(QStringLiteral("gimPort")).toString(), QStringLiteral("5999"));

    // An empty organisation is allowed, and every login gets its own session.
    const QString other = login(QStringLiteral("lina"), QStringLiteral("123456"), QString());
    QVERIFY(!other.isEmpty());
    QVERIFY(other != session);
}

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
    const HttpResult r = get(url(QStringLiteral("/login?loginId=") + org + QStringLiteral("&userAgent=pc&username=")
                                 + user + QStringLiteral("&password=") + enc(password)
                                 + QStringLiteral("&clientType=pc")));
    QCOMPARE(r.status, 200);
    const QJsonObject o = r.json();
    QCOMPARE(o.value(QStringLiteral("flag")).toBool(true), false);
    QVERIFY(o.value(QStringLiteral("code")).toInt() != 0);
    QCOMPARE(o.value(QStringLiteral("msg")).toString(), QStringLiteral("用户名或密码错误"));
    QVERIFY(r.setCookie.isEmpty());
}

void TestDemoPortal::passwordWithQuerySeparators()
{
    QVERIFY(!login(QStringLiteral("zhaolei"), QStringLiteral("Pa&ss#w+rd=1")).isEmpty());
    // "+" stands for a blank in a query; only the encoded form is the plus sign.
    const HttpResult r = get(url(QStringLiteral(
        "/login?loginId=1001&userAgent=pc&username=zhaolei&password=Pa%26ss%23w+rd%3D1&clientType=pc")));
    QCOMPARE(r.json().value(QStringLiteral("flag")).toBool(true), false);
}

void TestDemoPortal::organisationsAndVersion()
{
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

    const QJsonObject app = get(url(QStringLiteral("/sys/getAPPMessage"))).json()
                                .value(QStringLiteral("object")).toObject();
    QCOMPARE(app.value(QStringLiteral("softVersionPCNO")).toString(), QStringLiteral("2019.01.02.3"));
    const QString path = app.value(QStringLiteral("pcfilePath")).toString();
    QVERIFY(path.startsWith(QLatin1Char('/')));
    QVERIFY(path.contains(QStringLiteral("2019.01.02.3")));
}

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

    QVERIFY(get(url(QStringLiteral("/demo/setCounts?uid=10005&emailCount=7&totalCount=0")))
                .json().value(QStringLiteral("flag")).toBool());
    data = counts(a).json().value(QStringLiteral("data")).toObject();
    QCOMPARE(data.value(QStringLiteral("emailCount")).toInt(-1), 7);
    QVERIFY(data.value(QStringLiteral("totalCount")).isDouble());
    QCOMPARE(data.value(QStringLiteral("totalCount")).toInt(-1), 0);

    // The session in the cookie counts as well.
    QVERIFY(get(url(QStringLiteral("/todoList/smsListCountByPC?userId=5")), a.toLatin1())
                .json().contains(QStringLiteral("data")));

    QVERIFY(!counts(QStringLiteral("0123456789ABCDEF0123456789ABCDEF")).text().isEmpty());
    QVERIFY(counts(QStringLiteral("0123456789ABCDEF0123456789ABCDEF")).text().contains(kExpired));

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
    const QString a = login(QStringLiteral("wangfang"), QStringLiteral("123456"));
    const QString b = login(QStringLiteral("wangfang"), QStringLiteral("123456"));
    const QString logout = QStringLiteral("/logOut?name=pemdo&userAgent=pc");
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

    const QJsonObject viaQuery = get(url(QStringLiteral("/user/findUserByuid?uid=10001&companyId=") + s
                                         + QStringLiteral("&JSESSIONID1=") + s)).json();
    QCOMPARE(viaQuery.value(QStringLiteral("object")).toObject().value(QStringLiteral("userName")).toString(),
             QStringLiteral("张伟"));

    const HttpResult none = get(url(path));
    QVERIFY(none.text().contains(kExpired));
    QVERIFY(!none.json().value(QStringLiteral("object")).isObject());

    const QJsonObject unknown = get(url(QStringLiteral("/user/findUserByuid?uid=424242")), s.toLatin1()).json();
    QCOMPARE(unknown.value(QStringLiteral("flag")).toBool(true), false);
}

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
        QVERIFY(r.body.startsWith("\x89PNG\r\n\x1a\n"));
    } else {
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
    QVERIFY(html.contains(QStringLiteral("<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script>")));
    QVERIFY(html.contains(QStringLiteral("qt.webChannelTransport")));
    QVERIFY(html.contains(QStringLiteral("ch.objects[\"interface\"]")));
    QVERIFY(html.contains(QStringLiteral("var signedInUid = \"10004\";")));
    QVERIFY(html.contains(QStringLiteral("\"userId\")")));
    QVERIFY(html.contains(QStringLiteral("刘洋")));
    QVERIFY(!html.contains(QStringLiteral("张伟")));
    QVERIFY(!html.contains(QStringLiteral("pw-marker")));
    QVERIFY(html.contains(QStringLiteral("邮件")) && html.contains(QStringLiteral("事务提醒")));
    QVERIFY(r.setCookie.contains("JSESSIONID1=" + s.toLatin1()));

    const HttpResult expired = get(url(QStringLiteral("/tovrin/main?company=1001&USERNAME=liuyang&PASSWORD=123456&JSESSIONID1=nosuchsession")));
    QVERIFY(expired.text().contains(kExpired));
    QVERIFY(!expired.text().contains(QStringLiteral("zuv_sms")));
    QVERIFY(!expired.text().contains(QStringLiteral("123456")));
}

void TestDemoPortal::renewalPageSignsInAgain()
{
    const HttpResult r = get(url(QStringLiteral("/tovrin/login?company=1001&USERNAME=zhaolei&PASSWORD=")
                                 + enc(QStringLiteral("Pa&ss#w+rd=1"))));
    QCOMPARE(r.status, 200);
    QVERIFY(r.text().contains(QStringLiteral("var signedInUid = \"10006\";")));
    QVERIFY(!r.text().contains(QStringLiteral("Pa&amp;ss")));
    const QRegularExpression cookieRe(QStringLiteral("JSESSIONID1=([0-9A-Fa-f]+)"));
    const auto m = cookieRe.match(QString::fromLatin1(r.setCookie));
    QVERIFY(m.hasMatch());
    QVERIFY(get(url(QStringLiteral("/todoList/smsListCountByPC?JSESSIONID1=") + m.captured(1)))
                .json().contains(QStringLiteral("data")));

    const HttpResult bad = get(url(QStringLiteral("/tovrin/login?company=1001&USERNAME=zhaolei&PASSWORD=wrong")));
    QVERIFY(bad.setCookie.isEmpty());
    QVERIFY(!bad.text().contains(QStringLiteral("zuv_sms")));
}

void TestDemoPortal::dataSurvivesRestart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("restart.db"));
    QString session;
    {
        Portal first;
        QVERIFY(first.start(db));
        const QString base = first.base();
        QVERIFY(get(base + QStringLiteral("/demo/setCounts?uid=10002&emailCount=9&totalCount=4"))
                    .json().value(QStringLiteral("flag")).toBool());
        const QJsonObject o = get(base + QStringLiteral("/login?loginId=&username=lina&password=123456")).json();
        session = o.value(QStringLiteral("msg")).toString();
        QVERIFY(!session.isEmpty());
        QCOMPARE(first.stop(), 0);
    }
    Portal second;
    QVERIFY(second.start(db));
    const QJsonObject data = get(second.base() + QStringLiteral("/todoList/smsListCountByPC?JSESSIONID1=") + session)
                                 .json().value(QStringLiteral("data")).toObject();
    QCOMPARE(data.value(QStringLiteral("emailCount")).toInt(-1), 9);
    QCOMPARE(data.value(QStringLiteral("totalCount")).toInt(-1), 4);
    QCOMPARE(second.stop(), 0);
    QVERIFY(!second.errors().contains("seeded"));
}

QTEST_GUILESS_MAIN(TestDemoPortal)
#include "tst_demoportal.moc"
