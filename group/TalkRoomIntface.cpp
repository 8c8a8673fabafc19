#include "group/TalkRoomIntface.h"

TalkRoomIntface::TalkRoomIntface(QObject *parent) : QObject(parent) {}

TalkRoomIntface *TalkRoomIntface::instance()
{
    static TalkRoomIntface *self = new TalkRoomIntface;
    return self;
}
