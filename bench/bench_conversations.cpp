// The main panel's conversation list: rebuilding it from 5,000 portal
// records, against parsing the same answer alone (the least any rebuild
// must do); and recording 2,000 inbound messages into the built list.
#include "chat/ConversationModel.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {
long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

QString records(int n)
{
    QJsonArray out;
    for (int i = 0; i < n; ++i) {
        const bool room = i % 10 == 0;
        const QString peer = room ? QStringLiteral("r%1@conference.im.tovrin.local").arg(i) : QString::number(20000 + i);
        out.append(QJsonObject{{"msg_type", room ? "1" : "0"}, {"from_uid", "10001"}, {"to_uid", peer},
                               {"formUserName", "张伟"}, {"toUserName", QStringLiteral("同事%1").arg(i)},
                               {"content", QStringLiteral("第%1条消息的内容，带一点长度").arg(i)},
                               {"time", QString::number(1700000000 - i * 60)}, {"type", "text"},
                               {"list_id", QString::number(i)}, {"myStatus", ""}, {"photo", "/img/g.png"},
                               {"groupMessage", QJsonObject{{"n", i}}},
                               {"of_from", "1001pq10001@im.tovrin.local"}, {"of_to", peer}});
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString answer = records(5000);

    const double parseMs = Bench::bestMs(5, [&] {
        volatile int n = QJsonDocument::fromJson(answer.toUtf8()).array().size();
        (void)n;
    });
    ConversationModel model;
    const long before = rssKb();
    const double rebuildMs = Bench::bestMs(5, [&] { model.rebuild(answer, "10001", "http://oa"); });
    const long after = rssKb();

    // 2,000 messages from the 200 most recent peers, each moving its row up.
    const double recordMs = Bench::bestMs(3, [&] {
        for (int i = 0; i < 2000; ++i)
            model.record(QStringLiteral("新消息"), 1700000000, QString::number(20001 + (i % 200) * 3),
                         QStringLiteral("text"), QString(), false, true);
    });
    // Baseline for the burst: the same number of envelope-sized JSON parses.
    const QByteArray body = R"({"type":"text","data":"新消息","send_time":"1700000000","name":"n","uuid":"u"})";
    const double parseBurstMs = Bench::bestMs(3, [&] {
        for (int i = 0; i < 2000; ++i) {
            volatile bool ok = QJsonDocument::fromJson(body).isObject();
            (void)ok;
        }
    });

    std::printf("list_rebuild_5000_ms\t%.2f\t%.2f\tfigure<50\n", rebuildMs, parseMs);
    std::printf("list_record_2000_ms\t%.2f\t%.2f\n", recordMs, parseBurstMs);
    std::printf("list_rebuild_rss_kb\t%ld\t%ld\n", after - before > 0 ? after - before : 0,
                long(answer.toUtf8().size() / 1024));
    return 0;
}
