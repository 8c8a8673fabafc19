#pragma once
#include <QObject>

// Context object register: in-band registration of the user's XMPP account.
class Register : public QObject
{
    Q_OBJECT
public:
    explicit Register(QObject *parent = nullptr);
    static Register *instance();
};
