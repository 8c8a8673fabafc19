#include "chat/ChatGetUserInfo.h"

#include "session/PortalClient.h"

ChatGetUserInfo::ChatGetUserInfo(QObject *parent) : ChatGetUserInfo(PortalClient::instance(), parent) {}

ChatGetUserInfo::ChatGetUserInfo(PortalClient *portal, QObject *parent) : QObject(parent), m_portal(portal) {}

ChatGetUserInfo *ChatGetUserInfo::instance()
{
    static ChatGetUserInfo *self = new ChatGetUserInfo;
    return self;
}

void ChatGetUserInfo::getUserInfo(const QString &cookie, const QString &strSeverAddress, int flag)
{
    get(strSeverAddress, cookie, flag);
}

void ChatGetUserInfo::sendSignatureToServer(const QString &cookie, const QString &strSeverAddress, int flag)
{
    get(cookie, strSeverAddress, flag);
}

void ChatGetUserInfo::requestUser(const QString &uid, const QString &msgType, int flag)
{
    // The flag travels with its own request.
    m_portal->userDetail({{QStringLiteral("uid"), uid}, {QStringLiteral("msg_type"), msgType}}, this,
                         [this, flag](const PortalClient::Reply &reply) { emit sigReplyMessage(reply.text(), flag); });
}

void ChatGetUserInfo::get(const QString &address, const QString &session, int flag)
{
    m_portal->getAddress(address, session, PortalClient::kSmallAnswer, "user details", this,
                         [this, flag](const PortalClient::Reply &reply) { emit sigReplyMessage(reply.text(), flag); });
}
