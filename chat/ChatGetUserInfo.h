#pragma once
#include <QObject>

// Context object chatGetUserInfo: user details from the portal.
class ChatGetUserInfo : public QObject
{
    Q_OBJECT
public:
    explicit ChatGetUserInfo(QObject *parent = nullptr);
    static ChatGetUserInfo *instance();
};
