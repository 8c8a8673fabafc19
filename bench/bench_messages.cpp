// The rows of a conversation: loading 1,000 history records into a
// conversation, against parsing the same answer alone; and making the row
// of a 1 MB text received from a peer (what the window lays out), against
// the row of a short text.
#include "app/Startup.h"
#include "chat/Conversation.h"
#include "chat/ConversationRegistry.h"
#include "media/ScreenShot.h"
#include "session/PortalClient.h"
#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Builds a compact JSON array of n history records. Every tenth record (i % 10 == 0) is a file
// with empty content, and every third is sent by 10001, the identity set in main. Time falls by 40
// s per record, so record 0 is the newest; i = 30 is both a file and one of 10001's.
QString history(int n)
{
    QJsonArray out;
    for (int i = 0; i < n; ++i) {
        const bool file = i % 10 == 0;
        const bool mine = i % 3 == 0;
        out.append(QJsonObject{
            {"from_uid", mine ? "10001" : "10002"}, {"to_uid", mine ? "10002" : "10001"},
            {"type", file ? "file" : "text"},
            {"content", file ? QString() : QStringLiteral("第%1条消息，带一点长度\\n和第二行 http://example.com/%1").arg(i)},
            {"time", 1700000000 - i * 40}, {"uuid", QStringLiteral("u%1").arg(i)},
            {"file", QJsonObject{{"file_name", file ? QStringLiteral("文件%1.pdf").arg(i) : QString()},
                                 {"file_size", "12KB"}, {"file_url", file ? QStringLiteral("id=%1").arg(i) : QString()}}}});
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

// Wraps text in the compact JSON envelope that Conversation::receive is given here.
QString envelope(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "text"}, {"data", text}, {"send_time", "1"},
                                                       {"name", "李娜"}, {"uuid", "u"}})
                                 .toJson(QJsonDocument::Compact));
}

// Receives text into a conversation and makes its row as the window does,
// laid out at the window's width.
double rowMs(QQmlEngine &engine, ConversationRegistry &registry, const QString &text)
{
    // Best of five runs. Clearing the model first makes the received message row 0, which get(0)
    // reads.
    return Bench::bestMs(5, [&] {
        Conversation *c = registry.conversation(QStringLiteral("10002"));
        c->model()->clear();
        c->receive(envelope(text));
        // The component and item are created inside each run, so their creation is part of the
        // timed cost.
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/resource/chat/ChatItem.qml")));
        const QVariantMap row = c->model()->get(0);
        QObject *item = component.createWithInitialProperties(
            {{"width", 598}, {"chatContents", row.value("chatcontents1")}, {"chatMsgType", "0"}, {"chatFlag", 1},
             {"chatTime", "0"}, {"displayText", row.value("displayText")}, {"textCut", row.value("textCut")},
             {"index", 0}});
        // A failed create exits with the QML error rather than timing nothing.
        if (!item) {
            std::fprintf(stderr, "bench_messages: %s\n", qPrintable(component.errorString()));
            std::exit(1);
        }
        // Reading height forces the text layout, and volatile keeps the read from being dropped.
        volatile double h = item->property("height").toDouble(); // lays the text out
        (void)h;
        delete item;
    });
}
} // namespace

int main(int argc, char *argv[])
{
    // The offscreen platform and software backend let the bench run without a display or GPU.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv); // the capture tool is a widget
    QTemporaryDir home;
    PortalClient portal;
    portal.setBaseUrl(QStringLiteral("http://oa.example"));
    ConversationRegistry registry(&portal, nullptr, home.path());
    // Uid 10001 matches the sender that history() marks as one's own.
    registry.setIdentity({QStringLiteral("10001"), QStringLiteral("1001"), QStringLiteral("张伟"), QString(),
                          QStringLiteral("0")});

    const QString answer = history(1000);
    // The parse-only baseline: the same bytes are converted and parsed, and the array size is
    // read.
    const double parseMs = Bench::bestMs(5, [&] {
        volatile int n = QJsonDocument::fromJson(answer.toUtf8()).array().size();
        (void)n;
    });
    // Clearing before each addHistory makes every run load 1,000 rows into an empty model.
    const double loadMs = Bench::bestMs(5, [&] {
        Conversation *c = registry.conversation(QStringLiteral("10002"));
        c->model()->clear();
        c->addHistory(answer);
    });

    QQmlEngine engine;
    ScreenShot screenshot;
    // The context properties are set before rowMs creates any ChatItem.
    Startup::publishContext(engine.rootContext(), &screenshot);
    engine.rootContext()->setContextProperty(QStringLiteral("conversations"), &registry);
    QString large;
    // Each appended line is 29 characters, so the loop stops at 34,483 lines, or 1,000,007 UTF-16
    // units.
    while (large.size() < 1000 * 1000)
        large += QStringLiteral("很长的一段话 0123456789 abcdefghij\n");
    const double shortRow = rowMs(engine, registry, QStringLiteral("好的，我通知他。 http://example.com/a"));
    const double longRow = rowMs(engine, registry, large);

    // Tab-separated: the name, the measured figure, the baseline, and the target.
    std::printf("history_load_1000_ms\t%.2f\t%.2f\tfigure<100\n", loadMs, parseMs);
    std::printf("row_of_1MB_text_ms\t%.2f\t%.2f\n", longRow, shortRow);
    return 0;
}
