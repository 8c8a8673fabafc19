#include "media/ChatMessageToServer.h"

#include "media/UploadForm.h"
#include "platform/Log.h"
#include "session/OaHttp.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

ChatMessageToServer::ChatMessageToServer(QObject *parent)
    : QObject(parent), m_net(new QNetworkAccessManager(this))
{
    connect(m_net, &QNetworkAccessManager::finished, this, &ChatMessageToServer::replyFinished);
}

ChatMessageToServer *ChatMessageToServer::instance()
{
    static ChatMessageToServer *self = new ChatMessageToServer;
    return self;
}

void ChatMessageToServer::sendMsgServer(const QString &cookie, const QString &strSeverAddress)
{
    const QUrl url(strSeverAddress, QUrl::TolerantMode);
    const QByteArray body = UploadForm::textStoreBody();
    QNetworkRequest request = OaHttp::request(url);
    request.setRawHeader("Cookie", "JSESSIONID1=" + cookie.toLatin1());
    request.setHeader(QNetworkRequest::ContentTypeHeader, UploadForm::contentType());
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    qCDebug(lcFiles).noquote() << "text store:" << OaHttp::redacted(url);
    m_net->post(request, body);
}

void ChatMessageToServer::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    const QByteArray answer = reply->readAll();
    emit sigReplyMessage(OaHttp::bodyText(answer));

    if (reply->error() != QNetworkReply::NoError)
        qCWarning(lcFiles).noquote() << "text store:" << OaHttp::redacted(reply->url()) << "failed:"
                                     << reply->error()
                                     << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcFiles) << "error:" << error.errorString();
        return;
    }
    if (!doc.isObject()) {
        qCDebug(lcFiles) << "error, shoud json object";
        return;
    }
    const QJsonValue flag = doc.object().value(QLatin1String("flag"));
    if (!flag.isUndefined() && !flag.toBool())
        qCDebug(lcFiles) << "text store refused:" << doc.object().value(QLatin1String("msg")).toString();
}
