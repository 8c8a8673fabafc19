#include "session/LogoutWebServer.h"

#include "platform/Log.h"
#include "session/OaHttp.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

LogoutWebServer::LogoutWebServer(QObject *parent)
    : QObject(parent), m_net(new QNetworkAccessManager(this))
{
}

LogoutWebServer *LogoutWebServer::instance()
{
    static LogoutWebServer *self = new LogoutWebServer;
    return self;
}

void LogoutWebServer::logoutServer(const QString &strSever, const QString &strJessionId, int bFlag)
{
    m_flag = bFlag;
    const QUrl url(strSever, QUrl::TolerantMode);
    qCDebug(lcPortal).noquote() << "logout:" << OaHttp::redacted(url);
    QNetworkReply *reply = m_net->get(OaHttp::request(url, strJessionId));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const QByteArray body = reply->readAll();
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (doc.isObject() && doc.object().value(QLatin1String("flag")).toBool(false))
            emit sigReplyMessage(OaHttp::bodyText(body), m_flag);
        else
            qCDebug(lcPortal) << "logout refused or unreachable:" << reply->errorString();
    });
}
