#include "chat/ChatMessageFromServer.h"

ChatMessageFromServer::ChatMessageFromServer(QObject *parent) : QObject(parent) {}

ChatMessageFromServer *ChatMessageFromServer::instance()
{
    static ChatMessageFromServer *self = new ChatMessageFromServer;
    return self;
}
