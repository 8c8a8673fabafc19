#include "session/LogoutWebServer.h"

#include "platform/Log.h"
#include "session/PortalClient.h"

#include <QJsonDocument>
#include <QJsonObject>

LogoutWebServer::LogoutWebServer(QObject *parent) : LogoutWebServer(PortalClient::instance(), parent) {}

LogoutWebServer::LogoutWebServer(PortalClient *portal, QObject *parent) : QObject(parent), m_portal(portal) {}

LogoutWebServer *LogoutWebServer::instance()
{
    static LogoutWebServer *self = new LogoutWebServer;
    return self;
}

void LogoutWebServer::logoutServer(const QString &strSever, const QString &strJessionId, int bFlag)
{
    m_flag = bFlag;
    m_portal->getAddress(strSever, strJessionId, PortalClient::kSmallAnswer, "logout", this,
                         [this](const PortalClient::Reply &reply) {
                             const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
                             if (doc.isObject() && doc.object().value(QLatin1String("flag")).toBool(false))
                                 emit sigReplyMessage(reply.text(), m_flag);
                             else
                                 qCDebug(lcPortal) << "logout refused or unreachable: HTTP" << reply.status;
                         });
}
