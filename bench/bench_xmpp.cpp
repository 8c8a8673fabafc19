// The IM session against a Prosody of its own (scripts/prosody, TLS):
//  - sign-in: loginSeverfunction until "即时通讯服务连接成功" reaches the GUI
//    thread, against a bare gloox client (its own TCP and TLS, a recv loop)
//    connecting to the same server in the same run;
//  - recovery: from a server restart until "即时通讯服务连接成功" again, with the
//    re-login timer at 1 s, against the restart itself (until the server
//    accepts connections again).
// Medians of interleaved rounds, in milliseconds.
#include "session/LoginServer.h"
#include "session/Register.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/connectiontcpclient.h>
#include <gloox/tlsbase.h>

using namespace Bench;

namespace {

const QString kConnected = QStringLiteral("即时通讯服务连接成功");

// A plain gloox client as its documentation shows it: own TCP client, the
// library's TLS with the CA set on the encryption object, a recv() loop.
struct BareClient : gloox::ConnectionListener
{
    bool done = false;
    bool connected = false;
    void onConnect() override
    {
        connected = true;
        done = true;
    }
    void onDisconnect(gloox::ConnectionError) override { done = true; }
    bool onTLSConnect(const gloox::CertInfo &info) override { return info.status == gloox::CertOk; }

    double connectMs(const std::string &jid, const std::string &password, quint16 port, const std::string &ca)
    {
        gloox::Client c{gloox::JID(jid), password};
        c.registerConnectionListener(this);
        c.setConnectionImpl(new gloox::ConnectionTCPClient(&c, c.logInstance(), "127.0.0.1", port));
        c.setTls(gloox::TLSRequired);
        QElapsedTimer t;
        t.start();
        if (!c.connect(false))
            return -1;
        c.encryptionImpl()->setCACerts({ca});
        while (!done && t.elapsed() < 10000)
            if (c.recv(100000) != gloox::ConnNoError)
                break;
        const double ms = t.nsecsElapsed() / 1e6;
        c.disconnect();
        return connected ? ms : -1;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Only the figures on the output.
    QLoggingCategory::setFilterRules(QStringLiteral("quavel.*.debug=false"));
    QTemporaryDir profile;
    Server server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_xmpp: no Prosody\n");
        return 1;
    }
    const QString host = QStringLiteral("127.0.0.1");
    const QString domain = QStringLiteral("im.tovrin.local");
    const QString port = QString::number(server.port());

    LoginServer session(profile.path());
    session.settings().writeIniFile(QStringLiteral("IMLogin"), QStringLiteral("caFile"), server.caFile());
    Register reg(&session);
    QStringList reasons;
    QObject::connect(&session, &LoginServer::sigGetConReason, [&](const QString &r) { reasons << r; });
    int registered = -100;
    QObject::connect(&reg, &Register::sigRegisterResult, [&](int r) { registered = r; });
    reg.registerToServer(QStringLiteral("7"), QString(), domain, host, port, QStringLiteral("9001"));
    if (!waitUntil([&] { return registered != -100; }, 15000) || (registered != 0 && registered != 2)) {
        std::fprintf(stderr, "bench_xmpp: registration failed (%d)\n", registered);
        return 1;
    }

    // --- sign-in
    std::vector<double> ours, bare;
    for (int round = 0; round < 15; ++round) {
        BareClient b;
        const double bareMs = b.connectMs("9001pq7@im.tovrin.local/bench", "580297", server.port(),
                                          server.caFile().toStdString());
        if (bareMs > 0)
            bare.push_back(bareMs);

        reasons.clear();
        QElapsedTimer t;
        t.start();
        session.loginSeverfunction(QStringLiteral("7"), QString(), domain, host, port, QStringLiteral("9001"));
        if (!waitUntil([&] { return !reasons.isEmpty(); }, 15000) || reasons.first() != kConnected) {
            std::fprintf(stderr, "bench_xmpp: sign-in failed\n");
            return 1;
        }
        ours.push_back(t.nsecsElapsed() / 1e6);
        session.logoutServer();
        waitUntil([&] { return reasons.size() >= 2; }, 15000);
    }
    std::printf("xmpp_signin_ms\t%.1f\t%.1f\n", median(ours), median(bare));
    std::fflush(stdout);

    // --- recovery after a restart
    XmppTimings timings;
    timings.reconnectIntervalMs = 1000;
    session.setTimings(timings);
    reasons.clear();
    // The user's sign-in: the session comes back by itself after each restart.
    session.signIn(QStringLiteral("7"), QString(), domain, host, port, QStringLiteral("9001"));
    waitUntil([&] { return reasons.contains(kConnected); }, 15000);

    std::vector<double> recovery, restart;
    for (int round = 0; round < 5; ++round) {
        reasons.clear();
        QElapsedTimer t;
        t.start();
        if (!server.stop() || !server.start()) {
            std::fprintf(stderr, "bench_xmpp: restart failed\n");
            return 1;
        }
        restart.push_back(t.nsecsElapsed() / 1e6);
        if (!waitUntil([&] { return reasons.contains(kConnected); }, 30000)) {
            std::fprintf(stderr, "bench_xmpp: no recovery\n");
            return 1;
        }
        recovery.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("xmpp_restart_recovery_ms\t%.1f\t%.1f\n", median(recovery), median(restart));
    session.logoutServer();
    server.stop();
    return 0;
}
