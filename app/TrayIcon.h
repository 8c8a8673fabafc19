#pragma once
#include <QSystemTrayIcon>

class TrayIcon : public QSystemTrayIcon
{
    Q_OBJECT
public:
    explicit TrayIcon(QObject *parent = nullptr);

signals:
    void triggered();

public slots:
    // A single click raises triggered() twice in a row: the first run of the
    // root window's handler shows the flash list, the second brings the window back.
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
};
