#pragma once
// When to sign in to the IM server again. Armed by a sign-in of the user
// (LoginServer::signIn), it watches the session's state: a failure starts a
// re-login at once and then every LoginServer::reconnectInterval (30 s) with
// the parameters of that sign-in, until the session is connected again. The
// account is registered once per sign-in: a retry registers again only while
// no registration of this sign-in got an answer from the server. A logout asked
// for by the user disarms it: a logged-out session never comes back by
// itself.
#include <QObject>
#include <QStringList>
#include <QTimer>

class LoginServer;

class ReconnectPolicy : public QObject
{
    Q_OBJECT
public:
    explicit ReconnectPolicy(LoginServer *session, QObject *parent = nullptr);

    // The parameters of loginSeverfunction: user, password, domain, host,
    // port, organisation.
    void start(const QStringList &parameters);
    void stop();

    bool isArmed() const { return m_armed; }
    bool isRetrying() const { return m_timer.isActive(); }
    // Re-login attempts and keep-alive give-ups since the program started.
    int count() const { return m_count; }
    void addToCount();
    // A gloox::RegistrationResult of the session's worker; -1: no answer.
    void registrationAnswered(int result);

signals:
    void countChanged();
    void retryingChanged();

private:
    void onStateChanged();
    void fire();

    LoginServer *m_session;
    QTimer m_timer;
    QStringList m_parameters;
    bool m_armed = false;
    bool m_registered = false;
    int m_count = 0;
};
