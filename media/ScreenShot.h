#pragma once
#include <QObject>
#include <QString>

// Context object screenshot: the screen capture tool. Capturing is not
// built yet: startShot() says so in the log and nothing is captured.
class ScreenShot : public QObject
{
    Q_OBJECT
public:
    explicit ScreenShot(QObject *parent = nullptr);

    // Starts a capture for the conversation uid.
    Q_INVOKABLE void startShot(const QString &uid);

signals:
    // A finished capture: the picture's path and the conversation it is for.
    void finishPixmap(QString strFilePath, QString uid);
};
