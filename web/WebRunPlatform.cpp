#include "web/WebRunPlatform.h"

#include "platform/Log.h"
#include "session/OaHttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

WebRunPlatform::WebRunPlatform(QObject *parent) : QObject(parent) {}

void WebRunPlatform::_slot_request(const QString &strUrl, const QString &strJessionId)
{
    if (!m_net)
        m_net = new QNetworkAccessManager(this);
    const QUrl url(strUrl, QUrl::TolerantMode);
    qCDebug(lcWeb).noquote() << "request:" << OaHttp::redacted(url);
    QNetworkReply *reply = m_net->get(OaHttp::request(url, strJessionId));
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}
