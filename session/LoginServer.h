#pragma once
#include <QObject>

// Context object loginServer: the XMPP session (sign-in, status, logout).
class LoginServer : public QObject
{
    Q_OBJECT
public:
    explicit LoginServer(QObject *parent = nullptr);
    static LoginServer *instance();
};
