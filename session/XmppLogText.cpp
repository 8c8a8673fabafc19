#include "session/XmppLogText.h"

#include <iterator>

namespace {

QString pick(const char *const *table, int size, int index)
{
    if (index < 0 || index >= size || !table[index])
        return QString();
    return QString::fromUtf8(table[index]);
}

} // namespace

namespace XmppLogText {

QString disconnectLine(int connectionError)
{
    static const char *const lines[] = {
        "LoginServer::onResourceBindError 不是真正的错误\n一切都很好\n",            // ConnNoError
        "LoginServer::onResourceBindError 发生流错误\n流已经关闭了\n",              // ConnStreamError
        "LoginServer::onResourceBindError 输入流的版本不支持\n",                    // ConnStreamVersionError
        "LoginServer::onResourceBindError 流已关闭(由服务器关闭)\n",                // ConnStreamClosed
        "LoginServer::onResourceBindError HTTP和SOCKS5代理需要认证\n",              // ConnProxyAuthRequired
        "LoginServer::onResourceBindError SOCKS5代理服务器身份验证失败\n",          // ConnProxyAuthFailed
        "LoginServer::onResourceBindError HTTP和SOCKS5代理需要一个不受支持的认证机制\n", // ConnProxyNoSupportedAuth
        "LoginServer::onResourceBindError 发生I/O错误\n",                           // ConnIoError
        "LoginServer::onResourceBindError 发生xml解析错误\n",                       // ConnParseError
        "LoginServer::onResourceBindError 服务器拒绝了连接(套接字级别)\n",          // ConnConnectionRefused
        "LoginServer::onResourceBindError 解决服务器的主机名失败了\n",              // ConnDnsError
        "LoginServer::onResourceBindError 内存不足\n",                              // ConnOutOfMemory
        "LoginServer::onResourceBindError 认证机制的服务器提供了不支持或服务器没有提供认证机制在所有\n", // ConnNoSupportedAuth
        "LoginServer::onResourceBindError 无法验证服务器的证书或TLS握手没有成功完成\n", // ConnTlsFailed
        "LoginServer::onResourceBindError 服务器没有提供TLS，而它被设置为必需的，或者TLS没有编译\n", // ConnTlsNotAvailable
        "LoginServer::onResourceBindError 谈判/初始化压缩失败\n",                   // ConnCompressionFailed
        "LoginServer::onResourceBindError 身份验证失败\n用户名/密码错误或帐户不存在\n", // ConnAuthenticationFailed
        "LoginServer::onResourceBindError 用户(或更高级别的协议)请求断开连接\n",    // ConnUserDisconnected
        "LoginServer::onResourceBindError 有没有有效的连接\n",                      // ConnNotConnected
    };
    return pick(lines, int(std::size(lines)), connectionError);
}

QString streamEventLine(int streamEvent)
{
    static const char *const lines[] = {
        "LoginServer::onStreamEvent: 客户端即将启动连接\n.",          // StreamEventConnecting
        "LoginServer::onStreamEvent: 客户端即将谈判加密\n.",          // StreamEventEncryption
        "LoginServer::onStreamEvent: 客户端即将协商压缩\n.",          // StreamEventCompression
        "LoginServer::onStreamEvent: 客户端即将进行身份验证\n.",      // StreamEventAuthentication
        "LoginServer::onStreamEvent: 客户端即将创建一个会话\n.",      // StreamEventSessionInit
        "LoginServer::onStreamEvent: 客户端即将绑定资源到流\n.",      // StreamEventResourceBinding
        "LoginServer::onStreamEvent: 客户端即将请求流管理\n.",        // StreamEventSMEnable
        "LoginServer::onStreamEvent: 客户端即将通过流管理请求恢复\n.", // StreamEventSMResume
        "LoginServer::onStreamEvent: 流已成功通过流管理恢复\n.",      // StreamEventSMResumed
        "LoginServer::onStreamEvent: 尝试启用流管理失败,这并不重要\n.", // StreamEventSMEnableFailed
        "LoginServer::onStreamEvent: 尝试通过Stream Management恢复中止的会话失败\n这并不重要\n.", // StreamEventSMResumeFailed
        nullptr,                                                       // StreamEventSessionCreation
        "LoginServer::onStreamEvent: 客户即将登录登记簿\n.",          // StreamEventRoster
        "LoginServer::onStreamEvent: 登录阶段完成\n.",                // StreamEventFinished
    };
    return pick(lines, int(std::size(lines)), streamEvent);
}

QString registrationLine(int registrationResult)
{
    static const char *const lines[] = {
        nullptr,                                          // RegistrationSuccess
        nullptr,                                          // RegistrationNotAcceptable
        "Register::(账号注册,账号),409.存在用户名\n",       // RegistrationConflict
        "Register:: 帐户清除：未注册的实体等待时间过长认证之前或执行除\n以外的任务注册后认证密码更改：服务器或服务不考虑通道足够安全以启用密码更改\n", // RegistrationNotAuthorized
        "Register::RegistrationBadRequest\n",             // RegistrationBadRequest
        "Register::<帐户删除：发件人没有足够的取消注册的权限\n.", // RegistrationForbidden
        "Register::<帐户移除：发送移除的实体请求以前没有注册\n.", // RegistrationRequired
        "Register::RegistrationUnexpectedRequest\n",      // RegistrationUnexpectedRequest
        "Register::密码更改：服务器或服务不允许密码更改\n .", // RegistrationNotAllowed
        "Register::资源限制：服务器或收件人缺少服务请求所需的系统资源\n", // RegistrationConstraint
        "Register::RegistrationUnknownError\n",           // RegistrationUnknownError
    };
    return pick(lines, int(std::size(lines)), registrationResult);
}

QString streamErrorCondition(int streamError)
{
    static const char *const conditions[] = {
        "bad-format", "bad-namespace-prefix", "conflict", "connection-timeout", "host-gone", "host-unknown",
        "improper-addressing", "internal-server-error", "invalid-from", "invalid-id", "invalid-namespace",
        "invalid-xml", "not-authorized", "policy-violation", "remote-connection-failed", "resource-constraint",
        "restricted-xml", "see-other-host", "system-shutdown", "undefined-condition", "unsupported-encoding",
        "unsupported-stanza-type", "unsupported-version", "xml-not-well-formed",
    };
    return pick(conditions, int(std::size(conditions)), streamError);
}

} // namespace XmppLogText
