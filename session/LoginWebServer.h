#pragma once
#include "session/PortalClient.h"

#include <QObject>
#include <QSet>
#include <QString>

// QML type LoginWebServer: the portal's web login request, through the
// portal client.
class LoginWebServer : public QObject
{
    Q_OBJECT
public:
    explicit LoginWebServer(QObject *parent = nullptr);
    // Requests go through this portal client (tests, a second profile).
    explicit LoginWebServer(PortalClient *portal, QObject *parent = nullptr);
    ~LoginWebServer() override;

    // Sends a GET for strUrl and returns at once; the body comes back through
    // sigReplyMessage, whatever the status (empty when the server cannot be
    // reached, or answers with more than a login answer can hold).
    Q_INVOKABLE void loginWebServer(const QString &strUrl);

    // Builds the login address with every value percent-encoded (the
    // session renewal sends userAgent empty).
    Q_INVOKABLE static QString loginUrl(const QString &strip, const QString &companyoid,
                                        const QString &username, const QString &password,
                                        const QString &clientVersion,
                                        const QString &userAgent = QStringLiteral("pc"));

    // Abandons the requests in flight: their replies are not reported.
    Q_INVOKABLE void quitThread();

    QString lastUrl() const { return m_lastUrl; }
    bool busy() const;

    void setTimeout(int ms) { m_timeoutMs = ms; }

signals:
    void sigReplyMessage(QString strMsg);
    // After sigReplyMessage when the login got no whole answer with status
    // 200 (no connection, a time-out, an error status, an answer cut off).
    void sigLoginWebServerErrorMessage();

private:
    PortalClient *m_portal;
    QList<PortalClient::Call> m_inFlight;
    QString m_lastUrl;
    int m_timeoutMs;
};
