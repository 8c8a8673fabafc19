#pragma once
// Plain values that travel from the GUI thread to the XMPP worker: what one
// sign-in or one registration needs, already read from the settings.
#include <QMetaType>
#include <QString>

// Where the XMPP server is and how its identity is checked.
struct XmppEndpoint
{
    QString domain;            // the XMPP domain: account addresses, certificate name
    QString host;              // where the TCP connection goes (name or address)
    quint16 port = 5222;
    bool requireTls = true;    // false only with "IMLogin"/"tlsPolicy" = "optional"
    QString caFile;            // extra trusted CA certificates (PEM), may be empty
    QString pinnedFingerprint; // SHA-256 of a trusted server certificate, may be empty
};

struct XmppLoginRequest
{
    XmppEndpoint endpoint;
    QString node;       // organisation + "pq" + user id
    QString password;
    QString resource;   // "PC" + eight digits
    QString loginTime;  // "yyyy-MM-dd HH:mm:ss"
    int userNumber = 0; // the user id as a number
    quint64 attempt = 0; // names this sign-in in connectionChanged()
};

struct XmppRegistrationRequest
{
    XmppEndpoint endpoint;
    QString node;
    QString password;
};

// Intervals and time-outs of the session. Tests shorten them; the program
// keeps the defaults.
struct XmppTimings
{
    int pingIntervalMs = 10000;        // keep-alive pass
    int reconnectIntervalMs = 30000;   // the main panel's re-login timer
    int signInTimeoutMs = 30000;       // connect until signed in
    int registrationTimeoutMs = 15000; // whole registration exchange
};

// How the server's certificate of a session came to be trusted, or not.
enum class XmppCertTrust {
    Unchecked,      // no TLS on this connection
    Ca,             // chain and name check out against the CAs
    ConfiguredPin,  // the fingerprint of "IMLogin"/"pinnedCert"
    AcceptedByUser, // the user accepted it in this run
    Asking,         // waiting for the user's answer
    Refused,        // refused (by the user, or nothing vouched for it)
    HandshakeFailed // the handshake itself failed; no certificate judged
};

// What the session's TLS layer found, as the worker reports it.
struct XmppTlsReport
{
    QString host;
    quint16 port = 0;
    QString protocol;    // "TLSv1.2"
    QString cipher;
    QString fingerprint; // SHA-256 of the server certificate, "AB:CD:..."
    XmppCertTrust trust = XmppCertTrust::Unchecked;
    QString problem;     // why the CAs did not vouch for it, or why the handshake failed
};

// Stream management (XEP-0198) as a signed-in session ended up with it.
enum class XmppStreamManagement {
    NotOffered, // the server does not offer it: not used
    Enabled,    // acknowledgements on, no resumption
    Refused,    // asked for, the server said no
};

Q_DECLARE_METATYPE(XmppTimings)
Q_DECLARE_METATYPE(XmppTlsReport)
