#include "media/ChatVoiceMessage.h"

ChatVoiceMessage::ChatVoiceMessage(QObject *parent) : QObject(parent) {}

ChatVoiceMessage *ChatVoiceMessage::instance()
{
    static ChatVoiceMessage *self = new ChatVoiceMessage;
    return self;
}
