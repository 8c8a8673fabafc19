// The connection diagnostics as the program builds them: the IM session
// against Prosody (the run's server, and servers of our own: another CA, a
// broken TLS layer, restarts), the portal client against the demo portal,
// and the transfers wired by the start-up code. The text is read as the user
// copies it.
#include "app/MediaTransfers.h"
#include "app/Startup.h"
#include "media/DownLoadManager.h"
#include "session/ConnectionDiagnostics.h"
#include "session/LoginWebServer.h"
#include "session/PortalClient.h"
#include "support/TestSupport.h"
#include "tst_xmpp_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSslSocket>
#include <QUuid>

#include <gloox/gloox.h>

using namespace XmppTest;

namespace {

// The value of a "label: value" line of the text; empty when there is none.
QString line(const QString &text, const QString &label)
{
    for (const QString &l : text.split(QLatin1Char('\n')))
        if (l.startsWith(label + QStringLiteral(": ")))
            return l.mid(label.size() + 2);
    return QString();
}

// The lines of the connection history, oldest first.
QStringList history(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList out;
    bool in = false;
    for (const QString &l : lines) {
        if (l.startsWith(QLatin1Char('[')))
            in = l.startsWith(QStringLiteral("[连接记录"));
        else if (in && !l.isEmpty())
            out << l;
    }
    return out;
}

// Waits (bounded) until the text holds needle.
bool waitFor(const ConnectionDiagnostics &d, const QString &needle, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!d.text().contains(needle) && timer.elapsed() < timeoutMs)
        QTest::qWait(20);
    return d.text().contains(needle);
}

// The TLS protocol the server agrees on with a client that, like ours,
// offers TLS 1.2 and later: a STARTTLS handshake of our own with Qt's TLS
// socket. Empty when it fails.
QString negotiatedProtocol(const ServerInfo &s)
{
    QSslSocket socket;
    socket.connectToHost(s.host, s.port);
    if (!socket.waitForConnected(5000))
        return QString();
    auto readUntil = [&socket](const QByteArray &marker) {
        QByteArray seen;
        QElapsedTimer timer;
        timer.start();
        while (!seen.contains(marker) && timer.elapsed() < 5000)
            if (socket.waitForReadyRead(500))
                seen += socket.readAll();
        return seen.contains(marker);
    };
    socket.write(QStringLiteral("<?xml version='1.0'?><stream:stream to='%1' xmlns='jabber:client' "
                                "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>")
                     .arg(s.domain)
                     .toUtf8());
    if (!readUntil("</stream:features>"))
        return QString();
    socket.write("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
    if (!readUntil("<proceed"))
        return QString();
    socket.setProtocol(QSsl::TlsV1_2OrLater);
    socket.setPeerVerifyMode(QSslSocket::VerifyNone); // only the protocol matters here
    socket.startClientEncryption();
    if (!socket.waitForEncrypted(10000))
        return QString();
    switch (socket.sessionProtocol()) {
    case QSsl::TlsV1_2:
        return QStringLiteral("TLSv1.2");
    case QSsl::TlsV1_3:
        return QStringLiteral("TLSv1.3");
    default:
        return QStringLiteral("other");
    }
}

const QString kTls = QStringLiteral("TLS");
const QString kFingerprint = QStringLiteral("证书 SHA-256");
const QString kTrust = QStringLiteral("证书信任");
const QString kServer = QStringLiteral("服务器");

} // namespace

class TestDiagnostics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void certificate_data();
    void certificate();
    void signedInSession();
    void serverRestart_data();
    void serverRestart();
    void portal_data();
    void portal();
    void transfers();
    void historyKeepsTheNewest();
    void copiesTheText();

private:
    RunServer m_run;
    TestSupport::DemoPortal m_portal;
};

void TestDiagnostics::initTestCase()
{
    qRegisterMetaType<XmppTimings>();
    LogCapture::instance().install();
    QVERIFY(m_run.ensure());
    QVERIFY2(m_portal.start(), qPrintable(m_portal.log()));
}

// How the server's certificate was trusted, or why not, with the
// fingerprint computed from the server's certificate file.
void TestDiagnostics::certificate_data()
{
    QTest::addColumn<QString>("server"); // "run", "other CA", "broken", "plain"
    QTest::addColumn<QString>("trust");  // "ca", "pin", "accept", "refuse", "" (no question)
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("connects");

    QTest::newRow("trusted by CA") << "run" << "ca" << "CA 验证通过 (CA)" << true;
    QTest::newRow("pinned") << "run" << "pin" << "指纹已固定 (pin)" << true;
    QTest::newRow("accepted by the user") << "run" << "accept" << "用户已接受 (accepted by the user)" << true;
    QTest::newRow("refused by the user") << "run" << "refuse" << "已拒绝 (refused)" << false;
    QTest::newRow("another CA, refused") << "other CA" << "refuse" << "已拒绝 (refused)" << false;
    QTest::newRow("broken TLS") << "broken" << "" << "握手失败 (TLS handshake failed)" << false;
    QTest::newRow("no TLS") << "plain" << "" << "未加密 (no TLS)" << true;
}

void TestDiagnostics::certificate()
{
    QFETCH(QString, server);
    QFETCH(QString, trust);
    QFETCH(QString, expected);
    QFETCH(bool, connects);

    std::unique_ptr<ProsodyServer> own;
    ServerInfo s = m_run.info();
    if (server != QLatin1String("run")) {
        const QString mode = server == QLatin1String("broken") ? QStringLiteral("broken-tls")
                             : server == QLatin1String("plain") ? QStringLiteral("plain")
                                                                : QStringLiteral("tls");
        own = std::make_unique<ProsodyServer>(mode);
        QVERIFY2(own->start(), qPrintable(own->output()));
        s = own->info();
    }
    const QString fp = fingerprintOf(s.certFile);

    Client c;
    ConnectionDiagnostics d;
    d.watch(&c.session);
    if (trust == QLatin1String("ca"))
        c.trustCa(s);
    if (server == QLatin1String("other CA"))
        c.trustCa(m_run.info()); // the run's CA, which did not sign this server's certificate
    if (trust == QLatin1String("pin"))
        c.setting(QStringLiteral("pinnedCert"), fp.toLower());
    if (server == QLatin1String("plain"))
        c.setting(QStringLiteral("tlsPolicy"), QStringLiteral("optional"));

    const QString user = uniqueUser();
    c.registerAccount(s, QStringLiteral("1001"), user);
    c.login(s, QStringLiteral("1001"), user);
    if (trust == QLatin1String("accept") || trust == QLatin1String("refuse")) {
        QVERIFY(c.questions.wait(15000));
        QCOMPARE(line(d.text(), kTrust), QStringLiteral("等待用户确认 (asking the user)"));
        QCOMPARE(line(d.text(), kFingerprint), fp);
        c.session.answerCertificate(fp, trust == QLatin1String("accept"));
    }
    QCOMPARE(c.nextReason(), connects ? kConnected : kFailed);
    QVERIFY(waitFor(d, connects ? QStringLiteral("已连接 (connected)") : QStringLiteral("断开 (disconnected)")));

    const QString text = d.text();
    QVERIFY2(line(text, kTrust).startsWith(expected), qPrintable(text));
    QCOMPARE(line(text, kServer), QStringLiteral("%1 端口 (port) %2").arg(s.host).arg(s.port));
    if (server == QLatin1String("plain")) {
        QCOMPARE(line(text, kTls), QStringLiteral("无"));
        QCOMPARE(line(text, kFingerprint), QStringLiteral("无"));
        return;
    }
    if (server == QLatin1String("broken")) {
        // The handshake's own failure, and no certificate.
        QVERIFY2(line(text, kTrust).size() > expected.size() + 2, qPrintable(text));
        QVERIFY2(history(text).last().contains(QStringLiteral("TLS 失败 (TLS failure)")), qPrintable(text));
        return;
    }
    // Our TLS layer asks for TLS 1.2 at least; the server picks the newest
    // both know, as it does for any such client.
    const QString protocol = negotiatedProtocol(s);
    QVERIFY(protocol == QLatin1String("TLSv1.2") || protocol == QLatin1String("TLSv1.3"));
    QVERIFY2(line(text, kTls).startsWith(protocol + QStringLiteral(", ")), qPrintable(text));
    QCOMPARE(line(text, kFingerprint), fp);
    if (!connects) {
        // Why no CA vouched for it, in the trust line and in the history.
        QVERIFY2(line(text, kTrust).size() > expected.size() + 2, qPrintable(text));
        const QStringList h = history(text);
        QVERIFY2(h.join(QLatin1Char('\n')).contains(QStringLiteral("证书被拒绝 (certificate refused): ") + fp),
                 qPrintable(text));
        QVERIFY2(h.last().contains(QStringLiteral("断开 (disconnected): TLS 失败 (TLS failure)")), qPrintable(text));
    }
}

// A good sign-in on the run's server: stream management said honestly, the
// keep-alive's round trip, every report handled on the GUI thread, and no
// password in the text.
void TestDiagnostics::signedInSession()
{
    const ServerInfo s = m_run.info();
    Client c;
    ConnectionDiagnostics d;
    d.watch(&c.session);
    QThread *seenOn = nullptr;
    bool otherThread = false;
    connect(&d, &ConnectionDiagnostics::changed, this, [&] {
        seenOn = QThread::currentThread();
        otherThread = otherThread || seenOn != qApp->thread();
    });
    const QString user = uniqueUser();
    const QString password = QStringLiteral("Pw-") + user;
    c.trustCa(s);
    c.setting(QStringLiteral("accountPassword"), password);
    QVERIFY(c.signIn(s, QStringLiteral("1001"), user));
    QVERIFY(waitFor(d, QStringLiteral("已连接 (connected)")));
    QVERIFY(c.waitHeartbeats(2));
    const QString ping = QStringLiteral("最后心跳往返 (ping)");
    QTRY_VERIFY_WITH_TIMEOUT(line(d.text(), ping) != QStringLiteral("无"), 10000);

    const QString text = d.text();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d ms, \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                 .match(line(text, ping))
                 .hasMatch(),
             qPrintable(text));
    // The run's server offers stream management.
    QVERIFY2(line(text, QStringLiteral("流管理 (XEP-0198)")).startsWith(QStringLiteral("已启用 (enabled)")),
             qPrintable(text));
    QCOMPARE(line(text, QStringLiteral("状态")), kConnected);
    QVERIFY(!text.contains(password));
    QVERIFY(seenOn);
    QVERIFY(!otherThread);

    // A server that does not offer it: not used, and said so.
    ProsodyServer plainServer;
    plainServer.removeModule(QStringLiteral("smacks"));
    QVERIFY2(plainServer.start(), qPrintable(plainServer.output()));
    Client e;
    ConnectionDiagnostics de;
    de.watch(&e.session);
    QVERIFY(e.signIn(plainServer.info(), QStringLiteral("1001"), uniqueUser()));
    QVERIFY(waitFor(de, QStringLiteral("已连接 (connected)")));
    QVERIFY2(line(de.text(), QStringLiteral("流管理 (XEP-0198)")).startsWith(QStringLiteral("未使用 (not used)")),
             qPrintable(de.text()));
}

// The server goes away (an orderly stop or a crash) and comes back: the
// history lists the disconnection with its reason, the re-login and the
// connection again, in that order.
void TestDiagnostics::serverRestart_data()
{
    QTest::addColumn<bool>("crash");
    QTest::addColumn<QString>("reason");
    QTest::newRow("orderly stop") << false << "流错误 (stream error): system-shutdown";
    QTest::newRow("crash") << true << "服务器关闭了连接 (server closed)";
}

void TestDiagnostics::serverRestart()
{
    QFETCH(bool, crash);
    QFETCH(QString, reason);
    ProsodyServer server;
    QVERIFY2(server.start(), qPrintable(server.output()));
    const ServerInfo s = server.info();
    Client c;
    ConnectionDiagnostics d;
    d.watch(&c.session);
    c.trustCa(s);
    c.session.signIn(uniqueUser(), QString(), s.domain, s.host, QString::number(s.port), QStringLiteral("1001"));
    QCOMPARE(c.nextReason(), kConnected);
    QVERIFY(waitFor(d, QStringLiteral("已连接 (connected)")));

    if (crash)
        QVERIFY(server.kill());
    else
        QVERIFY2(server.stop(), qPrintable(server.output()));
    QCOMPARE(c.nextReason(), kFailed);
    QVERIFY2(server.start(), qPrintable(server.output()));
    QTRY_VERIFY_WITH_TIMEOUT(c.session.state() == LoginServer::Connected, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(d.text().count(QStringLiteral("已连接 (connected)")) == 2, 10000);

    const QStringList h = history(d.text());
    const QString connected = QStringLiteral("已连接 (connected) %1:%2").arg(s.host).arg(s.port);
    auto index = [&h](const QString &what, int from) {
        for (int i = from; i < h.size(); ++i)
            if (h.at(i).contains(what))
                return i;
        return -1;
    };
    const int first = index(connected, 0);
    const int down = index(QStringLiteral("断开 (disconnected): "), first + 1);
    const int again = index(QStringLiteral("重新登录 (reconnecting)"), down + 1);
    const int back = index(connected, again + 1);
    QVERIFY2(first >= 0 && down > first && again > down && back > again, qPrintable(h.join(QLatin1Char('\n'))));
    // An orderly stop says why (its stream error), unless the client was
    // writing when the server closed: then the closed connection is what
    // it learnt first (a slow machine, a sanitized build).
    const QString closed = QStringLiteral("服务器关闭了连接 (server closed)");
    QVERIFY2(h.at(down).contains(QStringLiteral("  断开 (disconnected): ") + reason)
                 || (!crash && h.at(down).contains(QStringLiteral("  断开 (disconnected): ") + closed)),
             qPrintable(h.at(down)));
    // Every entry has its time.
    for (const QString &entry : h)
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  ")).match(entry).hasMatch(),
                 qPrintable(entry));
}

// The portal address and its last answer; secrets in the address of the
// portal or of a call never reach the text.
void TestDiagnostics::portal_data()
{
    QTest::addColumn<QString>("base"); // "demo", "user info", "nothing listening"
    QTest::addColumn<QString>("answer");
    QTest::newRow("demo portal") << "demo" << "HTTP 200 (web login /login)";
    QTest::newRow("address with user info") << "user info" << "HTTP 200 (web login /login)";
    QTest::newRow("nothing listening") << "nothing listening"
                                       << "无 HTTP 状态 (no HTTP status), ConnectionRefusedError (web login /login)";
}

void TestDiagnostics::portal()
{
    QFETCH(QString, base);
    QFETCH(QString, answer);
    const QString secret = QStringLiteral("S3cr-et!pw");
    QString address = base == QLatin1String("nothing listening") ? TestSupport::unusedBaseUrl() : m_portal.baseUrl();
    const QString shown = address;
    if (base == QLatin1String("user info"))
        address.replace(QStringLiteral("http://"), QStringLiteral("http://admin:") + secret + QLatin1Char('@'));

    PortalClient portal;
    ConnectionDiagnostics d;
    d.watch(&portal);
    QCOMPARE(line(d.text(), QStringLiteral("最后应答")), QStringLiteral("无"));
    portal.setBaseUrl(address);
    const QString session = TestSupport::portalSession(m_portal.baseUrl());
    QVERIFY(session.size() >= 8);
    portal.setSessionId(session);

    LoginWebServer login(&portal);
    QSignalSpy replied(&login, &LoginWebServer::sigReplyMessage);
    login.loginWebServer(LoginWebServer::loginUrl(address, QStringLiteral("1001"), QStringLiteral("zhangwei"),
                                                  secret, QStringLiteral("2018.10.18.8")));
    QVERIFY(replied.wait(15000));

    QString text = d.text();
    QCOMPARE(line(text, QStringLiteral("地址")), shown);
    QVERIFY2(line(text, QStringLiteral("最后应答")).startsWith(answer + QStringLiteral(", ")), qPrintable(text));

    // A call whose address carries the session and a password, in the path
    // and in the query.
    PortalClient::Request r;
    r.url = OaHttp::url(address, QStringLiteral("/im/showMessageList;jsessionid=") + session,
                        {{QStringLiteral("JSESSIONID1"), session}, {QStringLiteral("password"), secret}});
    r.what = "history";
    QSignalSpy answered(&portal, &PortalClient::answered);
    portal.send(r, this, {});
    QVERIFY(answered.wait(15000));
    text = d.text();
    QVERIFY2(line(text, QStringLiteral("最后应答")).contains(QStringLiteral("(history /im/showMessageList)")),
             qPrintable(text));
    QVERIFY2(!text.contains(secret), qPrintable(text));
    QVERIFY2(!text.contains(session), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("jsessionid"), Qt::CaseInsensitive), qPrintable(text));
}

// Uploads and downloads through the transfers the start-up code wires: the
// result and time of the last of each.
void TestDiagnostics::transfers()
{
    QTemporaryDir dir;
    DownLoadManager downloads(dir.path());
    MediaTransfers media(&downloads);
    LoginServer session(dir.path());
    PortalClient portal;
    ConnectionDiagnostics d;
    Startup::wireDiagnostics(&d, &session, &portal, &media, &downloads);
    const QString upload = QStringLiteral("最后上传 (upload)");
    const QString download = QStringLiteral("最后下载 (download)");
    QCOMPARE(line(d.text(), upload), QStringLiteral("无"));
    QCOMPARE(line(d.text(), download), QStringLiteral("无"));

    const QString path = dir.filePath(QStringLiteral("report.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'x'));
    f.close();
    const QString sid = TestSupport::portalSession(m_portal.baseUrl());
    const QUrl store = OaHttp::url(m_portal.baseUrl(), QStringLiteral("/im/putMessage"),
                                   {{"flag", "3"}, {"from_uid", "10001"}, {"to_uid", "10002"}, {"type", "file"},
                                    {"of_from", "1001pq10001@im.tovrin.local"},
                                    {"of_to", "1001pq10002@im.tovrin.local"},
                                    {"stime", QString::number(QDateTime::currentSecsSinceEpoch())},
                                    {"uuid", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                    {"msg_type", "0"}});
    QObject context;
    QString fileUrl;
    ChatTransfers::UploadEvents events;
    events.answered = [&fileUrl](int, const QString &answer) {
        fileUrl = QJsonDocument::fromJson(answer.toUtf8()).object().value(QStringLiteral("file_url")).toString();
    };
    QVERIFY(media.upload(store, path, sid, &context, events));
    QTRY_VERIFY_WITH_TIMEOUT(line(d.text(), upload) != QStringLiteral("无"), 15000);
    QVERIFY2(line(d.text(), upload).startsWith(QStringLiteral("成功 (ok), ")), qPrintable(d.text()));
    QTRY_VERIFY_WITH_TIMEOUT(!fileUrl.isEmpty(), 5000);

    // An upload the portal never receives (nothing listens there).
    const QUrl nowhere(TestSupport::unusedBaseUrl() + QStringLiteral("/im/putMessage?flag=3&type=file"));
    QVERIFY(media.upload(nowhere, path, sid, &context, {}));
    QTRY_VERIFY_WITH_TIMEOUT(line(d.text(), upload).startsWith(QStringLiteral("失败 (failed), ")), 15000);

    QSignalSpy done(&downloads, &DownLoadManager::signalReplyFinished);
    media.download(m_portal.baseUrl() + QStringLiteral("/xs?") + fileUrl, QStringLiteral("report.txt"),
                   QStringLiteral("1"), QString::number(QDateTime::currentSecsSinceEpoch()), QStringLiteral("k"));
    QVERIFY(done.wait(15000));
    QVERIFY2(line(d.text(), download).startsWith(QStringLiteral("成功 (ok), HTTP 200, ")), qPrintable(d.text()));

    QSignalSpy failed(&downloads, &DownLoadManager::signalDownloadFailed);
    media.download(m_portal.baseUrl() + QStringLiteral("/xs?file=does-not-exist"), QStringLiteral("gone.txt"),
                   QStringLiteral("1"), QString::number(QDateTime::currentSecsSinceEpoch()), QStringLiteral("k"));
    QVERIFY(failed.wait(15000));
    QVERIFY2(line(d.text(), download).startsWith(QStringLiteral("失败 (failed), ")), qPrintable(d.text()));
    QVERIFY(!d.text().contains(sid));
}

// A long outage does not grow the text without bound: the newest entries stay.
void TestDiagnostics::historyKeepsTheNewest()
{
    ConnectionDiagnostics d;
    const int total = ConnectionDiagnostics::kHistoryLimit + 7;
    for (int i = 1; i <= total; ++i)
        d.linkDown(gloox::ConnConnectionRefused, QStringLiteral("attempt %1").arg(i));
    const QStringList h = history(d.text());
    QCOMPARE(h.size(), ConnectionDiagnostics::kHistoryLimit);
    QVERIFY(h.first().endsWith(QStringLiteral("连接被拒绝 (connection refused): attempt 8")));
    QVERIFY(h.last().endsWith(QStringLiteral("attempt %1").arg(total)));
}

// "复制" puts exactly the text shown on the clipboard.
void TestDiagnostics::copiesTheText()
{
    ConnectionDiagnostics d;
    d.linkUp(QStringLiteral("xmpp.example.org"), 5222, int(XmppStreamManagement::NotOffered));
    QGuiApplication::clipboard()->clear();
    d.copyToClipboard();
    QCOMPARE(QGuiApplication::clipboard()->text(), d.text());
    QVERIFY(d.text().contains(QStringLiteral("xmpp.example.org")));
}

QTEST_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
