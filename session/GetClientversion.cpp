#include "session/GetClientversion.h"

#include "platform/Log.h"

GetClientversion::GetClientversion(QObject *parent) : QObject(parent) {}

void GetClientversion::getClientversionfromSever(const QString &strUrl)
{
    qCWarning(lcPortal).noquote() << "the client version check is not built yet; not asking" << strUrl;
}
