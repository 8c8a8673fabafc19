#pragma once
#include <QObject>

// Context object chatMessageFromServer: conversation history from the portal.
class ChatMessageFromServer : public QObject
{
    Q_OBJECT
public:
    explicit ChatMessageFromServer(QObject *parent = nullptr);
    static ChatMessageFromServer *instance();
};
