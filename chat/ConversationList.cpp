#include "chat/ConversationList.h"

#include "platform/Log.h"
#include "session/OaHttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

ConversationList::ConversationList(QObject *parent)
    : QObject(parent), m_net(new QNetworkAccessManager(this)), m_model(this)
{
}

ConversationList *ConversationList::instance()
{
    static ConversationList *self = new ConversationList;
    return self;
}

void ConversationList::getConversationList(const QString &cookie, const QString &strSeverAddress)
{
    const QUrl url(strSeverAddress, QUrl::TolerantMode);
    qCDebug(lcChat).noquote() << "conversation list:" << OaHttp::redacted(url);
    QNetworkReply *reply = m_net->get(OaHttp::request(url, cookie));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            qCWarning(lcChat) << "conversation list:" << reply->errorString();
        emit sigReplyMessage(OaHttp::bodyText(reply->readAll()));
    });
}
