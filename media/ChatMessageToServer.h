#pragma once
#include <QObject>

// Context object chatMessageToServer: stores sent messages on the portal.
class ChatMessageToServer : public QObject
{
    Q_OBJECT
public:
    explicit ChatMessageToServer(QObject *parent = nullptr);
    static ChatMessageToServer *instance();
};
