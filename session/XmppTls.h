#pragma once
// gloox's encryption layer, done with OpenSSL over memory buffers.
//
// We own this layer instead of using the library's GnuTLS client for two
// reasons: a server that offers STARTTLS and then fails the handshake makes
// that client free its session twice and abort the process, and it gives no
// access to the server's certificate, so a fingerprint could never be pinned.
// Here a failed handshake is an ordinary result, and the certificate check is
// ours: the chain and the name (the XMPP domain) against the system's CAs and
// an optional CA file, then the caller's judge decides, which may also put
// the decision off (a question to the user) and give it later.
#include <QString>
#include <functional>
#include <memory>

#include <gloox/tlsbase.h>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

// What the judge learns about the server's certificate.
struct PeerCertificate
{
    QString fingerprint; // SHA-256 of the DER form, "AB:CD:..."
    bool caVerified = false;
    QString problem;     // why the CA check failed, empty when it passed
    QString subject;
    QString issuer;
};

class XmppTls : public gloox::TLSBase
{
public:
    enum class Verdict { Accept, Reject, Defer };
    using Judge = std::function<Verdict(const PeerCertificate &)>;

    // A context with the system's CAs and, when caFile is set, the CAs of
    // that PEM file. On failure returns null and sets *error.
    static std::shared_ptr<SSL_CTX> createContext(const QString &caFile, QString *error);

    XmppTls(gloox::TLSHandler *handler, const std::string &serverName, std::shared_ptr<SSL_CTX> context,
            Judge judge);
    ~XmppTls() override;

    // Gives a decision that the judge put off. Ignored when none is pending
    // (the connection ended meanwhile).
    void decide(bool accept);
    bool decisionPending() const { return m_pending; }
    const PeerCertificate &peer() const { return m_peer; }
    QString lastError() const { return m_lastError; }

    // gloox::TLSBase
    bool init(const std::string &clientKey = gloox::EmptyString,
              const std::string &clientCerts = gloox::EmptyString,
              const gloox::StringList &cacerts = gloox::StringList()) override;
    bool encrypt(const std::string &data) override;
    int decrypt(const std::string &data) override;
    void cleanup() override;
    bool handshake() override;
    void setCACerts(const gloox::StringList &cacerts) override;
    void setClientCert(const std::string &clientKey, const std::string &clientCerts) override;

private:
    void continueHandshake();
    void finishHandshake();
    void complete(bool accept);
    void fail(const QString &reason);
    void readApplicationData();
    void flushOutgoing();

    std::shared_ptr<SSL_CTX> m_context;
    Judge m_judge;
    SSL *m_ssl = nullptr;
    BIO *m_in = nullptr;  // owned by m_ssl
    BIO *m_out = nullptr; // owned by m_ssl
    bool m_handshakeDone = false;
    bool m_pending = false;
    PeerCertificate m_peer;
    QString m_lastError;
};
