#include "session/LoginWebServer.h"

#include "platform/Log.h"
#include "session/OaHttp.h"

#include <memory>

LoginWebServer::LoginWebServer(QObject *parent) : LoginWebServer(PortalClient::instance(), parent) {}

LoginWebServer::LoginWebServer(PortalClient *portal, QObject *parent)
    : QObject(parent), m_portal(portal), m_timeoutMs(OaHttp::kDefaultTimeoutMs)
{
}

LoginWebServer::~LoginWebServer()
{
    quitThread();
}

QString LoginWebServer::loginUrl(const QString &strip, const QString &companyoid, const QString &username,
                                 const QString &password, const QString &clientVersion,
                                 const QString &userAgent)
{
    return OaHttp::urlText(strip, QStringLiteral("/login"),
                           {{QStringLiteral("loginId"), companyoid},
                            {QStringLiteral("userAgent"), userAgent},
                            {QStringLiteral("username"), username},
                            {QStringLiteral("password"), password},
                            {QStringLiteral("clientVersion"), clientVersion},
                            {QStringLiteral("clientType"), QStringLiteral("pc")}});
}

bool LoginWebServer::busy() const
{
    return !m_inFlight.isEmpty();
}

void LoginWebServer::loginWebServer(const QString &strUrl)
{
    m_lastUrl = strUrl;
    qCDebug(lcPortal).noquote() << "登录接口地址:" << OaHttp::redacted(strUrl);
    PortalClient::Request r;
    r.url = QUrl(strUrl, QUrl::TolerantMode);
    r.maxBytes = PortalClient::kSmallAnswer;
    r.timeoutMs = m_timeoutMs;
    r.what = "web login";
    auto slot = std::make_shared<PortalClient::Call>();
    *slot = m_portal->send(r, this, [this, slot](const PortalClient::Reply &reply) {
        m_inFlight.removeAll(*slot);
        // The body whatever the status; an answer cut off at the cap is none.
        emit sigReplyMessage(reply.tooLarge ? QString() : reply.text());
        if (!reply.ok())
            emit sigLoginWebServerErrorMessage();
    });
    m_inFlight << *slot;
}

void LoginWebServer::quitThread()
{
    const auto pending = m_inFlight;
    m_inFlight.clear();
    for (const PortalClient::Call &call : pending)
        PortalClient::abort(call);
}
