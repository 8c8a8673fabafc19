#pragma once
#include <QObject>
#include <QString>

class PortalClient;

// Context object chatGetUserInfo: user details from the portal, and saving
// the user's own signature. Every reply carries the flag of its own request.
class ChatGetUserInfo : public QObject
{
    Q_OBJECT
public:
    explicit ChatGetUserInfo(QObject *parent = nullptr);
    explicit ChatGetUserInfo(PortalClient *portal, QObject *parent = nullptr);
    static ChatGetUserInfo *instance();

    // GET strSeverAddress with the session as cookie JSESSIONID1.
    Q_INVOKABLE void getUserInfo(const QString &cookie, const QString &strSeverAddress, int flag);
    // The signature editor passes the address first and the session second.
    Q_INVOKABLE void sendSignatureToServer(const QString &cookie, const QString &strSeverAddress, int flag);
    // A colleague's details ("/user/findUserByuid?uid=&msg_type=") with the
    // portal client's session.
    Q_INVOKABLE void requestUser(const QString &uid, const QString &msgType, int flag);

signals:
    void sigReplyMessage(QString strMsg, int flag);

private:
    void get(const QString &address, const QString &session, int flag);

    PortalClient *m_portal;
};
