#include "app/TrayIcon.h"

TrayIcon::TrayIcon(QObject *parent) : QSystemTrayIcon(parent) {}

void TrayIcon::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    emit triggered();
    emit triggered();
}
