#pragma once
#include <QObject>

// Context object singleChat: one-to-one messages over XMPP.
class SingleChat : public QObject
{
    Q_OBJECT
public:
    explicit SingleChat(QObject *parent = nullptr);
    static SingleChat *instance();
};
