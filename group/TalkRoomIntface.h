#pragma once
#include <QObject>

// Context object talkRoomIntface: the group rooms as QML sees them.
class TalkRoomIntface : public QObject
{
    Q_OBJECT
public:
    explicit TalkRoomIntface(QObject *parent = nullptr);
    static TalkRoomIntface *instance();
};
