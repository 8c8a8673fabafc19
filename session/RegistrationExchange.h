#pragma once
// One in-band registration (XEP-0077) of an account, on the XMPP worker
// thread: its own unauthenticated client to the same host and port as the
// sign-in, the server's field list, the account request, the answer. Ends
// with finished() exactly once: the server's answer, or no answer when the
// connection fails, the certificate is refused or the time-out passes.
#include "session/XmppTls.h"
#include "session/XmppTypes.h"

#include <QObject>
#include <QTimer>
#include <memory>

#include <gloox/connectionlistener.h>
#include <gloox/registrationhandler.h>

namespace gloox {
class Client;
class Registration;
} // namespace gloox
class XmppConnection;

class RegistrationExchange : public QObject, public gloox::ConnectionListener, public gloox::RegistrationHandler
{
    Q_OBJECT
public:
    // The result when the server gave none.
    static constexpr int kNoAnswer = -1;

    RegistrationExchange(const XmppRegistrationRequest &request, std::shared_ptr<SSL_CTX> tlsContext,
                         XmppTls::Judge judge, int timeoutMs, QObject *parent = nullptr);
    ~RegistrationExchange() override;

    void start();
    // The user's answer about the certificate the judge asked about.
    void decideCertificate(const QString &fingerprint, bool accept);
    bool isFinished() const { return m_finished; }

    // gloox::ConnectionListener
    void onConnect() override;
    void onDisconnect(gloox::ConnectionError e) override;
    bool onTLSConnect(const gloox::CertInfo &info) override;

    // gloox::RegistrationHandler
    void handleRegistrationFields(const gloox::JID &from, int fields, std::string instructions) override;
    void handleAlreadyRegistered(const gloox::JID &from) override;
    void handleRegistrationResult(const gloox::JID &from, gloox::RegistrationResult regResult) override;
    void handleDataForm(const gloox::JID &from, const gloox::DataForm &form) override;
    void handleOOB(const gloox::JID &from, const gloox::OOB &oob) override;

signals:
    // A gloox::RegistrationResult, or kNoAnswer.
    void finished(int result);

private:
    void finish(int result);
    void onTimeout();

    XmppRegistrationRequest m_request;
    std::unique_ptr<gloox::Client> m_client;
    std::unique_ptr<gloox::Registration> m_registration; // destroyed before the client
    XmppConnection *m_connection = nullptr;              // owned by the client
    XmppTls *m_tls = nullptr;                            // owned by the client
    QTimer m_timeout;
    bool m_fieldsAnswered = false;
    bool m_finished = false;
};
