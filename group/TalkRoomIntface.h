#pragma once
#include <QObject>

// Context object talkRoomIntface: the group rooms as QML sees them. The
// room layer is not built yet: nothing raises its signal so far.
class TalkRoomIntface : public QObject
{
    Q_OBJECT
public:
    explicit TalkRoomIntface(QObject *parent = nullptr);
    static TalkRoomIntface *instance();

signals:
    // A room message: the envelope and its route (sender, own address and
    // message id, joined by "/").
    void _sig_appendGroudMsg(QString strMsg, QString chatuserjid);
};
