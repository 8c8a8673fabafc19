#include "chat/ChatMessageFromServer.h"

#include "session/PortalClient.h"

namespace {
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

ChatMessageFromServer::ChatMessageFromServer(QObject *parent)
    : ChatMessageFromServer(PortalClient::instance(), parent)
{
}

ChatMessageFromServer::ChatMessageFromServer(PortalClient *portal, QObject *parent)
    : QObject(parent), m_portal(portal)
{
}

ChatMessageFromServer *ChatMessageFromServer::instance()
{
    static ChatMessageFromServer *self = new ChatMessageFromServer;
    return self;
}

void ChatMessageFromServer::getMsgServer(const QString &cookie, const QString &strSeverAddress)
{
    // Each reply is handled on its own, whichever finishes first.
    m_portal->getAddress(strSeverAddress, cookie, PortalClient::kListAnswer, "message history", this,
                         [this](const PortalClient::Reply &reply) {
                             emit sigReplyMessage(reply.ok() ? reply.text() : QString());
                         });
}

QString ChatMessageFromServer::strHexToText(const QString &strText) const
{
    QByteArray latin = strText.toLatin1(); // characters outside Latin-1 become '?'
    const int zero = latin.indexOf('\0');
    if (zero >= 0)
        latin.truncate(zero);

    // Digits from the end: every second one closes a byte with the digit
    // before it (in text order) as its high half.
    QByteArray reversed;
    reversed.reserve(latin.size() / 2 + 1);
    int low = -1;
    for (int i = latin.size() - 1; i >= 0; --i) {
        const int d = hexDigit(latin.at(i));
        if (d < 0)
            continue;
        if (low < 0) {
            low = d;
        } else {
            reversed.append(char((d << 4) | low));
            low = -1;
        }
    }
    if (low >= 0)
        reversed.append(char(low));

    QByteArray bytes(reversed.size(), Qt::Uninitialized);
    for (int i = 0; i < reversed.size(); ++i)
        bytes[i] = reversed.at(reversed.size() - 1 - i);
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return QString::fromUtf8(bytes);
}
