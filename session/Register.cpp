#include "session/Register.h"

#include "session/LoginServer.h"
#include "session/XmppWorker.h"

Register::Register(LoginServer *session, QObject *parent) : QObject(parent), m_session(session)
{
    Q_ASSERT(session);
    connect(session->worker(), &XmppWorker::registrationFinished, this, &Register::sigRegisterResult,
            Qt::QueuedConnection);
}

Register *Register::instance()
{
    static Register *self = new Register(LoginServer::instance());
    return self;
}

void Register::registerToServer(const QString &strUserName, const QString &strPassword,
                                const QString &strServerName, const QString &strServerIP,
                                const QString &strPort, const QString &strOid)
{
    Q_UNUSED(strPassword)
    m_session->registerAccount(strUserName, strServerName, strServerIP, strPort, strOid);
}
