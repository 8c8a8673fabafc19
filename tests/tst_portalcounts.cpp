// The portal's mail and reminder counts: what each answer changes (counters,
// the tray's reminder notice), the poll against the demo portal, and the
// renewal of a session the portal has forgotten, with the password in no
// log line.
#include "support/TestSupport.h"
#include "session/PortalClient.h"
#include "tst_xmpp_support.h"
#include "web/PortalCounts.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest>

using XmppTest::LogCapture;

namespace {
QString counts(int email, const QString &total)
{
    return QStringLiteral(R"({"flag":true,"data":{"emailCount":%1,"totalCount":%2}})").arg(email).arg(total);
}

// What a PortalCounts told its listeners, in order: "alert N", "quiet N",
// "clear".
struct Events
{
    explicit Events(PortalCounts *c)
    {
        QObject::connect(c, &PortalCounts::reminderNotice, c, [this](int n, bool alert) {
            list << QStringLiteral("%1 %2").arg(alert ? "alert" : "quiet").arg(n);
        });
        QObject::connect(c, &PortalCounts::reminderCleared, c, [this] { list << QStringLiteral("clear"); });
    }
    QStringList list;
};
} // namespace

class TestPortalCounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void pollsThePortal();
    void renewsAnExpiredSession();
    void failedRenewalKeepsTheSession();
    void callsGoOnWithTheNewSession();

private:
    PortalClient *signedInClient(const QString &user, const QString &password);
    QByteArray steer(const QString &pathAndQuery);

    TestSupport::DemoPortal m_portal;
};

void TestPortalCounts::initTestCase()
{
    LogCapture::instance().install();
    QVERIFY(m_portal.start());
}

QByteArray TestPortalCounts::steer(const QString &pathAndQuery)
{
    return TestSupport::httpGet(QUrl(m_portal.baseUrl() + pathAndQuery));
}

PortalClient *TestPortalCounts::signedInClient(const QString &user, const QString &password)
{
    auto *client = new PortalClient(this);
    client->setBaseUrl(m_portal.baseUrl());
    client->setSessionId(TestSupport::portalSession(m_portal.baseUrl(), user, password));
    client->setCredentials(QStringLiteral("1001"), user, password, QStringLiteral("2018.10.18.8"));
    return client;
}

void TestPortalCounts::answers_data()
{
    QTest::addColumn<QStringList>("bodies");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("mail");
    QTest::addColumn<QString>("reminders");
    QTest::newRow("pending reminders alert on every second answer")
        << QStringList{counts(5, "3"), counts(5, "3"), counts(5, "3")}
        << QStringList{"alert 3", "quiet 3", "alert 3"} << "5" << "3";
    QTest::newRow("none pending clears the notice, the rhythm goes on")
        << QStringList{counts(0, "3"), counts(0, "0"), counts(0, "2"), counts(0, "2")}
        << QStringList{"alert 3", "clear", "alert 2", "quiet 2"} << "0" << "2";
    QTest::newRow("\"0\" as text is pending") << QStringList{counts(1, "\"0\"")} << QStringList{"alert 0"} << "1"
                                              << "0";
    QTest::newRow("mail alone notifies nothing") << QStringList{counts(5, "0")} << QStringList{"clear"} << "5"
                                                 << "0";
    QTest::newRow("not JSON changes nothing") << QStringList{counts(2, "1"), "<html>502</html>"}
                                              << QStringList{"alert 1"} << "2" << "1";
    QTest::newRow("an expired session changes nothing")
        << QStringList{counts(2, "1"), R"({"flag":false,"msg":"认证信息已过期，请重新登录","code":401})"}
        << QStringList{"alert 1"} << "2" << "1";
    QTest::newRow("numbers beyond the counters' range are held at their end")
        << QStringList{R"({"data":{"emailCount":1e300,"totalCount":1e300}})"} << QStringList{"alert 2147483647"}
        << "9223372036854775807" << "9223372036854775807";
    QTest::newRow("no data changes nothing") << QStringList{R"({"flag":true})", R"({"data":[]})"} << QStringList{}
                                             << "0" << "0";
}

void TestPortalCounts::answers()
{
    QFETCH(QStringList, bodies);
    QFETCH(QStringList, events);
    QFETCH(QString, mail);
    QFETCH(QString, reminders);
    PortalCounts c(nullptr);
    Events seen(&c);
    for (const QString &body : bodies)
        c.parsedata(body);
    QCOMPARE(seen.list, events);
    QCOMPARE(c.emailCount(), mail);
    QCOMPARE(c.reminderCount(), reminders);
}

// The first poll goes at once; a poll button asks again; an unreachable
// portal leaves the counters as they are.
void TestPortalCounts::pollsThePortal()
{
    PortalClient *client = signedInClient(QStringLiteral("lina"), QStringLiteral("123456"));
    QVERIFY(!client->sessionId().isEmpty());
    QVERIFY(steer("/demo/setCounts?uid=10002&emailCount=7&totalCount=4").contains("true"));
    PortalCounts c(client);
    Events seen(&c);
    QSignalSpy changed(&c, &PortalCounts::countsChanged);
    c.setUserId(QStringLiteral("2"));
    c.start();
    QVERIFY(c.running());
    QVERIFY(changed.wait(10000));
    QCOMPARE(c.emailCount(), QStringLiteral("7"));
    QCOMPARE(c.reminderCount(), QStringLiteral("4"));
    QVERIFY(steer("/demo/setCounts?uid=10002&emailCount=0&totalCount=0").contains("true"));
    c.pollNow();
    QVERIFY(changed.wait(10000));
    QCOMPARE(c.reminderCount(), QStringLiteral("0"));
    QCOMPARE(seen.list, (QStringList{"alert 4", "clear"}));

    client->setBaseUrl(TestSupport::unusedBaseUrl());
    c.pollNow();
    QVERIFY(!changed.wait(1500));
    QCOMPARE(c.emailCount(), QStringLiteral("0"));
}

// The portal forgets the session: the next call that hears so renews it
// with the sign-in credentials, the counts are asked for again, and the
// password is in no log line.
void TestPortalCounts::renewsAnExpiredSession()
{
    const QString password = QStringLiteral("Renew&Pw#%1").arg(QCoreApplication::applicationPid());
    QVERIFY(steer("/demo/setPassword?username=chenjing&password=" + QUrl::toPercentEncoding(password))
                .contains("true"));
    LogCapture::instance().clear();
    PortalClient *client = signedInClient(QStringLiteral("chenjing"), password);
    const QString first = client->sessionId();
    QVERIFY(!first.isEmpty());
    QVERIFY(steer("/demo/setCounts?uid=10005&emailCount=2&totalCount=6").contains("true"));
    PortalCounts c(client);
    QSignalSpy expired(client, &PortalClient::sessionExpired);
    QSignalSpy renewed(client, &PortalClient::sessionRenewed);
    QSignalSpy changed(&c, &PortalCounts::countsChanged);
    QVERIFY(steer("/demo/expireSessions?uid=10005").contains("true"));
    c.start();
    QVERIFY(renewed.wait(10000));
    QCOMPARE(expired.count(), 1);
    QVERIFY(client->sessionId() != first);
    QCOMPARE(renewed.first().at(0).toString(), client->sessionId());
    // Counted with the new session.
    QVERIFY(changed.wait(10000));
    QCOMPARE(c.reminderCount(), QStringLiteral("6"));
    // The page that signs the application tab in again carries the
    // credentials (and is kept out of every disk store, see the web tests).
    QVERIFY(client->renewalPageUrl().startsWith(m_portal.baseUrl() + "/tovrin/login?company=1001&USERNAME=chenjing"));

    const QStringList secrets{password, QString::fromLatin1(QUrl::toPercentEncoding(password))};
    for (const QString &line : LogCapture::instance().lines())
        for (const QString &secret : secrets)
            QVERIFY2(!line.contains(secret), qPrintable(line));
    QVERIFY(LogCapture::instance().contains(QStringLiteral("portal session renewed")));
}

void TestPortalCounts::failedRenewalKeepsTheSession()
{
    PortalClient *client = signedInClient(QStringLiteral("wangfang"), QStringLiteral("123456"));
    const QString first = client->sessionId();
    client->setCredentials(QStringLiteral("1001"), QStringLiteral("wangfang"), QStringLiteral("wrong"),
                           QStringLiteral("2018.10.18.8"));
    PortalCounts c(client);
    QSignalSpy failed(client, &PortalClient::renewalFailed);
    QVERIFY(steer("/demo/expireSessions?uid=10003").contains("true"));
    LogCapture::instance().clear();
    // A call waiting for the renewal gets the answer it had.
    QStringList answers;
    client->userDetail({{QStringLiteral("uid"), QStringLiteral("10002")}}, this,
                       [&answers](const PortalClient::Reply &r) { answers << r.text(); });
    QVERIFY(failed.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 5000);
    QVERIFY2(answers.first().contains(QString::fromUtf8(PortalClient::kSessionExpiredText)), qPrintable(answers.first()));
    QCOMPARE(client->sessionId(), first);
    c.pollNow();
    QVERIFY(failed.wait(10000));
    QVERIFY(LogCapture::instance().contains(
        QStringLiteral("重新获取jsessionid失败。不处理，会在下次获取事务提醒时进行再次请求")));
    // The next poll tries again.
    c.pollNow();
    QVERIFY(failed.wait(10000));
    QCOMPARE(answers.size(), 1);
}

// A call that carried the session hears that it expired: it waits for the
// renewal and goes again once, so its caller sees the real answer.
void TestPortalCounts::callsGoOnWithTheNewSession()
{
    PortalClient *client = signedInClient(QStringLiteral("liuyang"), QStringLiteral("123456"));
    QVERIFY(steer("/demo/expireSessions?uid=10004").contains("true"));
    QStringList answers;
    QSignalSpy renewed(client, &PortalClient::sessionRenewed);
    client->userDetail({{QStringLiteral("uid"), QStringLiteral("10002")}}, this,
                       [&answers](const PortalClient::Reply &r) { answers << r.text(); });
    QVERIFY(renewed.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 10000);
    QVERIFY2(answers.first().contains(QStringLiteral("李娜")), qPrintable(answers.first()));
}

QTEST_GUILESS_MAIN(TestPortalCounts)
#include "tst_portalcounts.moc"
