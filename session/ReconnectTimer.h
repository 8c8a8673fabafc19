#pragma once
// The main panel's re-login timer: when the session reports
// "即时通讯服务连接失败" it signs in again at once and then every
// LoginServer::reconnectInterval (30 s) with the parameters of the first
// sign-in, until "即时通讯服务连接成功" arrives. QML shows the count of
// attempts (sigReconnectionFired) in the bottom bar.
#include <QObject>
#include <QStringList>
#include <QTimer>

class LoginServer;

class ReconnectTimer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
public:
    explicit ReconnectTimer(LoginServer *session, QObject *parent = nullptr);

    // The parameters of the first sign-in, as given to loginSeverfunction.
    Q_INVOKABLE void setLoginParameters(const QString &strUserName, const QString &strPasswd,
                                        const QString &strServerName, const QString &strServerIp,
                                        const QString &strPort, const QString &strOid);
    bool isActive() const { return m_timer.isActive(); }

public slots:
    // Connected to LoginServer::sigGetConReason.
    void onConReason(const QString &strReason);

signals:
    // Every re-login attempt.
    void sigReconnectionFired();
    void activeChanged();

private:
    void fire();

    LoginServer *m_session;
    QTimer m_timer;
    QStringList m_parameters;
};
