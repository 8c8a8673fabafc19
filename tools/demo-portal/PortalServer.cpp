/*
 * Serves the portal's JSON interface, its pages and its files over HTTP on 127.0.0.1. The
 * constructor configures the httplib server and its two error paths, then installRoutes binds each
 * path to a member handler. bind must succeed before listen, which blocks while serving, and stop
 * ends it. Handlers find their user through sessionUser, which tries session ids from the query,
 * the cookie, companyId or a bare query in the order each route asks for. The /demo routes change
 * database state and the announced client version for tests, and they answer only loopback
 * callers. The announced version and file name are shared between appMessage and setVersion under
 * m_versionMutex.
 */
#include "PortalServer.h"

#include "PageParts.h"
#include "PortalApps.h"
#include "PortalHttp.h"
#include "PortalPages.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/socket.h>

using httplib::Request;
using httplib::Response;

using namespace PortalHttp;

namespace {

// Every tile link adds lang=zh_CN to the module path.
QString appHref(const PortalApp &app)
{
    return QString::fromUtf8(app.path) + QStringLiteral("?lang=zh_CN");
}

QString launcherTiles(const NoticeCounts &counts)
{
    using PortalPages::htmlEscape;
    QString html;
    for (const PortalApp &app : kPortalApps) {
        const QString kind = QString::fromUtf8(app.kind);
        int badge = 0;
        if (kind == QLatin1String("email"))
            badge = counts.email;
        else if (kind == QLatin1String("todo"))
            badge = counts.todo;
        // %3 appears twice, so the escaped title fills both data-title and the label. Every text
        // part is escaped, and the badge markup is built from an integer only.
        html += QStringLiteral("    <a class=\"app\" href=\"%1\" data-app=\"%2\" data-title=\"%3\">"
                               "<span class=\"icon\" style=\"background:%4\">%5</span>"
                               "<span class=\"label\">%3</span>%6</a>\n")
                    .arg(htmlEscape(appHref(app)), htmlEscape(QString::fromUtf8(app.path)),
                         htmlEscape(QString::fromUtf8(app.title)),
                         htmlEscape(QString::fromUtf8(app.colour)),
                         htmlEscape(QString::fromUtf8(app.glyph)),
                         badge > 0 ? QStringLiteral("<span class=\"badge\">%1</span>").arg(badge)
                                   : QString());
    }
    return html;
}

// A version as --client-version takes it: text without separators or
// control characters, at most 64 characters.
bool isClientVersionText(const QString &version)
{
    // Separators and control characters are refused because the version becomes part of the
    // default download file name that setVersion builds.
    if (version.isEmpty() || version.size() > 64)
        return false;
    for (const QChar c : version) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// A stand-in for a client package: a line naming it, then bytes that differ
// from version to version (the same for the same version), 192 KiB in all.
bool writeDemoPackage(const QString &path, const QString &version)
{
    constexpr int kSize = 192 * 1024;
    // The package starts with a readable line that includes the version.
    QByteArray bytes = "demo client package " + version.toUtf8() + "\n";
    // The bytes come from a xorshift32 generator seeded from qHash of the version. The OR with 1
    // keeps the seed nonzero, since a zero state would only ever produce zeros.
    quint32 x = qHash(version) | 1u;
    while (bytes.size() < kSize) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the low byte of each state is appended, one byte per round, until the buffer
        // reaches kSize bytes.
        bytes.append(char(x & 0xff));
    }
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
    // leaves no partial package under the announced name.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

PortalServer::PortalServer(const PortalConfig &config, PortalDb &db)
    : m_config(config), m_db(db), m_announcedVersion(config.clientVersion), m_announcedFile(config.installerName())
{
    // Reads and writes that stall for 15 seconds end the connection.
    m_http.set_read_timeout(15, 0);
    m_http.set_write_timeout(15, 0);
    // One request per connection: an idle kept-alive connection would hold
    // a worker, and with it a stop on SIGTERM, for the whole keep-alive time.
    m_http.set_keep_alive_max_count(1);
    m_http.set_tcp_nodelay(true);
    // Uploads are streamed to disk; the limit is the largest file plus room
    // for the form around it.
    m_http.set_payload_max_length(size_t(m_config.maxUploadBytes) + 64 * 1024);
    // logRequest sees each request together with its final response.
    m_http.set_logger(logRequest);
    // The library's default also sets SO_REUSEPORT, which would let a second
    // portal share a port that is in use; allow only quick rebinding.
    m_http.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // An exception that escapes a handler is logged to stderr with its message, or "unknown" for a
    // non-standard exception. The client then gets the usual envelope with status 500 instead of a
    // bare error.
    m_http.set_exception_handler([](const Request &, Response &res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            // Rethrowing is how the exception_ptr is turned back into something whose what() can
            // be read.
            if (ep)
                std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "demo-portal: handler failed: %s\n", what.c_str());
        sendJson(res, envelope(false, QStringLiteral("服务器内部错误"), CodeServerError), 500);
    });
    m_http.set_error_handler(httplib::Server::HandlerWithResponse([](const Request &, Response &res) {
        // A handler that already wrote a body, such as the 403 envelope of the /demo routes, keeps
        // it. Only bare error statuses, for example the 404 of an unknown path, get an envelope
        // whose code equals the HTTP status.
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        const int status = res.status;
        sendJson(res, envelope(false, status == 404 ? QStringLiteral("接口不存在")
                                                    : QStringLiteral("请求错误"),
                               status),
                 status);
        return httplib::Server::HandlerResponse::Handled;
    }));
    // Routes are installed after all server options are set.
    installRoutes();
}

int PortalServer::bind()
{
    // With port 0 the system picks a free port, and bind_to_any_port returns that port, or -1 on
    // failure. Callers therefore always learn the port in use.
    if (m_config.port == 0)
        return m_http.bind_to_any_port("127.0.0.1");
    return m_http.bind_to_port("127.0.0.1", m_config.port) ? m_config.port : -1;
}

// Only valid after a successful bind; the call returns when the server stops.
bool PortalServer::listen() { return m_http.listen_after_bind(); }

void PortalServer::stop() { m_http.stop(); }

void PortalServer::installRoutes()
{
    // Wraps a member function pointer in a handler bound to this server, so most routes can be
    // listed by handler name.
    auto route = [this](void (PortalServer::*fn)(const Request &, Response &)) {
        return [this, fn](const Request &req, Response &res) { (this->*fn)(req, res); };
    };

    // JSON interface of the client.
    m_http.Get("/login", route(&PortalServer::login));
    m_http.Get("/logOut", route(&PortalServer::logOut));
    m_http.Get("/getCompanyAll", route(&PortalServer::companyAll));
    m_http.Get("/sys/getAPPMessage", route(&PortalServer::appMessage));
    m_http.Get("/todoList/smsListCountByPC", route(&PortalServer::noticeCounts));
    m_http.Get("/user/findUserByuid", route(&PortalServer::findUserByUid));
    m_http.Get("/user/editUserSign", route(&PortalServer::editUserSign));

    // Messages: store (text in the query, files as multipart form), history,
    // the conversation list and room maintenance.
    m_http.Post("/im/putMessage",
                [this](const Request &req, Response &res, const httplib::ContentReader &reader) {
                    // POST routes receive the ContentReader, so the handler decides how the body
                    // is read; uploads can be written out piece by piece instead of being held
                    // whole.
                    putMessage(req, res, reader);
                });
    m_http.Get("/im/showMessageList", route(&PortalServer::showMessageList));
    m_http.Get("/im/getImList", route(&PortalServer::imList));
    m_http.Get("/im/insertRoom", route(&PortalServer::insertRoom));
    m_http.Get("/im/updateRoomName", route(&PortalServer::updateRoomName));
    m_http.Get("/im/getOutPerson", route(&PortalServer::removeRoomMember));

    // Files.
    m_http.Get("/xs", route(&PortalServer::fetchStoredFile));
    // These routes use a regex; the captured file name arrives in req.matches[1] and is checked by
    // sendFileFrom.
    m_http.Get(R"(/img/group/(.+))", route(&PortalServer::groupPicture));
    m_http.Get(R"(/img/user/(.+))", route(&PortalServer::avatar));
    m_http.Get(R"(/download/(.+))", route(&PortalServer::download));
    m_http.Get("/static/portal.css", [](const Request &, Response &res) {
        // A missing stylesheet resource gives an empty body with status 200.
        const QByteArray css = PortalPages::resource(QStringLiteral("portal.css"));
        res.set_content(css.constData(), size_t(css.size()), "text/css;charset=UTF-8");
    });

    // Pages. /tovrin/main is the client's application page after the web
    // login; /tovrin/login signs in again with credentials (session renewal);
    // /main is the navigation page opened in the system browser.
    m_http.Get("/tovrin/main", [this](const Request &req, Response &res) {
        applicationPage(req, res, true);
    });
    m_http.Get("/tovrin/login", route(&PortalServer::loginPage));
    m_http.Get("/main", [this](const Request &req, Response &res) {
        applicationPage(req, res, false);
    });
    // Contact pages of the main panel ("/tovrin/zz?<session id>"), the
    // search overlay and the message history pages.
    m_http.Get("/tovrin/zz", [this](const Request &req, Response &res) { contactPage(req, res, false); });
    m_http.Get("/tovrin/getFriendList", [this](const Request &req, Response &res) {
        contactPage(req, res, true);
    });
    m_http.Get("/tovrin/addFriends", route(&PortalServer::addFriendsPage));
    m_http.Post("/tovrin/addFriends",
                [this](const Request &req, Response &res, const httplib::ContentReader &reader) {
                    addFriend(req, res, reader);
                });
    m_http.Get("/tovrin/searchBox", route(&PortalServer::searchPage));
    m_http.Get("/tovrin/chatRecord", route(&PortalServer::chatRecordPage));
    // Both history paths share one handler.
    m_http.Get("/tovrin/groupChatLog", route(&PortalServer::chatRecordPage));
    m_http.Get("/tovrin/webChatRecord", route(&PortalServer::allRecordsPage));
    // Rooms: the group window's member list and add-members page, and the
    // room administration page; their forms post back to the same paths.
    m_http.Get("/tovrin/groupChat", route(&PortalServer::roomMembersPage));
    m_http.Get("/tovrin/newGroupChat", route(&PortalServer::addMembersPage));
    m_http.Post("/tovrin/newGroupChat",
                [this](const Request &req, Response &res, const httplib::ContentReader &reader) {
                    addMembers(req, res, reader);
                });
    m_http.Get("/tovrin/managegroupchat", route(&PortalServer::manageRoomsPage));
    m_http.Post("/tovrin/managegroupchat",
                [this](const Request &req, Response &res, const httplib::ContentReader &reader) {
                    manageRooms(req, res, reader);
                });
    // The mail module lists the user's mails; the reminders module lists
    // reminders, each with a form (posted to the same path) that finishes it.
    for (const PortalApp &app : kPortalApps) {
        const QString title = QString::fromUtf8(app.title);
        const QString kind = QString::fromUtf8(app.kind);
        if (kind == QLatin1String("email")) {
            m_http.Get(app.path, [this, title](const Request &req, Response &res) { mailboxPage(req, res, title); });
        } else if (kind == QLatin1String("todo")) {
            m_http.Get(app.path, [this, title](const Request &req, Response &res) { remindersPage(req, res, title); });
            m_http.Post(app.path, [this, title](const Request &req, Response &res,
                                                const httplib::ContentReader &reader) {
                finishReminder(req, res, reader, title);
            });
        } else {
            m_http.Get(app.path, [this, title](const Request &req, Response &res) { modulePage(req, res, title); });
        }
    }
    // A user's details, opened in child windows of the client; the form that
    // writes a mail and the address it posts to.
    m_http.Get("/sys/userDetails", route(&PortalServer::userDetailsPage));
    m_http.Get("/email/addbox", route(&PortalServer::mailFormPage));
    m_http.Post("/email/addbox",
                [this](const Request &req, Response &res, const httplib::ContentReader &reader) {
                    sendMail(req, res, reader);
                });

    // Steering for tests and demonstrations; answered on loopback only.
    //   GET /demo/expireSessions[?uid=U][&sessionId=S]
    //       expires the sessions of one user, one session, or all of them;
    //       object.expired = how many were live.
    //   GET /demo/setCounts?uid=U&emailCount=N&totalCount=M
    //       sets the counts that /todoList/smsListCountByPC reports for U.
    //   GET /demo/setPassword?username=L&password=P
    //       gives the user with login name L the password P.
    //   GET /demo/tick[?mail=1]
    //       one round of the counts tick now: a reminder (and with mail=1
    //       a mail) for each user of the tick's organisation.
    //   GET /demo/setVersion?version=V[&file=NAME]
    //       /sys/getAPPMessage announces client V with /download/NAME
    //       (default quavel-zuv_V_amd64.deb), which is generated when missing.
    m_http.Get("/demo/expireSessions", route(&PortalServer::expireSessions));
    m_http.Get("/demo/setCounts", route(&PortalServer::setCounts));
    m_http.Get("/demo/setPassword", route(&PortalServer::setPassword));
    m_http.Get("/demo/tick", route(&PortalServer::tickCounts));
    m_http.Get("/demo/setVersion", route(&PortalServer::setVersion));
}

std::optional<UserRecord> PortalServer::sessionUser(const Request &req,
                                                    const std::vector<SessionSource> &sources,
                                                    QString *sessionId)
{
    // Sources are tried in the caller's order. An id that is absent or names no live session moves
    // on to the next source, so a stale cookie does not hide a valid query id. The first live
    // session wins, and only then is sessionId written.
    for (const SessionSource source : sources) {
        QString id;
        switch (source) {
        case SessionSource::QueryId: id = param(req, kSessionCookie); break;
        case SessionSource::Cookie: id = cookieValue(req, kSessionCookie); break;
        case SessionSource::CompanyId: id = param(req, "companyId"); break;
        case SessionSource::BareQuery: id = bareQuerySession(req); break;
        }
        if (id.isEmpty())
            continue;
        if (auto user = m_db.sessionUser(id, m_config.sessionLifetimeSecs)) {
            if (sessionId)
                *sessionId = id;
            return user;
        }
    }
    return std::nullopt;
}

// GET /login?loginId=<organisation, may be empty>&userAgent=..&username=..
//            &password=..&clientVersion=..&clientType=pc
void PortalServer::login(const Request &req, Response &res)
{
    // Both fields must be non-empty; loginId may be empty and is passed on trimmed.
    const QString userName = param(req, "username");
    const QString password = param(req, "password");
    const QString orgOid = param(req, "loginId").trimmed();
    if (userName.isEmpty() || password.isEmpty()) {
        sendJson(res, envelope(false, QStringLiteral("用户名或密码不能为空"), CodeMissingParameter));
        return;
    }
    UserRecord user;
    // Every result other than Ok gets the same message and code.
    if (m_db.authenticate(userName, password, orgOid, &user) != AuthResult::Ok) {
        sendJson(res, envelope(false, QStringLiteral("用户名或密码错误"), CodeBadCredentials));
        return;
    }
    // An empty id means no session was created, and the login fails with a server error.
    const QString sessionId = m_db.createSession(user.id, m_config.sessionLifetimeSecs);
    if (sessionId.isEmpty()) {
        sendJson(res, envelope(false, QStringLiteral("服务器内部错误"), CodeServerError));
        return;
    }
    // A missing organisation leaves companyName and para.paraValue empty but does not stop the
    // login.
    const auto org = m_db.organisation(user.orgOid);

    QJsonObject para;
    para.insert(QStringLiteral("paraValue"), org ? org->title : QString());
    QJsonObject object;
    object.insert(QStringLiteral("uid"), user.uid);
    object.insert(QStringLiteral("userId"), user.id);
    object.insert(QStringLiteral("userName"), user.displayName);
    object.insert(QStringLiteral("loginName"), user.loginName);
    object.insert(QStringLiteral("companyId"), user.orgOid);
    object.insert(QStringLiteral("companyName"), org ? org->name : QString());
    object.insert(QStringLiteral("para"), para);
    object.insert(QStringLiteral("sex"), user.sex);
    object.insert(QStringLiteral("isFriends"), user.isFriends);
    object.insert(QStringLiteral("avatar"), user.avatar);
    object.insert(QStringLiteral("myStatus"), user.signature);
    object.insert(QStringLiteral("userPrivName"), user.privName);
    object.insert(QStringLiteral("deptName"), user.deptName);
    object.insert(QStringLiteral("mobilNo"), user.mobile);
    // The chat server address comes from the configuration, not from the user record.
    object.insert(QStringLiteral("gimHost"), m_config.xmppHost);
    object.insert(QStringLiteral("gimPort"), m_config.xmppPort);

    // The new session id goes out twice: as the cookie and as the envelope's message text.
    setSessionCookie(res, sessionId);
    sendJson(res, envelope(true, sessionId, CodeOk, object));
}

// GET /logOut?name=pemdo&userAgent=pc with the session cookie.
void PortalServer::logOut(const Request &req, Response &res)
{
    // The configured delay, in milliseconds, comes before any session is looked up.
    if (m_config.logoutDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_config.logoutDelayMs));
    // The cookie is tried first, then the query parameter; the first id whose session endSession
    // ends decides the answer.
    for (const QString &id : {cookieValue(req, kSessionCookie), param(req, kSessionCookie)}) {
        if (id.isEmpty())
            continue;
        // The user is looked up before endSession, since the ended session no longer resolves. The
        // user is only used for the log line.
        const auto user = m_db.sessionUser(id, m_config.sessionLifetimeSecs);
        if (m_db.endSession(id)) {
            // Tests read this line to know that a client logged out.
            std::fprintf(stderr, "demo-portal: logout ended a session of %s\n",
                         user ? user->loginName.toUtf8().constData() : "?");
            // Max-Age=0 makes the browser drop the cookie.
            res.set_header("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Max-Age=0");
            sendJson(res, envelope(true, QStringLiteral("退出成功"), CodeOk));
            return;
        }
    }
    // Reached when both ids are empty or neither ended a session.
    sendJson(res, envelope(false, QStringLiteral("未登录或会话已失效"), CodeSessionExpired));
}

// GET /getCompanyAll: the organisations, as "obj" [{"name", "oid"}].
void PortalServer::companyAll(const Request &, Response &res)
{
    QJsonArray list;
    for (const Organisation &org : m_db.organisations()) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), org.name);
        o.insert(QStringLiteral("oid"), org.oid);
        list.append(o);
    }
    // The organisation list goes under "obj" beside the envelope fields, not in the envelope's
    // object.
    QJsonObject body = envelope(true, QString(), CodeOk);
    body.insert(QStringLiteral("obj"), list);
    sendJson(res, body);
}

// GET /sys/getAPPMessage: the newest desktop client and where to fetch it.
void PortalServer::appMessage(const Request &, Response &res)
{
    QJsonObject object;
    {
        // The version and file name are read under the lock, so they always form a pair that
        // setVersion set together.
        const std::lock_guard<std::mutex> lock(m_versionMutex);
        object.insert(QStringLiteral("softVersionPCNO"), m_announcedVersion);
        object.insert(QStringLiteral("pcfilePath"), QStringLiteral("/download/") + m_announcedFile);
    }
    sendJson(res, envelope(true, QStringLiteral("获取成功"), CodeOk, object));
}

// GET /todoList/smsListCountByPC?userId=..&companyId=<session>&JSESSIONID1=<session>
// The client passes the session id both as JSESSIONID1 and as companyId.
void PortalServer::noticeCounts(const Request &req, Response &res)
{
    // companyId is the last resort, since the client repeats the session id there.
    const auto user = sessionUser(req, {SessionSource::QueryId, SessionSource::Cookie,
                                        SessionSource::CompanyId});
    if (!user) {
        sendJson(res, envelope(false, sessionExpiredText(), CodeSessionExpired));
        return;
    }
    const NoticeCounts counts = m_db.noticeCounts(user->id);
    QJsonObject data;
    data.insert(QStringLiteral("emailCount"), counts.email);
    data.insert(QStringLiteral("totalCount"), counts.todo);
    QJsonObject body = envelope(true, QString(), CodeOk, data);
    // The same counts go out twice: as the envelope's object and again under "data".
    body.insert(QStringLiteral("data"), data);
    sendJson(res, body);
}

// GET /user/findUserByuid?uid=..[&msg_type=..][&companyId=..][&JSESSIONID1=..]
// msg_type only tells where the client wants the details for (conversation
// list, group window); the answer is the same.
void PortalServer::findUserByUid(const Request &req, Response &res)
{
    // The caller only needs some live session; the details returned belong to the user named by
    // uid.
    if (!sessionUser(req, {SessionSource::Cookie, SessionSource::QueryId, SessionSource::CompanyId})) {
        sendJson(res, envelope(false, sessionExpiredText(), CodeSessionExpired));
        return;
    }
    const auto user = m_db.userByUid(param(req, "uid").trimmed());
    if (!user) {
        sendJson(res, envelope(false, QStringLiteral("用户不存在"), CodeNotFound));
        return;
    }
    QJsonObject object;
    object.insert(QStringLiteral("uid"), user->uid);
    object.insert(QStringLiteral("userId"), user->id);
    object.insert(QStringLiteral("userName"), user->displayName);
    object.insert(QStringLiteral("userPrivName"), user->privName);
    object.insert(QStringLiteral("deptName"), user->deptName);
    object.insert(QStringLiteral("sex"), user->sex);
    object.insert(QStringLiteral("mobilNo"), user->mobile);
    object.insert(QStringLiteral("myStatus"), user->signature);
    object.insert(QStringLiteral("avatar"), user->avatar);
    object.insert(QStringLiteral("companyId"), user->orgOid);
    sendJson(res, envelope(true, QString(), CodeOk, object));
}

// GET /user/editUserSign?sign=<percent-encoded signature> with the session
// cookie: the words, "/" and the status picture name (may end in "/").
void PortalServer::editUserSign(const Request &req, Response &res)
{
    const auto user = sessionUser(req, {SessionSource::Cookie, SessionSource::QueryId});
    if (!user) {
        sendJson(res, envelope(false, sessionExpiredText(), CodeSessionExpired));
        return;
    }
    // has_param tells an absent sign from an empty one, and an empty sign passes on to
    // setSignature.
    if (!req.has_param("sign")) {
        sendJson(res, envelope(false, QStringLiteral("缺少签名"), CodeMissingParameter));
        return;
    }
    const QString sign = param(req, "sign");
    bool printable = true;
    // One control character, below 0x20 or DEL, rejects the whole text. The limit of 200 counts
    // QChar units, so a character outside the BMP counts as two.
    for (const QChar c : sign)
        printable = printable && c.unicode() >= 0x20 && c.unicode() != 0x7f;
    if (sign.size() > 200 || !printable) {
        sendJson(res, envelope(false, QStringLiteral("签名过长或含有控制字符"), CodeMissingParameter));
        return;
    }
    if (!m_db.setSignature(user->id, sign)) {
        sendJson(res, envelope(false, QStringLiteral("服务器内部错误"), CodeServerError));
        return;
    }
    QJsonObject object;
    object.insert(QStringLiteral("uid"), user->uid);
    object.insert(QStringLiteral("myStatus"), sign);
    sendJson(res, envelope(true, QStringLiteral("修改成功"), CodeOk, object));
}

// GET /img/group/<file>: group pictures.
void PortalServer::groupPicture(const Request &req, Response &res)
{
    // sendFileFrom refuses names that could leave the folder and picks the content type from the
    // file name.
    sendFileFrom(m_config.groupDir(), req.matches[1].str(), res);
}

// GET /img/user/<file>: head pictures.
void PortalServer::avatar(const Request &req, Response &res)
{
    sendFileFrom(m_config.avatarDir(), req.matches[1].str(), res);
}

// GET /download/<file>: client installers placed in the data folder.
void PortalServer::download(const Request &req, Response &res)
{
    // The type is forced to application/octet-stream, so installers are served as downloads
    // whatever their extension.
    sendFileFrom(m_config.downloadDir(), req.matches[1].str(), res, "application/octet-stream");
}

QHash<QString, QString> PortalServer::userValues(const UserRecord &user)
{
    const auto org = m_db.organisation(user.orgOid);
    PortalPages::Values v;
    // When the user's organisation is not found, a fixed title is used and orgName stays empty.
    v.insert(QStringLiteral("title"), org ? org->title : QStringLiteral("协同办公平台"));
    v.insert(QStringLiteral("orgName"), org ? org->name : QString());
    v.insert(QStringLiteral("userName"), user.displayName);
    v.insert(QStringLiteral("deptName"), user.deptName);
    v.insert(QStringLiteral("privName"), user.privName);
    return v;
}

void PortalServer::sendMainPage(Response &res, const UserRecord &user, const QString &sessionId,
                                bool reportSignIn)
{
    PortalPages::Values v = userValues(user);
    // Badges show the counts as they are when the page is rendered.
    v.insert(QStringLiteral("tiles"), launcherTiles(m_db.noticeCounts(user.id)));
    // Both values are placed inside a script by the template, hence jsonForScript rather than
    // htmlEscape.
    v.insert(QStringLiteral("uidJson"), PortalPages::jsonForScript(user.uid));
    v.insert(QStringLiteral("reportSignInJson"), PortalPages::jsonForScript(reportSignIn));
    // The cookie is set on every page, so a session that arrived only in the query is also in the
    // cookie for later requests.
    setSessionCookie(res, sessionId);
    sendHtml(res, PortalPages::render(QStringLiteral("main.html"), v));
}

std::optional<UserRecord> PortalServer::pageUser(const Request &req, Response &res, QString *sessionId)
{
    // Pages also accept the bare form "/tovrin/zz?<id>". On failure the expired-session page has
    // already been sent, so callers only return.
    auto user = sessionUser(req, {SessionSource::QueryId, SessionSource::Cookie, SessionSource::BareQuery},
                            sessionId);
    if (!user)
        sendMessagePage(res, QStringLiteral("登录已过期"), sessionExpiredText());
    return user;
}

std::optional<UserRecord> PortalServer::formUser(const httplib::Params &form, Response &res, QString *sessionId)
{
    // Forms name their session only in a JSESSIONID1 field; the cookie and the query are not
    // consulted.
    const QString id = formValue(form, kSessionCookie);
    auto user = m_db.sessionUser(id, m_config.sessionLifetimeSecs);
    if (!user) {
        sendMessagePage(res, QStringLiteral("登录已过期"), sessionExpiredText());
        return user;
    }
    if (sessionId)
        *sessionId = id;
    return user;
}

void PortalServer::sendMessagePage(Response &res, const QString &heading, const QString &text)
{
    PortalPages::Values v;
    v.insert(QStringLiteral("heading"), heading);
    v.insert(QStringLiteral("text"), text);
    sendHtml(res, PortalPages::render(QStringLiteral("message.html"), v));
}

// GET /tovrin/main?company=..&USERNAME=..&PASSWORD=..&JSESSIONID1=..
// The user comes from the session alone; the credentials in the address are
// not looked at.
void PortalServer::applicationPage(const Request &req, Response &res, bool reportSignIn)
{
    QString sessionId;
    // Query id and cookie only; the bare-query form of the contact pages is not accepted here.
    const auto user = sessionUser(req, {SessionSource::QueryId, SessionSource::Cookie}, &sessionId);
    if (!user) {
        sendMessagePage(res, QStringLiteral("登录已过期"), sessionExpiredText());
        return;
    }
    sendMainPage(res, *user, sessionId, reportSignIn);
}

// GET /tovrin/login?company=..&USERNAME=..&PASSWORD=..: signs in again and
// shows the application page with a new session.
void PortalServer::loginPage(const Request &req, Response &res)
{
    const QString userName = param(req, "USERNAME");
    const QString password = param(req, "PASSWORD");
    UserRecord user;
    // Empty fields fail before authenticate is called, and a wrong password gets the same page as
    // missing fields.
    if (userName.isEmpty() || password.isEmpty()
        || m_db.authenticate(userName, password, param(req, "company").trimmed(), &user)
               != AuthResult::Ok) {
        sendMessagePage(res, QStringLiteral("登录失败"), QStringLiteral("用户名或密码错误"));
        return;
    }
    const QString sessionId = m_db.createSession(user.id, m_config.sessionLifetimeSecs);
    if (sessionId.isEmpty()) {
        sendMessagePage(res, QStringLiteral("登录失败"), QStringLiteral("服务器内部错误"));
        return;
    }
    // A page reached through this route always reports the sign-in to its script.
    sendMainPage(res, user, sessionId, true);
}

// The modules without data of their own; mail and reminders are in
// OfficePages.cpp.
void PortalServer::modulePage(const Request &req, Response &res, const QString &title)
{
    QString sessionId;
    const auto user = sessionUser(req, {SessionSource::QueryId, SessionSource::Cookie}, &sessionId);
    if (!user) {
        sendMessagePage(res, QStringLiteral("登录已过期"), sessionExpiredText());
        return;
    }
    // Placeholder modules get only a summary line and empty content.
    sendModulePage(res, *user, sessionId, title, QStringLiteral("该模块在演示门户中暂无数据。"), QString());
}

void PortalServer::sendModulePage(Response &res, const UserRecord &user, const QString &sessionId,
                                  const QString &title, const QString &summary, const QString &content)
{
    PortalPages::Values v = userValues(user);
    v.insert(QStringLiteral("appTitle"), title);
    v.insert(QStringLiteral("summary"), summary);
    v.insert(QStringLiteral("content"), content);
    v.insert(QStringLiteral("bridge"), PageParts::bridgeScript());
    setSessionCookie(res, sessionId);
    sendHtml(res, PortalPages::render(QStringLiteral("module.html"), v));
}

void PortalServer::expireSessions(const Request &req, Response &res)
{
    if (!isLoopback(req)) {
        sendJson(res, envelope(false, QStringLiteral("forbidden"), CodeForbidden), 403);
        return;
    }
    // Both filters are trimmed before use; the answer tells how many sessions were live.
    const int expired = m_db.expireSessions(param(req, "uid").trimmed(), param(req, "sessionId").trimmed());
    QJsonObject object;
    object.insert(QStringLiteral("expired"), expired);
    sendJson(res, envelope(true, QString(), CodeOk, object));
}

void PortalServer::setPassword(const Request &req, Response &res)
{
    if (!isLoopback(req)) {
        sendJson(res, envelope(false, QStringLiteral("forbidden"), CodeForbidden), 403);
        return;
    }
    const QString password = param(req, "password");
    // An empty password and a setPassword failure, for example an unknown login name, get the same
    // answer.
    if (password.isEmpty() || !m_db.setPassword(param(req, "username").trimmed(), password)) {
        sendJson(res, envelope(false, QStringLiteral("参数错误"), CodeMissingParameter));
        return;
    }
    sendJson(res, envelope(true, QString(), CodeOk));
}

void PortalServer::tickCounts(const Request &req, Response &res)
{
    if (!isLoopback(req)) {
        sendJson(res, envelope(false, QStringLiteral("forbidden"), CodeForbidden), 403);
        return;
    }
    // Only the exact value "1" adds mail to the tick.
    if (!m_db.tickCounts(m_config.tickOrganisation, param(req, "mail") == QLatin1String("1"))) {
        sendJson(res, envelope(false, QStringLiteral("服务器内部错误"), CodeServerError));
        return;
    }
    sendJson(res, envelope(true, QString(), CodeOk));
}

void PortalServer::setVersion(const Request &req, Response &res)
{
    if (!isLoopback(req)) {
        sendJson(res, envelope(false, QStringLiteral("forbidden"), CodeForbidden), 403);
        return;
    }
    const QString version = param(req, "version").trimmed();
    QString file = param(req, "file");
    // The default name is built before validation, so a bad version is refused even when no file
    // name is given.
    if (file.isEmpty())
        file = QStringLiteral("quavel-zuv_") + version + QStringLiteral("_amd64.deb");
    if (!isClientVersionText(version) || !isPlainFileName(file.toStdString())) {
        sendJson(res, envelope(false, QStringLiteral("参数错误"), CodeMissingParameter));
        return;
    }
    // The lock is held across the existence check, the package generation and the update.
    // Concurrent setVersion calls therefore never write the same file at once, and appMessage
    // never announces a version whose file is still being written.
    const std::lock_guard<std::mutex> lock(m_versionMutex);
    const QString path = m_config.downloadDir() + QLatin1Char('/') + file;
    // An existing file is kept as it is, even if it was made for another version.
    if (!QFileInfo::exists(path) && !writeDemoPackage(path, version)) {
        sendJson(res, envelope(false, QStringLiteral("服务器内部错误"), CodeServerError));
        return;
    }
    m_announcedVersion = version;
    m_announcedFile = file;
    QJsonObject object;
    object.insert(QStringLiteral("softVersionPCNO"), version);
    object.insert(QStringLiteral("pcfilePath"), QStringLiteral("/download/") + file);
    // The size is read back from disk and sent as a JSON number.
    object.insert(QStringLiteral("size"), double(QFileInfo(path).size()));
    sendJson(res, envelope(true, QString(), CodeOk, object));
}

void PortalServer::setCounts(const Request &req, Response &res)
{
    if (!isLoopback(req)) {
        sendJson(res, envelope(false, QStringLiteral("forbidden"), CodeForbidden), 403);
        return;
    }
    const auto user = m_db.userByUid(param(req, "uid").trimmed());
    bool emailOk = false;
    bool todoOk = false;
    // toInt reports failure for empty or non-numeric text such as "abc". A value such as "-1"
    // parses but is refused by the check below.
    const int email = param(req, "emailCount").toInt(&emailOk);
    const int todo = param(req, "totalCount").toInt(&todoOk);
    if (!user || !emailOk || !todoOk || email < 0 || todo < 0) {
        sendJson(res, envelope(false, QStringLiteral("参数错误"), CodeMissingParameter));
        return;
    }
    if (!m_db.setNoticeCounts(user->id, email, todo)) {
        sendJson(res, envelope(false, QStringLiteral("服务器内部错误"), CodeServerError));
        return;
    }
    sendJson(res, envelope(true, QString(), CodeOk));
}
