#pragma once
// The XMPP worker's side of one-to-one chat: receives every message of the
// session client and sends what the GUI side queues. Lives on the worker's
// thread; every member is touched only there.
#include "session/XmppExtension.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>

#include <gloox/connectionlistener.h>
#include <gloox/messagehandler.h>

class SingleChatSession : public QObject, public XmppExtension, public gloox::MessageHandler,
                          public gloox::ConnectionListener
{
    Q_OBJECT
public:
    explicit SingleChatSession(QObject *parent = nullptr);

    // Messages that wait for a signed-in session; never more than this.
    static constexpr int kOutboxLimit = 1000;

    int outboxSize() const;

public slots:
    void send(const QString &jid, const QString &body);

signals:
    void inbound(const QString &node, const QString &body);

public:
    // XmppExtension
    void attachClient(gloox::Client *client) override;
    void detachClient(gloox::Client *client) override;
    // gloox::MessageHandler
    void handleMessage(const gloox::Message &msg, gloox::MessageSession *session) override;
    // gloox::ConnectionListener
    void onConnect() override;
    void onDisconnect(gloox::ConnectionError e) override;
    bool onTLSConnect(const gloox::CertInfo &info) override;

private:
    void deliver(const QString &jid, const QString &body);
    void flush();

    gloox::Client *m_client = nullptr;
    bool m_connected = false;
    QList<QPair<QString, QString>> m_outbox;
    mutable QMutex m_sizeLock;
    int m_outboxSize = 0;
};
