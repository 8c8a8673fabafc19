#pragma once
// Context object register: creates the user's XMPP account by in-band
// registration before the sign-in. The exchange runs on the IM session's
// worker thread with its own client and a time-out; the call returns at once
// and a sign-in asked for right after waits until the exchange is over.
#include <QObject>
#include <QString>

class LoginServer;

class Register : public QObject
{
    Q_OBJECT
public:
    // The session whose worker, server settings and account password are used.
    explicit Register(LoginServer *session, QObject *parent = nullptr);
    static Register *instance();

    // Registers organisation + "pq" + user id with the account password
    // ("IMLogin"/"accountPassword"). strPassword is not used: every account
    // has the account password. Does nothing when strServerIP is empty.
    Q_INVOKABLE void registerToServer(const QString &strUserName, const QString &strPassword,
                                      const QString &strServerName, const QString &strServerIP,
                                      const QString &strPort, const QString &strOid);

signals:
    // A gloox::RegistrationResult (0 created, 2 exists, ...), or -1 when the
    // server gave no answer (unreachable, certificate refused, time-out).
    void sigRegisterResult(int iResult);

private:
    LoginServer *m_session;
};
