#include "media/ScreenShot.h"

#include "platform/Log.h"

ScreenShot::ScreenShot(QObject *parent) : QObject(parent) {}

void ScreenShot::startShot(const QString &uid)
{
    qCWarning(lcFiles).noquote() << "ScreenShot::startShot: screen capture is not built yet; nothing captured for"
                                 << uid;
}
