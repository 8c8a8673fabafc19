#include "chat/SingleChatSession.h"

#include "platform/Log.h"

#include <QUuid>

#include <gloox/client.h>
#include <gloox/message.h>

SingleChatSession::SingleChatSession(QObject *parent) : QObject(parent) {}

int SingleChatSession::outboxSize() const
{
    QMutexLocker locker(&m_sizeLock);
    return m_outboxSize;
}

void SingleChatSession::attachClient(gloox::Client *client)
{
    m_client = client;
    m_connected = false;
    client->registerMessageHandler(this);
    client->registerConnectionListener(this);
}

void SingleChatSession::detachClient(gloox::Client *client)
{
    if (client != m_client)
        return;
    client->removeMessageHandler(this);
    client->removeConnectionListener(this);
    m_client = nullptr;
    m_connected = false;
}

void SingleChatSession::onConnect()
{
    m_connected = true;
    flush();
}

void SingleChatSession::onDisconnect(gloox::ConnectionError)
{
    m_connected = false;
}

bool SingleChatSession::onTLSConnect(const gloox::CertInfo &)
{
    // The session decides on certificates; this listener does not object.
    return true;
}

void SingleChatSession::send(const QString &jid, const QString &body)
{
    if (m_client && m_connected) {
        deliver(jid, body);
        return;
    }
    if (m_outbox.size() >= kOutboxLimit) {
        qCWarning(lcChat) << "outbox full: the oldest waiting message is dropped";
        m_outbox.removeFirst();
    }
    m_outbox.append({jid, body});
    QMutexLocker locker(&m_sizeLock);
    m_outboxSize = m_outbox.size();
}

void SingleChatSession::deliver(const QString &jid, const QString &body)
{
    gloox::Message message(gloox::Message::Chat, gloox::JID(jid.toStdString()), body.toStdString());
    message.setID(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    m_client->send(message);
}

void SingleChatSession::flush()
{
    const auto waiting = m_outbox;
    m_outbox.clear();
    {
        QMutexLocker locker(&m_sizeLock);
        m_outboxSize = 0;
    }
    if (!waiting.isEmpty())
        qCDebug(lcChat) << "sending" << waiting.size() << "messages that waited for the sign-in";
    for (const auto &m : waiting)
        deliver(m.first, m.second);
}

void SingleChatSession::handleMessage(const gloox::Message &msg, gloox::MessageSession *)
{
    // Room traffic belongs to the room layer; errors and headlines to nobody.
    if (msg.subtype() == gloox::Message::Groupchat || msg.subtype() == gloox::Message::Error
        || msg.subtype() == gloox::Message::Headline)
        return;
    const std::string &body = msg.body();
    if (body.empty())
        return; // chat states and events: nothing to show
    emit inbound(QString::fromStdString(msg.from().username()), QString::fromStdString(body));
}
