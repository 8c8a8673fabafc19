// The chat envelope as other clients write and read it.
#include "chat/ChatEnvelope.h"

#include <QJsonObject>
#include <QtTest>

class TestEnvelope : public QObject
{
    Q_OBJECT
private slots:
    void single_data();
    void single();
    void group_data();
    void group();
    void parse_data();
    void parse();
    void roundTrip_data();
    void roundTrip();
    void receipts();
};

static const QString upload = QStringLiteral(
    "{\"status\":\"ok\",\"file_name\":\"报告.pdf\",\"file_size\":\"1.2M\",\"file_url\":\"f=1\",\"sendTime\":\"1700000000\"}");

void TestEnvelope::single_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text") << 0 << "你好" << "u1"
                          << R"({"type":"text","data":"你好","send_time":"1700000000","name":"张伟","uuid":"u1"})";
    QTest::newRow("text escapes") << 0 << "a\"b\\c\nd\te/" << "u2"
                                  << R"({"type":"text","data":"a\"b\\c\nd\te/","send_time":"1700000000","name":"张伟","uuid":"u2"})";
    QTest::newRow("file object bare") << 1 << upload << "u3"
                                      << R"({"type":"file","data":)" + upload + R"(,"send_time":"1700000000","name":"张伟","uuid":"u3"})";
    QTest::newRow("img") << 2 << upload << "u4"
                         << R"({"type":"img","data":)" + upload + R"(,"send_time":"1700000000","name":"张伟","uuid":"u4"})";
    QTest::newRow("voice") << 3 << upload << "u5"
                           << R"({"type":"voice","data":)" + upload + R"(,"send_time":"1700000000","name":"张伟","uuid":"u5"})";
    QTest::newRow("shake") << 4 << "抖屏" << ""
                           << R"({"type":"shaking","data":"抖屏","send_time":"1700000000","name":"张伟","uuid":""})";
    QTest::newRow("groupgeneral is not one-to-one") << 5 << "x" << "u" << "";
    QTest::newRow("negative") << -1 << "x" << "u" << "";
    QTest::newRow("unknown") << 9 << "x" << "u" << "";
}

void TestEnvelope::single()
{
    QFETCH(int, code);
    QFETCH(QString, data);
    QFETCH(QString, uuid);
    QFETCH(QString, expected);
    QCOMPARE(ChatEnvelope::buildSingle(code, data, QStringLiteral("张伟"), uuid, 1700000000), expected);
}

void TestEnvelope::group_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text: uuid before name") << 0 << "hi"
        << R"({"type":"text","data":"hi","send_time":"1700000000","uuid":"u","name":"李娜","groupname":"项目\"组"})";
    QTest::newRow("file") << 1 << upload
        << R"({"type":"file","data":)" + upload + R"(,"send_time":"1700000000","uuid":"u","name":"李娜","groupname":"项目\"组"})";
    QTest::newRow("img: name before uuid") << 2 << upload
        << R"({"type":"img","data":)" + upload + R"(,"send_time":"1700000000","name":"李娜","uuid":"u","groupname":"项目\"组"})";
    QTest::newRow("voice") << 3 << upload
        << R"({"type":"voice","data":)" + upload + R"(,"send_time":"1700000000","uuid":"u","name":"李娜","groupname":"项目\"组"})";
    QTest::newRow("groupgeneral") << 5 << "张伟邀请李娜加入群聊"
        << R"({"type":"groupgeneral","data":"张伟邀请李娜加入群聊","send_time":"1700000000","uuid":"u","name":"李娜","groupname":"项目\"组"})";
    QTest::newRow("no shakes in rooms") << 4 << "抖屏" << "";
    QTest::newRow("unknown") << 6 << "x" << "";
}

void TestEnvelope::group()
{
    QFETCH(int, code);
    QFETCH(QString, data);
    QFETCH(QString, expected);
    QCOMPARE(ChatEnvelope::buildGroup(code, data, QStringLiteral("李娜"), "u", QStringLiteral("项目\"组"), 1700000000),
             expected);
}

void TestEnvelope::parse_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("data");

    QTest::newRow("escaped line feed") << R"({"type":"text","data":"a\nb","send_time":"1","name":"n","uuid":"u"})"
                                       << true << "text" << "a\nb";
    QTest::newRow("raw line feeds from a peer") << "{\"type\":\"text\",\"data\":\"第一行\n第二行\n\",\"send_time\":\"1\",\"name\":\"n\",\"uuid\":\"u\"}"
                                                << true << "text" << "第一行\n第二行\n";
    QTest::newRow("typed backslash-n reads as a line break") << R"({"type":"text","data":"c:\\new","name":"n"})"
                                                              << true << "text" << "c:\new";
    QTest::newRow("quotes and backslashes") << R"({"type":"text","data":"\"q\" \\ end","uuid":"u"})"
                                            << true << "text" << "\"q\" \\ end";
    QTest::newRow("shake") << R"({"type":"shaking","data":"抖屏","uuid":""})" << true << "shaking" << "抖屏";
    QTest::newRow("unknown type is data too") << R"({"type":"location","data":"x"})" << true << "location" << "x";
    QTest::newRow("missing members") << R"({})" << true << "" << "";
    QTest::newRow("receipt") << "callbackmsg/6f1c" << false << "" << "";
    QTest::newRow("text mentioning receipts") << R"({"type":"text","data":"callbackmsg"})" << false << "" << "";
    QTest::newRow("unescaped quote") << R"({"type":"text","data":"a"b"})" << false << "" << "";
    QTest::newRow("script") << "alert(1)" << false << "" << "";
    QTest::newRow("array") << "[1,2]" << false << "" << "";
    QTest::newRow("empty") << "" << false << "" << "";
    QTest::newRow("raw line feed between members") << "{\"type\":\"text\",\n\"data\":\"x\"}" << false << "" << "";
}

void TestEnvelope::parse()
{
    QFETCH(QString, body);
    QFETCH(bool, ok);
    QFETCH(QString, type);
    QFETCH(QString, data);
    const ChatEnvelope::Parsed p = ChatEnvelope::parse(body);
    QCOMPARE(p.ok, ok);
    if (!ok)
        return;
    QCOMPARE(p.type, type);
    QCOMPARE(p.data.toString(), data);
}

void TestEnvelope::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("hostile") << QStringLiteral("<b>&amp;</b> \"'\\ \t 中文\r\n两行 & # = +");
    QTest::newRow("json inside") << QStringLiteral(R"({"type":"img","data":{}})");
    QTest::newRow("emoji") << QStringLiteral("👍🏽 ok");
}

void TestEnvelope::roundTrip()
{
    QFETCH(QString, text);
    const auto single = ChatEnvelope::parse(ChatEnvelope::buildSingle(0, text, "n", "u", 5));
    QVERIFY(single.ok);
    QCOMPARE(single.data.toString(), text);
    QCOMPARE(single.sendTime, QStringLiteral("5"));
    const auto group = ChatEnvelope::parse(ChatEnvelope::buildGroup(0, text, "n", "u", "g", 5));
    QCOMPARE(group.data.toString(), text);
    QCOMPARE(group.groupname, QStringLiteral("g"));

    const auto picture = ChatEnvelope::parse(ChatEnvelope::buildGroup(2, upload, "n", "u", "g", 5));
    QVERIFY(picture.data.isObject());
    QCOMPARE(picture.data.toObject().value("file_name").toString(), QStringLiteral("报告.pdf"));
    QCOMPARE(picture.name, QStringLiteral("n"));
    QCOMPARE(picture.uuid, QStringLiteral("u"));
}

void TestEnvelope::receipts()
{
    QCOMPARE(ChatEnvelope::receipt("abc"), QStringLiteral("callbackmsg/abc"));
    QVERIFY(ChatEnvelope::isReceipt("callbackmsg/abc"));
    QVERIFY(!ChatEnvelope::isReceipt(ChatEnvelope::buildSingle(0, "hello", "n", "u", 1)));
}

QTEST_GUILESS_MAIN(TestEnvelope)
#include "tst_envelope.moc"
