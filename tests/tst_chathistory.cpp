// The history object: hexadecimal text decoding, and fetching stored
// messages from the demo portal started as a real process.
#include "chat/ChatMessageFromServer.h"
#include "session/OaHttp.h"
#include "support/TestSupport.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUuid>
#include <QtTest>

namespace {
const QString kDomain = QStringLiteral("im.tovrin.local");
QString address(const QString &uid) { return QStringLiteral("1001pq%1@%2").arg(uid, kDomain); }

// POSTs an empty body to url and returns the answer (bounded wait).
QByteArray post(const QUrl &url)
{
    QNetworkAccessManager net;
    QNetworkRequest request = OaHttp::request(url, QString(), 10000);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("multipart/form-data;boundary=----------------------------------------adf70as00sd0fsf"));
    return TestSupport::awaitBody(net.post(request, QByteArray()));
}

// Calls getMsgServer and waits (bounded) for its one answer.
QString fetch(ChatMessageFromServer &history, const QString &cookie, const QString &address)
{
    QSignalSpy spy(&history, &ChatMessageFromServer::sigReplyMessage);
    history.getMsgServer(cookie, address);
    if (!spy.wait(15000) || spy.count() != 1)
        return QStringLiteral("<no answer>");
    return spy.at(0).at(0).toString();
}
} // namespace

class TestChatHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void strHexToText_data();
    void strHexToText();

    void storedTextComesBack_data();
    void storedTextComesBack();

    void sendsSessionCookie_data();
    void sendsSessionCookie();

    void failureGivesEmptyAnswer_data();
    void failureGivesEmptyAnswer();

private:
    TestSupport::DemoPortal m_portal;
    ChatMessageFromServer m_history;
};

void TestChatHistory::initTestCase()
{
    QVERIFY2(m_portal.start(), qPrintable(m_portal.log()));
}

void TestChatHistory::strHexToText_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QByteArray>("utf8");

    QTest::newRow("chinese") << "e4bda0e5a5bd" << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd");
    QTest::newRow("upper case digits") << "E4BDA0E5A5BD" << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd");
    QTest::newRow("spaces skipped") << "41 42 43" << QByteArray("ABC");
    QTest::newRow("odd length: lone leading digit") << "414" << QByteArray("\x04\x14");
    QTest::newRow("odd length: pairs from the end") << "14142" << QByteArray("\x01\x41\x42");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("non-digits skipped inside a pair") << "4g1-4:2" << QByteArray("AB");
    QTest::newRow("non-Latin-1 characters skipped") << QString::fromUtf8("4你1") << QByteArray("A");
    QTest::newRow("only non-digits") << "xyz!" << QByteArray();
    QTest::newRow("zero byte ends the text") << "41004243" << QByteArray("A");
    QTest::newRow("0x prefix makes a leading zero byte") << "0x41" << QByteArray();
    QTest::newRow("zero character cuts the input") << QString("41") + QChar(0) + QString("42")
                                                   << QByteArray("A");
    QTest::newRow("line break pair") << "610a62" << QByteArray("a\nb");
}

void TestChatHistory::strHexToText()
{
    QFETCH(QString, hex);
    QFETCH(QByteArray, utf8);
    QCOMPARE(m_history.strHexToText(hex), QString::fromUtf8(utf8));
}

void TestChatHistory::storedTextComesBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "hello history";
    QTest::newRow("query separators") << "a&b#c+d%e=f?g";
    QTest::newRow("quotes") << "he said \"hi\" and 'bye'";
    QTest::newRow("chinese") << QString::fromUtf8("你好，李娜");
    QTest::newRow("two lines") << "first line\nsecond line";
}

void TestChatHistory::storedTextComesBack()
{
    QFETCH(QString, text);
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString stime = QString::number(QDateTime::currentSecsSinceEpoch());
    const QUrl store = OaHttp::url(m_portal.baseUrl(), QStringLiteral("/im/putMessage"),
                                   {{"flag", "1"}, {"from_uid", "10001"}, {"to_uid", "10002"},
                                    {"content", text}, {"type", "text"},
                                    {"of_from", address("10001")}, {"of_to", address("10002")},
                                    {"stime", stime}, {"atime", stime + "000"}, {"uuid", uuid},
                                    {"msg_type", "0"}, {"charset", "utf-8"}});
    const QByteArray stored = post(store);
    QVERIFY2(stored.contains("ok"), stored.constData());

    const QString list = OaHttp::urlText(m_portal.baseUrl(), QStringLiteral("/im/showMessageList"),
                                         {{"of_from", address("10001")}, {"of_to", address("10002")},
                                          {"pagenum", "1"}, {"msg_type", "0"}});
    const QString answer = fetch(m_history, QString(), list);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError && doc.isArray(), qPrintable(answer));
    const QJsonArray records = doc.array();
    QVERIFY(!records.isEmpty());
    // Newest first: the text just stored leads the page.
    const QJsonObject newest = records.first().toObject();
    QCOMPARE(newest.value("uuid").toString(), uuid);
    // Line breaks are stored as backslash-n.
    QCOMPARE(newest.value("content").toString().replace(QStringLiteral("\\n"), QStringLiteral("\n")), text);
    QCOMPARE(newest.value("from_uid").toString(), QStringLiteral("10001"));
    QCOMPARE(newest.value("to_uid").toString(), QStringLiteral("10002"));
    QCOMPARE(newest.value("type").toString(), QStringLiteral("text"));
}

void TestChatHistory::sendsSessionCookie_data()
{
    QTest::addColumn<bool>("validSession");
    QTest::newRow("live session") << true;
    QTest::newRow("unknown session") << false;
}

void TestChatHistory::sendsSessionCookie()
{
    QFETCH(bool, validSession);
    QString session = QStringLiteral("no-such-session");
    if (validSession) {
        session = TestSupport::portalSession(m_portal.baseUrl());
        QVERIFY(!session.isEmpty());
    }
    // The conversation list answers only to the session's own user.
    const QString list = OaHttp::urlText(m_portal.baseUrl(), QStringLiteral("/im/getImList"),
                                         {{"of_from", address("10001")}});
    const QString answer = fetch(m_history, session, list);
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8());
    QCOMPARE(doc.isArray(), validSession);
    if (validSession)
        QVERIFY(!doc.array().isEmpty());
    else
        QCOMPARE(doc.object().value("flag").toBool(true), false);
}

void TestChatHistory::failureGivesEmptyAnswer_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("path");
    QTest::newRow("nothing listens") << false << "/im/showMessageList?of_from=a&of_to=b&pagenum=1&msg_type=0";
    QTest::newRow("refused request (400)") << true << "/im/showMessageList?pagenum=1&msg_type=0";
}

void TestChatHistory::failureGivesEmptyAnswer()
{
    QFETCH(bool, reachable);
    QFETCH(QString, path);
    const QString base = reachable ? m_portal.baseUrl() : TestSupport::unusedBaseUrl();
    QSignalSpy spy(&m_history, &ChatMessageFromServer::sigReplyMessage);
    m_history.getMsgServer(QString(), base + path);
    QVERIFY(spy.wait(15000));
    QCOMPARE(spy.count(), 1);
    const QString answer = spy.at(0).at(0).toString();
    QVERIFY2(answer.isEmpty(), qPrintable(answer));
}

QTEST_GUILESS_MAIN(TestChatHistory)
#include "tst_chathistory.moc"
