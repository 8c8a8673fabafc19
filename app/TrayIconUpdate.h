#pragma once
#include <QObject>
#include <QString>

// QML type TrayIconUpdate: changes the picture of the tray icon.
class TrayIconUpdate : public QObject
{
    Q_OBJECT
public:
    explicit TrayIconUpdate(QObject *parent = nullptr);

    // Finds the object named "TrayIcon" under the root window and sets its
    // icon; an empty text leaves the tray slot empty.
    Q_INVOKABLE void updateTrayIcon(const QString &strIcon);
};
