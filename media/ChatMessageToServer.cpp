#include "media/ChatMessageToServer.h"

#include "platform/Log.h"
#include "session/PortalClient.h"
#include "session/UploadForm.h"

#include <QJsonDocument>
#include <QJsonObject>

ChatMessageToServer::ChatMessageToServer(QObject *parent) : ChatMessageToServer(PortalClient::instance(), parent) {}

ChatMessageToServer::ChatMessageToServer(PortalClient *portal, QObject *parent) : QObject(parent), m_portal(portal)
{
}

ChatMessageToServer *ChatMessageToServer::instance()
{
    static ChatMessageToServer *self = new ChatMessageToServer;
    return self;
}

void ChatMessageToServer::sendMsgServer(const QString &cookie, const QString &strSeverAddress)
{
    PortalClient::Request r;
    r.url = QUrl(strSeverAddress, QUrl::TolerantMode);
    r.method = PortalClient::Method::Post;
    r.cookieSession = cookie;
    r.body = UploadForm::textStoreBody();
    r.contentType = UploadForm::contentType();
    r.what = "text store";
    m_portal->send(r, this, [this](const PortalClient::Reply &reply) {
        emit sigReplyMessage(reply.ok() ? reply.text() : QString());
        if (!reply.ok())
            return;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            qCDebug(lcFiles) << "text store: the answer is not a JSON object";
            return;
        }
        const QJsonValue flag = doc.object().value(QLatin1String("flag"));
        if (!flag.isUndefined() && !flag.toBool())
            qCDebug(lcFiles) << "text store refused:" << doc.object().value(QLatin1String("msg")).toString();
    });
}
