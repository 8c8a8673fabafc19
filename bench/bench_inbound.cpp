// An inbound burst: 2,000 one-to-one messages through Prosody into a running
// main panel's list (the one-to-one chat object on the XMPP worker, the
// envelope parsed and recorded in the conversation model on the GUI thread),
// against a bare gloox receiver (its own recv() loop on a thread) taking the
// same burst from the same sender in the same run.
// Figures: time until the last message is in, CPU seconds of the process,
// and the longest stall of the GUI thread during the burst (against the
// longest stall of the idle GUI thread over the same time).
#include "BenchSupport.h"
#include "chat/ChatEnvelope.h"
#include "chat/ConversationModel.h"
#include "chat/SingleChat.h"
#include "session/LoginServer.h"
#include "session/Register.h"

#include <QLoggingCategory>
#include <atomic>
#include <sys/resource.h>
#include <thread>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/connectiontcpclient.h>
#include <gloox/message.h>
#include <gloox/messagehandler.h>
#include <gloox/tlsbase.h>

using namespace Bench;

namespace {
constexpr int kMessages = 2000;
const QString kConnected = QStringLiteral("即时通讯服务连接成功");
const QString kDomain = QStringLiteral("im.tovrin.local");

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Longest gap between ticks of a 1 ms timer on the GUI thread.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = qMax(m_worst, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_worst = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start(1);
    }
    double stopMs()
    {
        m_timer.stop();
        return m_worst / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

// A signed-in client of ours on a profile of its own.
struct OurClient
{
    QTemporaryDir profile;
    LoginServer session{profile.path()};
    Register reg{&session};
    SingleChat chat;
    bool connected = false;

    bool signIn(const Server &server, const QString &user)
    {
        session.settings().writeIniFile(QStringLiteral("IMLogin"), QStringLiteral("caFile"), server.caFile());
        int registered = -100;
        QObject::connect(&reg, &Register::sigRegisterResult, [&registered](int r) { registered = r; });
        QObject::connect(&session, &LoginServer::sigGetConReason, [this](const QString &r) { connected = r == kConnected; });
        const QString port = QString::number(server.port());
        reg.registerToServer(user, QString(), kDomain, QStringLiteral("127.0.0.1"), port, QStringLiteral("1001"));
        session.loginSeverfunction(user, QString(), kDomain, QStringLiteral("127.0.0.1"), port, QStringLiteral("1001"));
        chat.attach(session.worker());
        return waitUntil([this] { return connected; }, 20000);
    }
};

// gloox as its documentation shows it: a receive loop on its own thread.
struct BareReceiver : gloox::ConnectionListener, gloox::MessageHandler
{
    std::atomic<int> received{0};
    std::atomic<bool> connected{false};
    std::atomic<bool> stop{false};
    gloox::Client client;
    std::thread loop;

    BareReceiver(const std::string &jid, quint16 port, const std::string &ca)
        : client(gloox::JID(jid), "580297")
    {
        client.registerConnectionListener(this);
        client.registerMessageHandler(this);
        client.setConnectionImpl(new gloox::ConnectionTCPClient(&client, client.logInstance(), "127.0.0.1", port));
        client.setTls(gloox::TLSRequired);
        loop = std::thread([this, ca] {
            if (!client.connect(false))
                return;
            client.encryptionImpl()->setCACerts({ca});
            while (!stop && client.recv(10000) == gloox::ConnNoError) {
            }
            client.disconnect();
        });
    }
    ~BareReceiver()
    {
        stop = true;
        loop.join();
    }
    void onConnect() override { connected = true; }
    void onDisconnect(gloox::ConnectionError) override {}
    bool onTLSConnect(const gloox::CertInfo &info) override { return info.status == gloox::CertOk; }
    void handleMessage(const gloox::Message &msg, gloox::MessageSession *) override
    {
        if (!msg.body().empty())
            ++received;
    }
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quavel.*.debug=false\nquavel.*.info=false"));
    Server server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_inbound: no Prosody\n");
        return 1;
    }
    const QString tag = QString::number(QCoreApplication::applicationPid());
    OurClient sender, receiver, bareAccount;
    if (!sender.signIn(server, "81" + tag) || !receiver.signIn(server, "82" + tag)
        || !bareAccount.signIn(server, "83" + tag)) {
        std::fprintf(stderr, "bench_inbound: sign-in failed\n");
        return 1;
    }
    // The third account only had to exist: the bare receiver takes it over.
    bareAccount.session.logoutServer();
    waitUntil([&] { return !bareAccount.connected; }, 10000);

    // The panel's side of the receiver.
    ConversationModel model;
    int recorded = 0;
    QObject::connect(&receiver.chat, &SingleChat::getSingleMsg, [&](const QString &body, int gid) {
        const ChatEnvelope::Parsed p = ChatEnvelope::parse(body);
        if (!p.ok)
            return;
        model.record(p.data.toString(), p.sendTime.toLongLong(), QString::number(gid), p.type, QString(), false, true);
        ++recorded;
    });

    StallMeter meter;
    const QString to = receiver.chat.userAddress(QStringLiteral("1001"), "82" + tag);
    double cpu = cpuSeconds();
    QElapsedTimer t;
    meter.start();
    t.start();
    for (int i = 0; i < kMessages; ++i)
        sender.chat.sendMsg(0, QStringLiteral("消息 %1 带一些正文内容").arg(i), to, sender.chat.newUuid(), false,
                            QStringLiteral("压测"));
    if (!waitUntil([&] { return recorded >= kMessages; }, 120000)) {
        std::fprintf(stderr, "bench_inbound: only %d of %d arrived\n", recorded, kMessages);
        return 1;
    }
    const double oursMs = t.nsecsElapsed() / 1e6;
    const double oursCpu = cpuSeconds() - cpu;
    const double stallMs = meter.stopMs();

    // The idle GUI thread over the same time.
    meter.start();
    waitUntil([] { return false; }, int(qMin(oursMs, 3000.0)));
    const double idleStallMs = meter.stopMs();

    BareReceiver bare(("1001pq83" + tag + "@im.tovrin.local/bare").toStdString(), server.port(),
                      server.caFile().toStdString());
    if (!waitUntil([&] { return bare.connected.load(); }, 20000)) {
        std::fprintf(stderr, "bench_inbound: bare receiver did not sign in\n");
        return 1;
    }
    const QString bareTo = sender.chat.userAddress(QStringLiteral("1001"), "83" + tag);
    cpu = cpuSeconds();
    t.restart();
    for (int i = 0; i < kMessages; ++i)
        sender.chat.sendMsg(0, QStringLiteral("消息 %1 带一些正文内容").arg(i), bareTo, sender.chat.newUuid(), false,
                            QStringLiteral("压测"));
    if (!waitUntil([&] { return bare.received.load() >= kMessages; }, 120000)) {
        std::fprintf(stderr, "bench_inbound: bare receiver got %d\n", bare.received.load());
        return 1;
    }
    const double bareMs = t.nsecsElapsed() / 1e6;
    const double bareCpu = cpuSeconds() - cpu;

    std::printf("inbound_2000_ms\t%.1f\t%.1f\n", oursMs, bareMs);
    std::printf("inbound_2000_cpu_s\t%.2f\t%.2f\n", oursCpu, bareCpu);
    std::printf("inbound_gui_stall_ms\t%.1f\t%.1f\n", stallMs, idleStallMs);
    sender.chat.detach();
    receiver.chat.detach();
    server.stop();
    return 0;
}
