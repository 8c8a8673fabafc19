#include "chat/ConversationList.h"

#include "session/PortalClient.h"

ConversationList::ConversationList(QObject *parent) : ConversationList(PortalClient::instance(), parent) {}

ConversationList::ConversationList(PortalClient *portal, QObject *parent)
    : QObject(parent), m_portal(portal), m_model(this)
{
}

ConversationList *ConversationList::instance()
{
    static ConversationList *self = new ConversationList;
    return self;
}

void ConversationList::getConversationList(const QString &cookie, const QString &strSeverAddress)
{
    m_portal->getAddress(strSeverAddress, cookie, PortalClient::kListAnswer, "conversation list", this,
                         [this](const PortalClient::Reply &reply) { answer(reply); });
}

void ConversationList::requestList(const QString &ownAddress)
{
    PortalClient::Request r;
    r.url = m_portal->url(QStringLiteral("/im/getImList"), {{QStringLiteral("of_from"), ownAddress}});
    r.sessionCookie = true;
    r.maxBytes = PortalClient::kListAnswer;
    r.what = "conversation list";
    m_portal->send(r, this, [this](const PortalClient::Reply &reply) { answer(reply); });
}

void ConversationList::answer(const PortalClient::Reply &reply)
{
    // A failed call (an error status, a cut-off answer) is no list.
    emit sigReplyMessage(reply.ok() ? reply.text() : QString());
}
