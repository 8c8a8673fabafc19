#pragma once
#include <QObject>

// Context object chatVoiceMessage: voice clips.
class ChatVoiceMessage : public QObject
{
    Q_OBJECT
public:
    explicit ChatVoiceMessage(QObject *parent = nullptr);
    static ChatVoiceMessage *instance();
};
