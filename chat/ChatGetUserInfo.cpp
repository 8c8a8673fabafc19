#include "chat/ChatGetUserInfo.h"

ChatGetUserInfo::ChatGetUserInfo(QObject *parent) : QObject(parent) {}

ChatGetUserInfo *ChatGetUserInfo::instance()
{
    static ChatGetUserInfo *self = new ChatGetUserInfo;
    return self;
}
