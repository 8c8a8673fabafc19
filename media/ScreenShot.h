#pragma once
#include <QObject>

// Context object screenshot: the screen capture tool.
class ScreenShot : public QObject
{
    Q_OBJECT
public:
    explicit ScreenShot(QObject *parent = nullptr);
};
