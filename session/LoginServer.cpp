#include "session/LoginServer.h"

LoginServer::LoginServer(QObject *parent) : QObject(parent) {}

LoginServer *LoginServer::instance()
{
    static LoginServer *self = new LoginServer;
    return self;
}
