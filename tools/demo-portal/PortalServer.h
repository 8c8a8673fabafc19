#pragma once

#include "PortalConfig.h"
#include "PortalDb.h"

#include <httplib.h>

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

// The portal's HTTP interface: JSON endpoints in the envelope
// {"flag", "msg", "code", "object"}, the portal pages, head pictures and the
// loopback-only /demo/ endpoints that tests use to steer the server.
class PortalServer
{
public:
    PortalServer(const PortalConfig &config, PortalDb &db);

    // Binds 127.0.0.1 on the configured port (0: any free port).
    // Returns the bound port, or -1.
    int bind();
    // Serves until stop() is called. Returns false when serving failed.
    bool listen();
    void stop();

private:
    enum class SessionSource { QueryId, Cookie, CompanyId };

    void installRoutes();

    // JSON interface.
    void login(const httplib::Request &req, httplib::Response &res);
    void logOut(const httplib::Request &req, httplib::Response &res);
    void companyAll(const httplib::Request &req, httplib::Response &res);
    void appMessage(const httplib::Request &req, httplib::Response &res);
    void noticeCounts(const httplib::Request &req, httplib::Response &res);
    void findUserByUid(const httplib::Request &req, httplib::Response &res);

    // Files.
    void avatar(const httplib::Request &req, httplib::Response &res);
    void download(const httplib::Request &req, httplib::Response &res);

    // Pages.
    void applicationPage(const httplib::Request &req, httplib::Response &res, bool reportSignIn);
    void loginPage(const httplib::Request &req, httplib::Response &res);
    void modulePage(const httplib::Request &req, httplib::Response &res,
                    const QString &title, const QString &kind);

    // Test steering, loopback only.
    void expireSessions(const httplib::Request &req, httplib::Response &res);
    void setCounts(const httplib::Request &req, httplib::Response &res);
    void setPassword(const httplib::Request &req, httplib::Response &res);

    // The user of the first session id, among the given sources, that is live.
    std::optional<UserRecord> sessionUser(const httplib::Request &req,
                                          const std::vector<SessionSource> &sources,
                                          QString *sessionId = nullptr);
    void sendMainPage(httplib::Response &res, const UserRecord &user,
                      const QString &sessionId, bool reportSignIn);
    void sendMessagePage(httplib::Response &res, const QString &heading, const QString &text);
    // Values shared by the pages that show the signed-in user.
    QHash<QString, QString> userValues(const UserRecord &user);

    PortalConfig m_config;
    PortalDb &m_db;
    httplib::Server m_http;
};
