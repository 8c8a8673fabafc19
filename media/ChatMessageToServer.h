#pragma once
#include <QObject>
#include <QString>

class PortalClient;

// Context object chatMessageToServer: stores a sent text on the portal. The
// message travels in the address's query; the body is the upload form
// without a file.
class ChatMessageToServer : public QObject
{
    Q_OBJECT
public:
    explicit ChatMessageToServer(QObject *parent = nullptr);
    explicit ChatMessageToServer(PortalClient *portal, QObject *parent = nullptr);
    static ChatMessageToServer *instance();

    // POSTs the file-less form to strSeverAddress with the session cookie;
    // every answer arrives through sigReplyMessage.
    Q_INVOKABLE void sendMsgServer(const QString &cookie, const QString &strSeverAddress);

signals:
    // The whole answer as text (empty when the request failed).
    void sigReplyMessage(QString strMsg);

private:
    PortalClient *m_portal;
};
