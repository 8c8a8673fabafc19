#pragma once
#include <QObject>

// QML type WebIEPlatform: portal pages in the legacy browser window.
class WebIEPlatform : public QObject
{
    Q_OBJECT
public:
    explicit WebIEPlatform(QObject *parent = nullptr);
};
