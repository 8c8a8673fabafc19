#include "session/ReconnectTimer.h"

#include "platform/Log.h"
#include "session/LoginServer.h"
#include "session/XmppLogText.h"

ReconnectTimer::ReconnectTimer(LoginServer *session, QObject *parent) : QObject(parent), m_session(session)
{
    connect(&m_timer, &QTimer::timeout, this, &ReconnectTimer::fire);
    connect(session, &LoginServer::sigGetConReason, this, &ReconnectTimer::onConReason);
}

void ReconnectTimer::setLoginParameters(const QString &strUserName, const QString &strPasswd,
                                        const QString &strServerName, const QString &strServerIp,
                                        const QString &strPort, const QString &strOid)
{
    m_parameters = QStringList{strUserName, strPasswd, strServerName, strServerIp, strPort, strOid};
}

void ReconnectTimer::onConReason(const QString &strReason)
{
    if (strReason == QStringLiteral("即时通讯服务连接失败")) {
        if (m_timer.isActive()) {
            qCDebug(lcXmpp).noquote() << "im掉线，但定时器进行中";
            return;
        }
        qCDebug(lcXmpp).noquote() << "im掉线，开启定时器重新登录服务器";
        m_timer.start(m_session->reconnectInterval());
        emit activeChanged();
        fire(); // the first attempt at once
        return;
    }
    qCDebug(lcXmpp).noquote() << "im成功，关闭重新登录服务器定时器";
    if (m_timer.isActive()) {
        m_timer.stop();
        emit activeChanged();
    }
}

void ReconnectTimer::fire()
{
    if (m_parameters.size() != 6)
        return;
    qCDebug(lcXmpp).noquote() << "定时器内执行，重新登录服务器" << m_parameters[5] << m_parameters[0]
                              << XmppLogText::masked() << m_parameters[2] << m_parameters[3] << m_parameters[4];
    m_session->loginSeverfunction(m_parameters[0], m_parameters[1], m_parameters[2], m_parameters[3],
                                  m_parameters[4], m_parameters[5]);
    emit sigReconnectionFired();
}
