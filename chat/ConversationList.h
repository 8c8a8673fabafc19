#pragma once
#include "chat/ConversationModel.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;

// Context object conversationList: fetches the portal's conversation records
// and holds the main panel's list model.
class ConversationList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ConversationModel *model READ model CONSTANT)
public:
    explicit ConversationList(QObject *parent = nullptr);
    static ConversationList *instance();

    ConversationModel *model() { return &m_model; }

    // GET with the session as cookie JSESSIONID1; the body (empty on failure)
    // comes back through sigReplyMessage.
    Q_INVOKABLE void getConversationList(const QString &cookie, const QString &strSeverAddress);

signals:
    void sigReplyMessage(QString strMsg);

private:
    QNetworkAccessManager *m_net;
    ConversationModel m_model;
};
