#pragma once
#include <QObject>
#include <QString>

// Context object chatVoiceMessage: voice clips. Playing is not built yet:
// playVoice() says so in the log and reports the end at once.
class ChatVoiceMessage : public QObject
{
    Q_OBJECT
public:
    explicit ChatVoiceMessage(QObject *parent = nullptr);
    static ChatVoiceMessage *instance();

    Q_INVOKABLE void playVoice(const QString &strFilePath);

signals:
    void playVoiceFinished();
};
