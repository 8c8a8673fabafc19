#include "chat/ChatGetUserInfo.h"

#include "platform/Log.h"
#include "session/OaHttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

ChatGetUserInfo::ChatGetUserInfo(QObject *parent) : QObject(parent), m_net(new QNetworkAccessManager(this)) {}

ChatGetUserInfo *ChatGetUserInfo::instance()
{
    static ChatGetUserInfo *self = new ChatGetUserInfo;
    return self;
}

void ChatGetUserInfo::getUserInfo(const QString &cookie, const QString &strSeverAddress, int flag)
{
    get(strSeverAddress, cookie, flag);
}

void ChatGetUserInfo::sendSignatureToServer(const QString &cookie, const QString &strSeverAddress, int flag)
{
    get(cookie, strSeverAddress, flag);
}

void ChatGetUserInfo::get(const QString &address, const QString &session, int flag)
{
    const QUrl url(address, QUrl::TolerantMode);
    qCDebug(lcChat).noquote() << "user details:" << OaHttp::redacted(url) << "flag" << flag;
    QNetworkReply *reply = m_net->get(OaHttp::request(url, session));
    // The flag travels with its own request.
    connect(reply, &QNetworkReply::finished, this, [this, reply, flag] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            qCWarning(lcChat) << "user details:" << reply->errorString();
        emit sigReplyMessage(OaHttp::bodyText(reply->readAll()), flag);
    });
}
