#include "media/ChatMessageToServer.h"

ChatMessageToServer::ChatMessageToServer(QObject *parent) : QObject(parent) {}

ChatMessageToServer *ChatMessageToServer::instance()
{
    static ChatMessageToServer *self = new ChatMessageToServer;
    return self;
}
