#pragma once
#include <QObject>
#include <QString>

class PortalClient;

// Context object logoutWebServer: the portal logout with the session cookie.
class LogoutWebServer : public QObject
{
    Q_OBJECT
public:
    explicit LogoutWebServer(QObject *parent = nullptr);
    explicit LogoutWebServer(PortalClient *portal, QObject *parent = nullptr);
    static LogoutWebServer *instance();

    Q_INVOKABLE void logoutServer(const QString &strSever, const QString &strJessionId, int bFlag);

signals:
    // Only for a reply whose "flag" is true; carries the whole body and the
    // bFlag of the last call.
    void sigReplyMessage(QString strMsg, int bFlag);

private:
    PortalClient *m_portal;
    int m_flag = 0;
};
