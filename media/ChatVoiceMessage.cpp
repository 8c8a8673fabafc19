#include "media/ChatVoiceMessage.h"

#include "platform/Log.h"

ChatVoiceMessage::ChatVoiceMessage(QObject *parent) : QObject(parent) {}

ChatVoiceMessage *ChatVoiceMessage::instance()
{
    static ChatVoiceMessage *self = new ChatVoiceMessage;
    return self;
}

void ChatVoiceMessage::playVoice(const QString &strFilePath)
{
    qCWarning(lcFiles).noquote() << "ChatVoiceMessage::playVoice: voice playback is not built yet:" << strFilePath;
    // Whoever animates a speaker stops again.
    QMetaObject::invokeMethod(this, &ChatVoiceMessage::playVoiceFinished, Qt::QueuedConnection);
}
