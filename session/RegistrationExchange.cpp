#include "session/RegistrationExchange.h"

#include "platform/Log.h"
#include "session/XmppConnection.h"
#include "session/XmppLogText.h"

#include <gloox/client.h>
#include <gloox/registration.h>

RegistrationExchange::RegistrationExchange(const XmppRegistrationRequest &request,
                                           std::shared_ptr<SSL_CTX> tlsContext, XmppTls::Judge judge,
                                           int timeoutMs, QObject *parent)
    : QObject(parent), m_request(request)
{
    const XmppEndpoint &ep = request.endpoint;
    m_client = std::make_unique<gloox::Client>(ep.domain.toStdString());
    m_client->disableRoster();
    m_client->registerConnectionListener(this);
    m_connection = new XmppConnection(m_client.get(), ep.host, ep.port);
    m_connection->setConnectTimeout(timeoutMs);
    m_client->setConnectionImpl(m_connection);
    m_client->setTls(ep.requireTls ? gloox::TLSRequired : gloox::TLSOptional);
    m_tls = new XmppTls(m_client.get(), ep.domain.toStdString(), std::move(tlsContext), std::move(judge));
    m_client->setEncryptionImpl(m_tls);
    m_registration = std::make_unique<gloox::Registration>(m_client.get());
    m_registration->registerRegistrationHandler(this);

    m_timeout.setSingleShot(true);
    m_timeout.setInterval(timeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, &RegistrationExchange::onTimeout);
}

RegistrationExchange::~RegistrationExchange()
{
    if (m_client) {
        m_client->removeConnectionListener(this);
        m_client->disconnect();
    }
}

void RegistrationExchange::start()
{
    m_timeout.start();
    if (!m_client->connect(false))
        finish(kNoAnswer);
}

void RegistrationExchange::decideCertificate(const QString &fingerprint, bool accept)
{
    if (m_tls && m_tls->decisionPending() && m_tls->peer().fingerprint == fingerprint)
        m_tls->decide(accept);
}

void RegistrationExchange::onConnect()
{
    m_registration->fetchRegistrationFields();
}

void RegistrationExchange::handleRegistrationFields(const gloox::JID &, int fields, std::string)
{
    if (m_fieldsAnswered || m_finished)
        return;
    m_fieldsAnswered = true;
    gloox::RegistrationFields values;
    values.username = m_request.node.toStdString();
    values.password = m_request.password.toStdString();
    // Only the fields the server asked for; at least name and password.
    m_registration->createAccount(fields | gloox::Registration::FieldUsername | gloox::Registration::FieldPassword,
                                  values);
}

void RegistrationExchange::handleAlreadyRegistered(const gloox::JID &) {}

void RegistrationExchange::handleDataForm(const gloox::JID &, const gloox::DataForm &) {}

void RegistrationExchange::handleOOB(const gloox::JID &, const gloox::OOB &) {}

void RegistrationExchange::handleRegistrationResult(const gloox::JID &, gloox::RegistrationResult regResult)
{
    if (m_finished)
        return;
    const QString line = XmppLogText::registrationLine(int(regResult));
    if (!line.isEmpty())
        qCDebug(lcXmpp).noquote() << line;
    finish(int(regResult));
    m_client->disconnect();
}

void RegistrationExchange::onDisconnect(gloox::ConnectionError e)
{
    if (m_finished)
        return;
    if (e == gloox::ConnTlsFailed && m_tls && !m_tls->lastError().isEmpty())
        qCDebug(lcXmpp).noquote() << "Register::onTLSConnect TLS握手失败:" << m_tls->lastError();
    finish(kNoAnswer);
}

bool RegistrationExchange::onTLSConnect(const gloox::CertInfo &info)
{
    if (info.status == gloox::CertOk)
        return true;
    const PeerCertificate &peer = m_tls->peer();
    qCDebug(lcXmpp).noquote() << "Register::onTLSConnect 拒绝服务器证书:" << peer.problem << "SHA-256"
                              << peer.fingerprint;
    return false;
}

void RegistrationExchange::onTimeout()
{
    if (m_finished)
        return;
    qCDebug(lcXmpp).noquote() << "Register::registerToServer 注册超时:" << m_timeout.interval() << "ms";
    finish(kNoAnswer);
    m_connection->abortWithError(gloox::ConnIoError);
}

void RegistrationExchange::finish(int result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timeout.stop();
    emit finished(result);
}
