// A message round trip through Prosody, A to B and back to A: through our
// whole client stack (two users of ours: the conversation's sender, the
// one-to-one chat, the XMPP worker; on arrival the envelope goes into the
// conversation's rows as the window hands it over, and B answers from its
// conversation), against two bare gloox clients (each a recv() loop on a
// thread of its own, B echoing from its message handler) on the same server
// in the same run. Blocks of the two alternate; p50 and p99 in milliseconds.
// QUAVEL_BENCH_ROUNDTRIP_BLOCKS=1 lists the p50 of each block on standard
// error (on a shared machine the bare clients' figure moves from run to run).
#include "BenchClient.h"
#include "chat/ChatEnvelope.h"
#include "chat/Conversation.h"

#include <QCoreApplication>
#include <QLoggingCategory>

using namespace Bench;

namespace {
constexpr int kBlocks = 10;
constexpr int kPerBlock = 100;
constexpr int kWarmUp = 20;

// Round trips of ours: A sends, B's conversation takes the message and
// answers, A's conversation takes the answer, and A sends the next.
std::vector<double> ourRoundTrips(OurClient &a, OurClient &b, int count)
{
    std::vector<double> out;
    Conversation *atA = a.conversations.conversation(b.uid);
    Conversation *atB = b.conversations.conversation(a.uid);
    QElapsedTimer t;
    int done = -kWarmUp;
    auto next = [&] {
        t.start();
        a.sendText(b.uid, QStringLiteral("往返 %1 带一些正文内容").arg(done));
    };
    QMetaObject::Connection atBConn =
        QObject::connect(&b.chat, &SingleChat::getSingleMsg, [&](const QString &body, int) {
            atB->receive(body);
            b.sendText(a.uid, QStringLiteral("回声"));
        });
    QMetaObject::Connection atAConn =
        QObject::connect(&a.chat, &SingleChat::getSingleMsg, [&](const QString &body, int) {
            const int rows = atA->model()->rowCount();
            atA->receive(body);
            if (atA->model()->rowCount() == rows)
                return;
            if (done >= 0)
                out.push_back(t.nsecsElapsed() / 1e6);
            if (++done < count)
                next();
        });
    next();
    waitUntil([&] { return done >= count; }, 60000);
    QObject::disconnect(atBConn);
    QObject::disconnect(atAConn);
    atA->model()->clear();
    atB->model()->clear();
    return out;
}

// The same with bare gloox: B echoes from its handler, A sends the next
// from its handler.
std::vector<double> bareRoundTrips(BareClient &a, BareClient &b, const std::string &addressA,
                                   const std::string &addressB, const std::string &body, int count)
{
    std::vector<double> out;
    std::atomic<int> done{-kWarmUp};
    QElapsedTimer t;
    b.onMessage = [&](BareClient &self, const gloox::Message &) { self.send(addressA, body); };
    a.onMessage = [&](BareClient &self, const gloox::Message &) {
        if (done >= 0)
            out.push_back(t.nsecsElapsed() / 1e6);
        if (++done < count) {
            t.start();
            self.send(addressB, body);
        }
    };
    a.post([&] {
        t.start();
        a.send(addressB, body);
    });
    waitUntil([&] { return done.load() >= count; }, 60000);
    a.onMessage = nullptr;
    b.onMessage = nullptr;
    return out;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quavel.*.debug=false\nquavel.*.info=false"));
    Server server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_roundtrip: no Prosody\n");
        return 1;
    }
    const QString tag = QString::number(QCoreApplication::applicationPid());
    const QString uidA = "61" + tag, uidB = "62" + tag, bareA = "63" + tag, bareB = "64" + tag;
    {
        // The bare clients' accounts only have to exist.
        OurClient first, second;
        if (!first.signIn(server, bareA) || !second.signIn(server, bareB)) {
            std::fprintf(stderr, "bench_roundtrip: registration failed\n");
            return 1;
        }
        first.session.logoutServer();
        second.session.logoutServer();
        waitUntil([&] { return !first.connected && !second.connected; }, 10000);
    }
    OurClient a, b;
    if (!a.signIn(server, uidA) || !b.signIn(server, uidB)) {
        std::fprintf(stderr, "bench_roundtrip: sign-in failed\n");
        return 1;
    }
    BareClient ba(bareA, server.port(), server.caFile().toStdString());
    BareClient bb(bareB, server.port(), server.caFile().toStdString());
    if (!waitUntil([&] { return ba.connected && bb.connected; }, 20000)) {
        std::fprintf(stderr, "bench_roundtrip: the bare clients did not sign in\n");
        return 1;
    }
    // A body the size of ours: the envelope of the same text.
    const std::string body =
        ChatEnvelope::buildSingle(0, QStringLiteral("往返 100 带一些正文内容"), QStringLiteral("用户") + uidA,
                                  a.chat.newUuid(), 1700000000)
            .toStdString();
    const std::string addressA = a.addressOf(bareA).toStdString() + "/bare";
    const std::string addressB = a.addressOf(bareB).toStdString() + "/bare";

    std::vector<double> ours, bare;
    for (int block = 0; block < kBlocks; ++block) {
        const std::vector<double> o = ourRoundTrips(a, b, kPerBlock);
        const std::vector<double> g = bareRoundTrips(ba, bb, addressA, addressB, body, kPerBlock);
        if (int(o.size()) < kPerBlock || int(g.size()) < kPerBlock) {
            std::fprintf(stderr, "bench_roundtrip: round trips lost (ours %zu, bare %zu of %d)\n", o.size(),
                         g.size(), kPerBlock);
            return 1;
        }
        if (qEnvironmentVariableIsSet("QUAVEL_BENCH_ROUNDTRIP_BLOCKS"))
            std::fprintf(stderr, "block %d: p50 ours %.3f bare %.3f ms\n", block, percentile(o, 50), percentile(g, 50));
        ours.insert(ours.end(), o.begin(), o.end());
        bare.insert(bare.end(), g.begin(), g.end());
    }
    std::printf("roundtrip_p50_ms\t%.3f\t%.3f\tratio<=1.2\n", percentile(ours, 50), percentile(bare, 50));
    std::printf("roundtrip_p99_ms\t%.3f\t%.3f\tfigure<5\n", percentile(ours, 99), percentile(bare, 99));
    a.chat.detach();
    b.chat.detach();
    server.stop();
    return 0;
}
