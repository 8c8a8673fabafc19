#pragma once
#include <QObject>
#include <QString>

class PortalClient;

// Context object chatMessageFromServer: conversation history from the portal,
// and the decoder of hexadecimal texts.
class ChatMessageFromServer : public QObject
{
    Q_OBJECT
public:
    explicit ChatMessageFromServer(QObject *parent = nullptr);
    explicit ChatMessageFromServer(PortalClient *portal, QObject *parent = nullptr);
    static ChatMessageFromServer *instance();

    // GET strSeverAddress with the session as cookie JSESSIONID1; the answer
    // arrives through sigReplyMessage.
    Q_INVOKABLE void getMsgServer(const QString &cookie, const QString &strSeverAddress);

    // Hexadecimal digit pairs to text. The text is taken as Latin-1 bytes up
    // to the first zero byte; pairs are read from the end towards the start,
    // skipping every character that is not a hexadecimal digit, the earlier
    // digit of a pair being the high half; a digit left over at the start
    // makes a byte of its own. The bytes are read as UTF-8 up to the first
    // zero byte.
    Q_INVOKABLE QString strHexToText(const QString &strText) const;

signals:
    // The whole answer as text; empty when the request failed.
    void sigReplyMessage(QString strMsg);

private:
    PortalClient *m_portal;
};
