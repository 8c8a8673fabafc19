#include "session/LoginWebServer.h"

#include "platform/Log.h"
#include "session/OaHttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

LoginWebServer::LoginWebServer(QObject *parent)
    : QObject(parent), m_net(new QNetworkAccessManager(this)), m_timeoutMs(OaHttp::kDefaultTimeoutMs)
{
}

LoginWebServer::~LoginWebServer()
{
    quitThread();
}

QString LoginWebServer::loginUrl(const QString &strip, const QString &companyoid, const QString &username,
                                 const QString &password, const QString &clientVersion,
                                 const QString &userAgent) const
{
    return OaHttp::urlText(strip, QStringLiteral("/login"),
                           {{QStringLiteral("loginId"), companyoid},
                            {QStringLiteral("userAgent"), userAgent},
                            {QStringLiteral("username"), username},
                            {QStringLiteral("password"), password},
                            {QStringLiteral("clientVersion"), clientVersion},
                            {QStringLiteral("clientType"), QStringLiteral("pc")}});
}

void LoginWebServer::loginWebServer(const QString &strUrl)
{
    m_lastUrl = strUrl;
    const QUrl url(strUrl, QUrl::TolerantMode);
    qCDebug(lcPortal).noquote() << "登录接口地址:" << OaHttp::redacted(url);
    QNetworkReply *reply = m_net->get(OaHttp::request(url, QString(), m_timeoutMs));
    m_inFlight.insert(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void LoginWebServer::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!m_inFlight.remove(reply))
        return; // abandoned
    if (reply->error() != QNetworkReply::NoError)
        qCWarning(lcPortal) << "web login:" << reply->errorString();
    emit sigReplyMessage(OaHttp::bodyText(reply->readAll()));
}

void LoginWebServer::quitThread()
{
    const auto pending = m_inFlight;
    m_inFlight.clear();
    for (QNetworkReply *reply : pending) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}
