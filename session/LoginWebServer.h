#pragma once
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// QML type LoginWebServer: the portal's web login request.
class LoginWebServer : public QObject
{
    Q_OBJECT
public:
    explicit LoginWebServer(QObject *parent = nullptr);
    ~LoginWebServer() override;

    // Sends a GET for strUrl and returns at once; the body comes back through
    // sigReplyMessage (empty when the server cannot be reached).
    Q_INVOKABLE void loginWebServer(const QString &strUrl);

    // Builds the login address with every value percent-encoded.
    Q_INVOKABLE QString loginUrl(const QString &strip, const QString &companyoid,
                                 const QString &username, const QString &password,
                                 const QString &clientVersion,
                                 const QString &userAgent = QStringLiteral("pc")) const;

    // Abandons the requests in flight: their replies are not reported.
    Q_INVOKABLE void quitThread();

    QString lastUrl() const { return m_lastUrl; }
    bool busy() const { return !m_inFlight.isEmpty(); }

    void setTimeout(int ms) { m_timeoutMs = ms; }

signals:
    void sigReplyMessage(QString strMsg);
    void sigLoginWebServerErrorMessage();

private:
    void finished(QNetworkReply *reply);

    QNetworkAccessManager *m_net;
    QSet<QNetworkReply *> m_inFlight;
    QString m_lastUrl;
    int m_timeoutMs;
};
