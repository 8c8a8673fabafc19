// The signed-in users list between client processes: a user registered by one
// client is seen by the next, a client for another user is not disturbed, and
// a client that was killed does not lock its user out.
#include "platform/SignedInUsers.h"

#include <QProcess>
#include <QSharedMemory>
#include <QTextCodec>
#include <QUuid>
#include <QtTest>
#include <memory>

namespace {

// A client process (tests/fileio_peer) answering one line per command.
class Peer
{
public:
    explicit Peer(const QString &key)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(FILEIO_PEER_BIN), {key});
        m_started = m_process.waitForStarted(10000) && readLine() == QLatin1String("ready");
    }
    ~Peer()
    {
        // A client that quits removes what it holds; killing it would leave
        // its segment behind for the system to keep.
        if (m_process.state() != QProcess::NotRunning && !quit()) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    bool started() const { return m_started; }

    QString ask(const QString &command)
    {
        m_process.write(command.toUtf8() + '\n');
        return readLine();
    }

    // Ends the process the way a crash or a task manager would: SIGKILL.
    bool kill()
    {
        m_process.kill();
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::CrashExit;
    }

    bool quit()
    {
        m_process.write("quit\n");
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::NormalExit;
    }

private:
    QString readLine()
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_process.canReadLine()) {
            if (waited.elapsed() > 20000 || m_process.state() == QProcess::NotRunning)
                return QStringLiteral("<no answer>");
            m_process.waitForReadyRead(1000);
        }
        return QString::fromUtf8(m_process.readLine()).chopped(1);
    }

    QProcess m_process;
    bool m_started = false;
};

// A key of its own for every test, so that runs side by side never meet.
QString freshKey()
{
    return QStringLiteral("BootAnimation-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

class TestSignedInUsers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultKey();
    void nextClientSeesRegistration_data();
    void nextClientSeesRegistration();
    void clientForAnotherUser();
    void ownerGoneDoesNotLockOut_data();
    void ownerGoneDoesNotLockOut();
};

void TestSignedInUsers::initTestCase()
{
    // As at the client's start: the list travels in the locale's codec.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("GB2312"));
}

void TestSignedInUsers::defaultKey()
{
    QCOMPARE(SignedInUsers::defaultKey(), QStringLiteral("BootAnimation"));
    QCOMPARE(SignedInUsers().key(), QStringLiteral("BootAnimation"));
}

void TestSignedInUsers::nextClientSeesRegistration_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("other");
    QTest::newRow("latin name") << "zhangwei" << "lisi";
    QTest::newRow("chinese name") << QStringLiteral("张伟") << QStringLiteral("李娜");
    QTest::newRow("a name inside another") << "zhangwei" << "zhang";
}

void TestSignedInUsers::nextClientSeesRegistration()
{
    QFETCH(QString, user);
    QFETCH(QString, other);
    const QString key = freshKey();

    Peer a(key);
    QVERIFY(a.started());
    QCOMPARE(a.ask("save " + user), QStringLiteral("saved"));

    Peer b(key);
    QVERIFY(b.started());
    QCOMPARE(b.ask("find " + user), QStringLiteral("true"));
    QCOMPARE(b.ask("find " + other), QStringLiteral("false"));
    QCOMPARE(b.ask("find "), QStringLiteral("false"));
    QCOMPARE(b.ask("read"), "text:----" + user);
    // The owner does not see the segment it holds.
    QCOMPARE(a.ask("read"), QStringLiteral("text:"));

    // What other clients parse: "----" + name in GB2312, NUL-terminated, and
    // nothing beyond.
    QSharedMemory raw(key);
    QVERIFY2(raw.attach(QSharedMemory::ReadOnly), qPrintable(raw.errorString()));
    const QByteArray expected = QTextCodec::codecForName("GB2312")->fromUnicode("----" + user) + '\0';
    QCOMPARE(QByteArray(static_cast<const char *>(raw.constData()), raw.size()), expected);
    raw.detach();
}

void TestSignedInUsers::clientForAnotherUser()
{
    const QString key = freshKey();
    Peer a(key);
    QVERIFY(a.started());
    QCOMPARE(a.ask("save zhangwei"), QStringLiteral("saved"));

    // A second client signs in another user: its check passes, and its
    // registration leaves the first client's list as it was (the segment
    // belongs to the first client).
    Peer b(key);
    QVERIFY(b.started());
    QCOMPARE(b.ask("find lisi"), QStringLiteral("false"));
    QCOMPARE(b.ask("save lisi"), QStringLiteral("saved"));

    Peer c(key);
    QVERIFY(c.started());
    QCOMPARE(c.ask("find zhangwei"), QStringLiteral("true"));
    QCOMPARE(c.ask("read"), QStringLiteral("text:----zhangwei"));

    // Once the first client has quit, the second one's registration takes.
    QVERIFY(a.quit());
    QCOMPARE(c.ask("find zhangwei"), QStringLiteral("false"));
    QCOMPARE(b.ask("save lisi"), QStringLiteral("saved"));
    QCOMPARE(c.ask("find lisi"), QStringLiteral("true"));
    QCOMPARE(c.ask("find zhangwei"), QStringLiteral("false"));
}

void TestSignedInUsers::ownerGoneDoesNotLockOut_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("killed with SIGKILL") << true;
    QTest::newRow("quit") << false;
}

void TestSignedInUsers::ownerGoneDoesNotLockOut()
{
    QFETCH(bool, killed);
    const QString key = freshKey();

    {
        Peer a(key);
        QVERIFY(a.started());
        QCOMPARE(a.ask("save zhangwei"), QStringLiteral("saved"));
        QVERIFY(killed ? a.kill() : a.quit());
    }

    // The next client for the same user is let in and registers it afresh.
    Peer c(key);
    QVERIFY(c.started());
    QCOMPARE(c.ask("find zhangwei"), QStringLiteral("false"));
    QCOMPARE(c.ask("save zhangwei"), QStringLiteral("saved"));

    // ... and is itself seen by the client after it, once, with nothing left
    // of the old list.
    Peer d(key);
    QVERIFY(d.started());
    QCOMPARE(d.ask("find zhangwei"), QStringLiteral("true"));
    QCOMPARE(d.ask("read"), QStringLiteral("text:----zhangwei"));
}

QTEST_GUILESS_MAIN(TestSignedInUsers)
#include "tst_fileio_signedin.moc"
