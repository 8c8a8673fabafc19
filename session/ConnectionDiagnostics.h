#pragma once
// Context object connectionDiagnostics: what the user (or the support staff
// the user pastes it to) needs to see when a connection fails. It gathers,
// as things happen,
//  - the portal address in use and its last answer (status, call, time),
//  - the XMPP server, the negotiated TLS protocol, the certificate's SHA-256
//    fingerprint and how it was trusted, stream management, the last ping's
//    round trip (reported by the session's worker thread through queued
//    signals: nothing here reads the worker's state),
//  - the history of connections, disconnections with their reasons and
//    re-logins,
//  - the result and time of the last upload and download,
// and renders them as plain text without secrets: no password or session id
// reaches the text, the portal address is shown without user information
// or query, a call's address only as its path.
#include "session/XmppTypes.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class LoginServer;
class PortalClient;

class ConnectionDiagnostics : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    // Entries of the connection history that are kept (the newest).
    static constexpr int kHistoryLimit = 50;

    explicit ConnectionDiagnostics(QObject *parent = nullptr);
    static ConnectionDiagnostics *instance();

    // Follows the IM session: its state, its certificate questions, and
    // the reports of its worker (queued onto this object's thread).
    void watch(LoginServer *session);
    // Follows the portal client's address and answers.
    void watch(PortalClient *portal);

    QString text() const;
    // Puts text() on the clipboard.
    Q_INVOKABLE void copyToClipboard() const;
    // Asks the user interface to show the diagnostics window.
    Q_INVOKABLE void requestWindow() { emit windowRequested(); }

    // What happened, as the watched objects (and app/, for the transfers)
    // report it. Times are those of the call.
    void portalAnswered(const QString &call, const QString &path, int status, int networkError);
    void tlsChecked(const XmppTlsReport &report);
    void certificateQuestion(const QString &fingerprint);
    void linkUp(const QString &host, quint16 port, int streamManagement);
    void linkDown(int connectionError, const QString &detail);
    void pingAnswered(qint64 roundTripUs);
    void keepAliveGaveUp();
    void uploadFinished(bool ok, const QString &detail);
    void downloadFinished(bool ok, const QString &detail);

    // The reason text of a gloox::ConnectionError.
    static QString disconnectReason(int connectionError);
    static QString trustText(XmppCertTrust trust);

signals:
    void changed();
    void windowRequested();

private:
    struct Event
    {
        QDateTime time;
        QString text;
    };
    struct Outcome
    {
        QDateTime time;
        bool ok = false;
        QString detail;
    };

    void record(const QString &text);
    void sessionStateChanged();
    QString masked(QString text) const;
    static QString stamp(const QDateTime &time);
    static QString outcomeText(const Outcome &o);

    QPointer<LoginServer> m_session;
    QPointer<PortalClient> m_portal;
    int m_lastState = 0;

    // the portal
    QDateTime m_portalTime;
    QString m_portalCall;
    QString m_portalPath;
    int m_portalStatus = 0;
    int m_portalError = 0;

    // the XMPP connection
    XmppTlsReport m_tls;
    bool m_hasTls = false;
    QString m_host;
    quint16 m_port = 0;
    int m_streamManagement = -1; // an XmppStreamManagement once signed in
    qint64 m_pingUs = -1;
    QDateTime m_pingTime;
    QVector<Event> m_history;

    // transfers
    Outcome m_upload;
    Outcome m_download;
};
