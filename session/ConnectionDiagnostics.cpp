#include "session/ConnectionDiagnostics.h"

#include "session/LoginServer.h"
#include "session/OaHttp.h"
#include "session/PortalClient.h"
#include "session/XmppWorker.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QRegularExpression>

#include <gloox/gloox.h>

namespace {

const QString kNone = QStringLiteral("无");

// A path as it may be shown: no ";name=value" parameters (servlet session
// ids travel there).
QString plainPath(const QString &path)
{
    QString p = path;
    p.remove(QRegularExpression(QStringLiteral(";[^/]*")));
    return p;
}

QString networkErrorName(int error)
{
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QString::number(error);
}

} // namespace

ConnectionDiagnostics::ConnectionDiagnostics(QObject *parent) : QObject(parent) {}

ConnectionDiagnostics *ConnectionDiagnostics::instance()
{
    static ConnectionDiagnostics *self = new ConnectionDiagnostics;
    return self;
}

void ConnectionDiagnostics::watch(LoginServer *session)
{
    m_session = session;
    m_lastState = int(session->state());
    connect(session, &LoginServer::stateChanged, this, &ConnectionDiagnostics::sessionStateChanged);
    connect(session, &LoginServer::sigCertificateQuestion, this,
            [this](const QString &fingerprint) { certificateQuestion(fingerprint); });
    // The worker lives on its own thread: its reports arrive queued, as values.
    XmppWorker *worker = session->worker();
    connect(worker, &XmppWorker::tlsChecked, this, &ConnectionDiagnostics::tlsChecked, Qt::QueuedConnection);
    connect(worker, &XmppWorker::linkUp, this, &ConnectionDiagnostics::linkUp, Qt::QueuedConnection);
    connect(worker, &XmppWorker::linkDown, this, &ConnectionDiagnostics::linkDown, Qt::QueuedConnection);
    connect(worker, &XmppWorker::pingAnswered, this, &ConnectionDiagnostics::pingAnswered, Qt::QueuedConnection);
    connect(worker, &XmppWorker::reconnectionNeeded, this, &ConnectionDiagnostics::keepAliveGaveUp,
            Qt::QueuedConnection);
    emit changed();
}

void ConnectionDiagnostics::watch(PortalClient *portal)
{
    m_portal = portal;
    connect(portal, &PortalClient::answered, this, &ConnectionDiagnostics::portalAnswered);
    connect(portal, &PortalClient::baseUrlChanged, this, &ConnectionDiagnostics::changed);
    emit changed();
}

// ---------------------------------------------------------------- events

void ConnectionDiagnostics::record(const QString &text)
{
    m_history.append({QDateTime::currentDateTime(), text});
    if (m_history.size() > kHistoryLimit)
        m_history.remove(0, m_history.size() - kHistoryLimit);
    emit changed();
}

void ConnectionDiagnostics::sessionStateChanged()
{
    const int state = int(m_session->state());
    const int previous = m_lastState;
    m_lastState = state;
    switch (state) {
    case LoginServer::Connecting:
        record(previous == LoginServer::Failed ? QStringLiteral("重新登录 (reconnecting)")
                                               : QStringLiteral("登录 (signing in)"));
        break;
    case LoginServer::LoggedOut:
        record(QStringLiteral("用户注销 (logged out)"));
        break;
    default:
        emit changed(); // the state line
        break;
    }
}

void ConnectionDiagnostics::portalAnswered(const QString &call, const QString &path, int status, int networkError)
{
    m_portalTime = QDateTime::currentDateTime();
    m_portalCall = call;
    m_portalPath = plainPath(path);
    m_portalStatus = status;
    m_portalError = networkError;
    emit changed();
}

void ConnectionDiagnostics::tlsChecked(const XmppTlsReport &report)
{
    // A failed handshake judged no certificate: what the last one was stays
    // worth seeing, with the failure.
    if (report.trust == XmppCertTrust::HandshakeFailed && m_hasTls) {
        m_tls.trust = report.trust;
        m_tls.problem = report.problem;
        m_tls.protocol.clear();
        m_tls.cipher.clear();
    } else {
        m_tls = report;
    }
    m_hasTls = true;
    m_host = report.host;
    m_port = report.port;
    if (report.trust == XmppCertTrust::Refused)
        record(QStringLiteral("证书被拒绝 (certificate refused): ") + report.fingerprint);
    emit changed();
}

void ConnectionDiagnostics::certificateQuestion(const QString &fingerprint)
{
    m_tls.fingerprint = fingerprint;
    m_tls.trust = XmppCertTrust::Asking;
    m_hasTls = true;
    record(QStringLiteral("证书待用户确认 (asking the user): ") + fingerprint);
}

void ConnectionDiagnostics::linkUp(const QString &host, quint16 port, int streamManagement)
{
    m_host = host;
    m_port = port;
    m_streamManagement = streamManagement;
    // A connection without TLS (the "optional" policy, a server without it).
    if (!m_hasTls || m_tls.host != host || m_tls.port != port) {
        m_tls = XmppTlsReport();
        m_tls.host = host;
        m_tls.port = port;
        m_hasTls = true;
    }
    record(QStringLiteral("已连接 (connected) %1:%2").arg(host).arg(port));
}

void ConnectionDiagnostics::linkDown(int connectionError, const QString &detail)
{
    m_streamManagement = -1;
    QString text = QStringLiteral("断开 (disconnected): ") + disconnectReason(connectionError);
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    record(text);
}

void ConnectionDiagnostics::pingAnswered(qint64 roundTripUs)
{
    m_pingUs = roundTripUs;
    m_pingTime = QDateTime::currentDateTime();
    emit changed();
}

void ConnectionDiagnostics::keepAliveGaveUp()
{
    record(QStringLiteral("心跳超时 (ping time-out): 连续 4 次未应答"));
}

void ConnectionDiagnostics::uploadFinished(bool ok, const QString &detail)
{
    m_upload = {QDateTime::currentDateTime(), ok, detail};
    emit changed();
}

void ConnectionDiagnostics::downloadFinished(bool ok, const QString &detail)
{
    m_download = {QDateTime::currentDateTime(), ok, detail};
    emit changed();
}

// ---------------------------------------------------------------- texts

QString ConnectionDiagnostics::disconnectReason(int connectionError)
{
    switch (connectionError) {
    case gloox::ConnNoError:
        return QStringLiteral("无错误 (no error)");
    case gloox::ConnStreamError:
        return QStringLiteral("流错误 (stream error)");
    case gloox::ConnStreamVersionError:
        return QStringLiteral("流版本不受支持 (stream version error)");
    case gloox::ConnStreamClosed:
        return QStringLiteral("服务器关闭了连接 (server closed)");
    case gloox::ConnProxyAuthRequired:
    case gloox::ConnProxyAuthFailed:
    case gloox::ConnProxyNoSupportedAuth:
        return QStringLiteral("代理认证失败 (proxy authentication)");
    case gloox::ConnIoError:
        return QStringLiteral("网络读写错误 (I/O error)");
    case gloox::ConnParseError:
        return QStringLiteral("XML 解析错误 (parse error)");
    case gloox::ConnConnectionRefused:
        return QStringLiteral("连接被拒绝 (connection refused)");
    case gloox::ConnDnsError:
        return QStringLiteral("无法解析服务器地址 (DNS error)");
    case gloox::ConnOutOfMemory:
        return QStringLiteral("内存不足 (out of memory)");
    case gloox::ConnNoSupportedAuth:
        return QStringLiteral("没有可用的认证机制 (no supported authentication)");
    case gloox::ConnTlsFailed:
        return QStringLiteral("TLS 失败 (TLS failure)");
    case gloox::ConnTlsNotAvailable:
        return QStringLiteral("服务器未提供 TLS (TLS not available)");
    case gloox::ConnCompressionFailed:
        return QStringLiteral("压缩协商失败 (compression failed)");
    case gloox::ConnAuthenticationFailed:
        return QStringLiteral("认证失败 (authentication failed)");
    case gloox::ConnUserDisconnected:
        return QStringLiteral("用户断开 (user disconnected)");
    case gloox::ConnNotConnected:
        return QStringLiteral("没有可用的连接 (not connected)");
    default:
        return QStringLiteral("未知错误 (error %1)").arg(connectionError);
    }
}

QString ConnectionDiagnostics::trustText(XmppCertTrust trust)
{
    switch (trust) {
    case XmppCertTrust::Unchecked:
        return QStringLiteral("未加密 (no TLS)");
    case XmppCertTrust::Ca:
        return QStringLiteral("CA 验证通过 (CA)");
    case XmppCertTrust::ConfiguredPin:
        return QStringLiteral("指纹已固定 (pin)");
    case XmppCertTrust::AcceptedByUser:
        return QStringLiteral("用户已接受 (accepted by the user)");
    case XmppCertTrust::Asking:
        return QStringLiteral("等待用户确认 (asking the user)");
    case XmppCertTrust::Refused:
        return QStringLiteral("已拒绝 (refused)");
    case XmppCertTrust::HandshakeFailed:
        return QStringLiteral("握手失败 (TLS handshake failed)");
    }
    return QString();
}

QString ConnectionDiagnostics::stamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString ConnectionDiagnostics::outcomeText(const Outcome &o)
{
    if (!o.time.isValid())
        return kNone;
    QString text = o.ok ? QStringLiteral("成功 (ok)") : QStringLiteral("失败 (failed)");
    if (!o.detail.isEmpty())
        text += QStringLiteral(", ") + o.detail;
    return text + QStringLiteral(", ") + stamp(o.time);
}

QString ConnectionDiagnostics::masked(QString text) const
{
    if (m_portal && m_portal->sessionId().size() >= 4) {
        const QString id = m_portal->sessionId();
        text.replace(id, QStringLiteral("xxxx"));
        text.replace(OaHttp::encodeValue(id), QStringLiteral("xxxx"));
    }
    return text;
}

QString ConnectionDiagnostics::text() const
{
    QStringList out;
    out << QStringLiteral("连接诊断");

    out << QString() << QStringLiteral("[门户 portal]");
    const QString base = m_portal ? m_portal->baseUrl() : QString();
    QString address = kNone;
    if (!base.isEmpty()) {
        QUrl url(base, QUrl::TolerantMode);
        url.setUserInfo(QString());
        url.setQuery(QString());
        url.setFragment(QString());
        address = url.toString();
    }
    out << QStringLiteral("地址: ") + address;
    if (!m_portalTime.isValid()) {
        out << QStringLiteral("最后应答: ") + kNone;
    } else {
        QString answer = m_portalStatus > 0 ? QStringLiteral("HTTP %1").arg(m_portalStatus)
                                            : QStringLiteral("无 HTTP 状态 (no HTTP status)");
        if (m_portalError != 0)
            answer += QStringLiteral(", ") + networkErrorName(m_portalError);
        out << QStringLiteral("最后应答: %1 (%2 %3), %4")
                   .arg(answer, m_portalCall, m_portalPath, stamp(m_portalTime));
    }

    out << QString() << QStringLiteral("[即时通讯 XMPP]");
    const QString state = m_session ? m_session->stateText() : QString();
    out << QStringLiteral("状态: ") + (state.isEmpty() ? QStringLiteral("未连接 (not signed in)") : state);
    out << QStringLiteral("服务器: ")
               + (m_host.isEmpty() ? kNone : QStringLiteral("%1 端口 (port) %2").arg(m_host).arg(m_port));
    if (!m_hasTls) {
        out << QStringLiteral("TLS: ") + kNone;
    } else {
        QString tls = m_tls.protocol.isEmpty() ? kNone : m_tls.protocol;
        if (!m_tls.cipher.isEmpty())
            tls += QStringLiteral(", ") + m_tls.cipher;
        out << QStringLiteral("TLS: ") + tls;
        out << QStringLiteral("证书 SHA-256: ") + (m_tls.fingerprint.isEmpty() ? kNone : m_tls.fingerprint);
        QString trust = trustText(m_tls.trust);
        if (!m_tls.problem.isEmpty() && m_tls.trust != XmppCertTrust::Ca)
            trust += QStringLiteral(": ") + m_tls.problem;
        out << QStringLiteral("证书信任: ") + trust;
    }
    QString sm;
    switch (m_streamManagement) {
    case int(XmppStreamManagement::NotOffered):
        sm = QStringLiteral("未使用 (not used): 服务器未提供");
        break;
    case int(XmppStreamManagement::Enabled):
        sm = QStringLiteral("已启用 (enabled), 不恢复会话 (no resumption)");
        break;
    case int(XmppStreamManagement::Refused):
        sm = QStringLiteral("未使用 (not used): 服务器拒绝了请求");
        break;
    default:
        sm = QStringLiteral("未使用 (not used): 未登录");
        break;
    }
    out << QStringLiteral("流管理 (XEP-0198): ") + sm;
    out << QStringLiteral("最后心跳往返 (ping): ")
               + (m_pingUs < 0 ? kNone
                               : QStringLiteral("%1 ms, %2")
                                     .arg(double(m_pingUs) / 1000.0, 0, 'f', 2)
                                     .arg(stamp(m_pingTime)));

    out << QString() << QStringLiteral("[连接记录 history] (最近 %1 条)").arg(kHistoryLimit);
    if (m_history.isEmpty())
        out << kNone;
    for (const Event &e : m_history)
        out << stamp(e.time) + QStringLiteral("  ") + e.text;

    out << QString() << QStringLiteral("[文件传输 files]");
    out << QStringLiteral("最后上传 (upload): ") + outcomeText(m_upload);
    out << QStringLiteral("最后下载 (download): ") + outcomeText(m_download);

    return masked(out.join(QLatin1Char('\n'))) + QLatin1Char('\n');
}

void ConnectionDiagnostics::copyToClipboard() const
{
    // Only an application with a user interface has a clipboard.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    QGuiApplication::clipboard()->setText(text());
}
