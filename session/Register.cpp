#include "session/Register.h"

#include "platform/Log.h"
#include "session/LoginServer.h"
#include "session/XmppLogText.h"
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
    if (strServerIP.trimmed().isEmpty())
        return;
    qCDebug(lcXmpp).noquote() << "openfire注册参数 " << strServerIP << strUserName << XmppLogText::masked()
                              << strServerName << strPort << strOid;
    XmppRegistrationRequest request;
    request.endpoint = m_session->endpoint(strServerName, strServerIP, strPort);
    request.node = strOid + QStringLiteral("pq") + strUserName;
    request.password = m_session->accountPassword();
    m_session->worker()->requestRegistration(request);
}
