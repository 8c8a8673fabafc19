#include "chat/SingleChat.h"

SingleChat::SingleChat(QObject *parent) : QObject(parent) {}

SingleChat *SingleChat::instance()
{
    static SingleChat *self = new SingleChat;
    return self;
}
