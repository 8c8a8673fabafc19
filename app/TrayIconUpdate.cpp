#include "app/TrayIconUpdate.h"

#include "app/TrayIcon.h"

#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlEngine>

TrayIconUpdate::TrayIconUpdate(QObject *parent) : QObject(parent) {}

void TrayIconUpdate::updateTrayIcon(const QString &strIcon)
{
    auto *engine = qobject_cast<QQmlApplicationEngine *>(qmlEngine(this));
    if (!engine || engine->rootObjects().isEmpty())
        return;
    auto *tray = engine->rootObjects().first()->findChild<TrayIcon *>(QStringLiteral("TrayIcon"));
    if (tray)
        tray->setIcon(strIcon.isEmpty() ? QIcon() : QIcon(strIcon));
}
