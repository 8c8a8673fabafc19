#include "web/WebRunPlatform.h"

#include "session/PortalClient.h"

WebRunPlatform::WebRunPlatform(QObject *parent) : QObject(parent) {}

void WebRunPlatform::_slot_request(const QString &strUrl, const QString &strJessionId)
{
    // Nobody waits for the answer: no context, no handler.
    PortalClient::instance()->getAddress(strUrl, strJessionId, PortalClient::kSmallAnswer, "request", nullptr, {});
}
