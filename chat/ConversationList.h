#pragma once
#include "chat/ConversationModel.h"
#include "session/PortalClient.h"

#include <QObject>
#include <QString>

// Context object conversationList: fetches the portal's conversation records
// and holds the main panel's list model.
class ConversationList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ConversationModel *model READ model CONSTANT)
public:
    explicit ConversationList(QObject *parent = nullptr);
    explicit ConversationList(PortalClient *portal, QObject *parent = nullptr);
    static ConversationList *instance();

    ConversationModel *model() { return &m_model; }

    // GET with the session as cookie JSESSIONID1; the body (empty on failure)
    // comes back through sigReplyMessage.
    Q_INVOKABLE void getConversationList(const QString &cookie, const QString &strSeverAddress);
    // The same for the signed-in user's list: "/im/getImList?of_from=" and the
    // user's own XMPP address, with the portal client's session.
    Q_INVOKABLE void requestList(const QString &ownAddress);

signals:
    void sigReplyMessage(QString strMsg);

private:
    void answer(const PortalClient::Reply &reply);

    PortalClient *m_portal;
    ConversationModel m_model;
};
