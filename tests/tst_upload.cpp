// Uploads: the multipart body exactly as it goes on the wire (recorded by a
// small TCP server), the text-store body, refused files, the recognition of
// the portal's answer, transfer failures, and a round trip through the demo
// portal started as a real process.
#include "media/ChatMessageToServer.h"
#include "media/ChatTransferFile.h"
#include "media/ChatTransferFileThread.h"
#include "session/UploadForm.h"
#include "session/OaHttp.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The body of the upload form as the protocol describes it, line by line;
// every "\n" of the template is a CR LF on the wire.
QByteArray expectedUploadBody(const QString &path, const QByteArray &bytes)
{
    QByteArray head = R"(----------------------------------------adf70as00sd0fsf
Content-Disposition: form-data; name="DEST_UID"

1
----------------------------------------adf70as00sd0fsf
Content-Disposition: form-data; name="DURATION"

0
----------------------------------------adf70as00sd0fsf
Content-Disposition: form-data; name="UPLOAD_MODE"

0
----------------------------------------adf70as00sd0fsf
Content-Disposition: form-data; name="file"; filename="@PATH@"
Content-Type: multipart/form-data

)";
    QByteArray tail = R"(
----------------------------------------adf70as00sd0fsf
Content-Disposition: form-data; name="upload"

1
----------------------------------------adf70as00sd0fsf--)";
    head.replace("\n", "\r\n").replace("@PATH@", path.toUtf8());
    tail.replace("\n", "\r\n");
    return head + bytes + tail;
}

// The text store: the three fields, then one part whose only header is the
// Content-Type line.
QByteArray expectedTextStoreBody()
{
    QByteArray body = R"(----------------------------------------adf70as00sd0fsf
Content-Disposition: form-data; name="DEST_UID"

1
----------------------------------------adf70as00sd0fsf
Content-Disposition: form-data; name="DURATION"

0
----------------------------------------adf70as00sd0fsf
Content-Disposition: form-data; name="UPLOAD_MODE"

0
----------------------------------------adf70as00sd0fsf
Content-Type: multipart/form-data

Content-Disposition: form-data; name="upload"

1
----------------------------------------adf70as00sd0fsf--)";
    return body.replace("\n", "\r\n");
}

// Records the raw bytes of each request (headers, then as many body bytes
// as its Content-Length announces) and answers with a fixed status and body.
class RecordingServer : public QTcpServer
{
    Q_OBJECT
public:
    int status = 200;
    QByteArray answer = R"({"status":"ok"})";
    QList<QByteArray> requests;

    bool start() { return listen(QHostAddress::LocalHost, 0); }
    QString url(const QString &pathAndQuery) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()) + pathAndQuery;
    }

    static QByteArray head(const QByteArray &request) { return request.left(request.indexOf("\r\n\r\n")); }
    static QByteArray body(const QByteArray &request) { return request.mid(request.indexOf("\r\n\r\n") + 4); }
    static QByteArray header(const QByteArray &request, const QByteArray &name)
    {
        for (const QByteArray &line : head(request).split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return QByteArray();
    }

signals:
    void recorded();

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        auto *seen = new QByteArray;
        connect(socket, &QTcpSocket::disconnected, socket, [socket, seen] {
            delete seen;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, seen] {
            seen->append(socket->readAll());
            const int end = seen->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const qint64 length = header(*seen, "Content-Length").toLongLong();
            if (seen->size() - (end + 4) < length)
                return;
            requests.append(*seen);
            seen->clear();
            socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n"
                          "Content-Length: " + QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n"
                          + answer);
            socket->disconnectFromHost();
            emit recorded();
        });
    }
};

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Descriptors of this process that point at path.
int openDescriptors(const QString &path)
{
    int n = 0;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        n += fd.symLinkTarget() == canonical ? 1 : 0;
    return n;
}

struct Outcome
{
    QList<QVariantList> replies;
    QList<QVariantList> failures;
};

// Runs one upload through the facade and waits (bounded) for its end.
Outcome uploadThroughFacade(ChatTransferFile &facade, const QString &addr, const QString &path,
                            const QString &session, const QString &uid)
{
    QSignalSpy replies(&facade, &ChatTransferFile::sigReplyMessage);
    QSignalSpy failures(&facade, &ChatTransferFile::sigUploadFailed);
    Outcome out;
    if (!facade.start(addr, path, session, uid))
        return out;
    QElapsedTimer waited;
    waited.start();
    while (replies.isEmpty() && failures.isEmpty() && waited.elapsed() < 20000)
        replies.wait(200);
    out.replies = replies;
    out.failures = failures;
    return out;
}

} // namespace

class TestUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void bodyOnTheWire_data();
    void bodyOnTheWire();

    void textStoreBodyOnTheWire();
    void textStoreThroughPortal();

    void refusedFiles_data();
    void refusedFiles();

    void answerRecognition_data();
    void answerRecognition();

    void transferFailures_data();
    void transferFailures();

    void workerReleasedAndFileClosed();

    void uuidAndTime();

    void roundTripThroughPortal_data();
    void roundTripThroughPortal();

private:
    QTemporaryDir m_dir;
    TestSupport::DemoPortal m_portal;
    ChatTransferFile m_facade;
    QString m_session;
};

void TestUpload::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_portal.start(), qPrintable(m_portal.log()));
    m_session = TestSupport::portalSession(m_portal.baseUrl());
    QVERIFY(!m_session.isEmpty());
}

void TestUpload::cleanup()
{
    ChatTransferFileThread::setNoticeBox({});
}

void TestUpload::bodyOnTheWire_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("chinese name, text") << QString::fromUtf8("季度报告.txt")
                                        << QByteArray("第一季度\r\n营收 1,234\n");
    QTest::newRow("one byte") << "a.bin" << QByteArray("x");
    QTest::newRow("bytes that look like the form")
        << "form.bin" << QByteArray("\r\n--" + UploadForm::boundary() + "--\r\n" + QByteArray("\0\xff", 2));
    QByteArray large(300 * 1024 + 7, Qt::Uninitialized);
    for (int i = 0; i < large.size(); ++i)
        large[i] = char((i * 131) % 251);
    QTest::newRow("larger than one read") << "large.bin" << large;
}

void TestUpload::bodyOnTheWire()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = writeFile(m_dir.filePath(name), bytes);
    QVERIFY(!path.isEmpty());
    RecordingServer server;
    QVERIFY(server.start());

    ChatTransferFileThread *worker = new ChatTransferFileThread;
    QSignalSpy progress(worker, &ChatTransferFileThread::sigSendFileData);
    QSignalSpy replies(worker, &ChatTransferFileThread::sigReplyMessage);
    worker->setStrJessionId(QStringLiteral("S3SS10N"));
    worker->setPostFilePath(path);
    worker->setServerAddr(server.url(QStringLiteral("/im/putMessage?flag=3&type=file")));
    worker->setUserid(QStringLiteral("10002"));
    QVERIFY(worker->start());
    QVERIFY(replies.wait(15000));

    QCOMPARE(server.requests.size(), 1);
    const QByteArray request = server.requests.first();
    const QByteArray expected = expectedUploadBody(path, bytes);
    QVERIFY(request.startsWith("POST /im/putMessage?flag=3&type=file HTTP/1.1\r\n"));
    QCOMPARE(RecordingServer::body(request), expected);
    QCOMPARE(RecordingServer::header(request, "Cookie"), QByteArray("JSESSIONID1=S3SS10N"));
    QCOMPARE(RecordingServer::header(request, "Content-Type"),
             "multipart/form-data; boundary=--------------------------------------adf70as00sd0fsf");
    QCOMPARE(RecordingServer::header(request, "Content-Length"), QByteArray::number(expected.size()));
    // The form built in memory is the same as the streamed one.
    QCOMPARE(UploadForm::fileBody(path, bytes), expected);

    // Progress: never a zero report, the last one the whole body, with the
    // conversation key and the path.
    QVERIFY(!progress.isEmpty());
    for (const QVariantList &p : qAsConst(progress)) {
        QVERIFY(p.at(0).toLongLong() > 0);
        QCOMPARE(p.at(1).toLongLong(), qlonglong(expected.size()));
        QCOMPARE(p.at(2).toString(), QStringLiteral("10002"));
        QCOMPARE(p.at(3).toString(), path);
    }
    QCOMPARE(progress.last().at(0).toLongLong(), qlonglong(expected.size()));
}

void TestUpload::textStoreBodyOnTheWire()
{
    RecordingServer server;
    QVERIFY(server.start());
    server.answer = R"({"flag":false,"msg":"whatever the portal says"})";
    ChatMessageToServer store;
    QSignalSpy answers(&store, &ChatMessageToServer::sigReplyMessage);
    store.sendMsgServer(QStringLiteral("C00K1E"), server.url(QStringLiteral("/im/putMessage?flag=1&content=hi")));
    QVERIFY(answers.wait(15000));
    QCOMPARE(answers.count(), 1);
    // Every answer is handed on as it is.
    QCOMPARE(answers.first().first().toString(), QString::fromUtf8(server.answer));

    const QByteArray request = server.requests.value(0);
    QVERIFY(request.startsWith("POST /im/putMessage?flag=1&content=hi HTTP/1.1\r\n"));
    QCOMPARE(RecordingServer::body(request), expectedTextStoreBody());
    QCOMPARE(RecordingServer::header(request, "Cookie"), QByteArray("JSESSIONID1=C00K1E"));
    QCOMPARE(RecordingServer::header(request, "Content-Type"),
             "multipart/form-data; boundary=--------------------------------------adf70as00sd0fsf");
    QCOMPARE(RecordingServer::header(request, "Content-Length"),
             QByteArray::number(expectedTextStoreBody().size()));
    QCOMPARE(UploadForm::textStoreBody(), expectedTextStoreBody());
}

void TestUpload::textStoreThroughPortal()
{
    const QString uuid = m_facade.strGetUuid();
    const QString stime = QString::number(QDateTime::currentSecsSinceEpoch());
    const QString addr = OaHttp::urlText(m_portal.baseUrl(), QStringLiteral("/im/putMessage"),
                                         {{"flag", "1"}, {"from_uid", "10001"}, {"to_uid", "10002"},
                                          {"content", QString::fromUtf8("表单正文 a&b")}, {"type", "text"},
                                          {"stime", stime}, {"uuid", uuid}, {"msg_type", "0"},
                                          {"charset", "utf-8"}});
    ChatMessageToServer store;
    QSignalSpy answers(&store, &ChatMessageToServer::sigReplyMessage);
    store.sendMsgServer(m_session, addr);
    QVERIFY(answers.wait(15000));
    const QJsonObject answer = QJsonDocument::fromJson(answers.first().first().toString().toUtf8()).object();
    QVERIFY2(answer.value("flag").toBool(), qPrintable(answers.first().first().toString()));
    QCOMPARE(answer.value("object").toObject().value("uuid").toString(), uuid);
}

void TestUpload::refusedFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<bool>("started");
    QTest::newRow("folder") << "folder" << true << false;
    QTest::newRow("zero-byte file") << "empty" << true << false;
    QTest::newRow("missing file") << "missing" << true << false;
    QTest::newRow("one-byte file") << "one" << false << true;
    QTest::newRow("empty path") << "no path" << false << false;
    QTest::newRow("empty address") << "no address" << false << false;
}

void TestUpload::refusedFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, boxShown);
    QFETCH(bool, started);
    QString path = m_dir.filePath(QString::fromUtf8("文件夹 ") + kind);
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("empty"))
        QVERIFY(!writeFile(path, QByteArray()).isEmpty());
    else if (kind == QLatin1String("one") || kind == QLatin1String("no address"))
        QVERIFY(!writeFile(path, QByteArray("1")).isEmpty());
    else if (kind == QLatin1String("no path"))
        path.clear();

    QList<QPair<QString, QString>> boxes;
    ChatTransferFileThread::setNoticeBox(
        [&boxes](const QString &title, const QString &text) { boxes.append({title, text}); });
    RecordingServer server;
    QVERIFY(server.start());
    const QString addr = kind == QLatin1String("no address") ? QString() : server.url(QStringLiteral("/up"));
    QSignalSpy replies(&m_facade, &ChatTransferFile::sigReplyMessage);
    QCOMPARE(m_facade.start(addr, path, QStringLiteral("s"), QStringLiteral("10002")), started);

    if (boxShown) {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().first, QString::fromUtf8("错误提示"));
        QCOMPARE(boxes.first().second, path + QString::fromUtf8("文件是空文件或是文件夹"));
    } else {
        QVERIFY(boxes.isEmpty());
    }
    if (started) {
        QVERIFY(replies.wait(15000));
        QCOMPARE(server.requests.size(), 1);
        QVERIFY(RecordingServer::body(server.requests.first()).contains("\r\n\r\n1\r\n--"));
    } else {
        QTest::qWait(100);   // a request that should not exist has time to arrive
        QVERIFY(server.requests.isEmpty());
    }
}

void TestUpload::answerRecognition_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("msgType");   // 0: no sigReplyMessage, sigUploadFailed instead

    QTest::newRow("picture and voice keys: picture wins")
        << QByteArray(R"({"status":"ok","voice_time":"3","file_height":20})") << 2;
    QTest::newRow("picture") << QByteArray(R"({"file_height":0,"status":"ok","file_width":0})") << 2;
    QTest::newRow("voice clip") << QByteArray(R"({"status":"ok","voice_time":"7"})") << 3;
    QTest::newRow("plain file") << QByteArray(R"({"status":"ok","file_url":"id=1&name=a.txt"})") << 1;
    QTest::newRow("OK in capitals") << QByteArray(R"({"status":"OK","file_height":1})") << 0;
    QTest::newRow("status with blanks") << QByteArray(R"({"status":" ok"})") << 0;
    QTest::newRow("status refused") << QByteArray(R"({"status":"error","msg":"文件过大"})") << 0;
    QTest::newRow("no status") << QByteArray(R"({"file_url":"id=1&name=a.txt"})") << 0;
    QTest::newRow("status not a string") << QByteArray(R"({"status":true})") << 0;
    QTest::newRow("not JSON") << QByteArray("ok") << 0;
    QTest::newRow("JSON array") << QByteArray(R"([{"status":"ok"}])") << 0;
    QTest::newRow("empty answer") << QByteArray() << 0;
}

void TestUpload::answerRecognition()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, msgType);
    const QString path = writeFile(m_dir.filePath(QStringLiteral("answer.txt")), "payload");
    RecordingServer server;
    QVERIFY(server.start());
    server.answer = answer;

    const Outcome out = uploadThroughFacade(m_facade, server.url(QStringLiteral("/up")), path, QStringLiteral("s"),
                                            QStringLiteral("room@conference.im.tovrin.local"));
    if (msgType == 0) {
        QVERIFY(out.replies.isEmpty());
        QCOMPARE(out.failures.size(), 1);
        QCOMPARE(out.failures.first().at(0).toString(), QStringLiteral("room@conference.im.tovrin.local"));
        QCOMPARE(out.failures.first().at(1).toString(), path);
        QVERIFY(!out.failures.first().at(2).toString().isEmpty());
    } else {
        QVERIFY(out.failures.isEmpty());
        QCOMPARE(out.replies.size(), 1);
        const QVariantList r = out.replies.first();
        QCOMPARE(r.at(0).toInt(), msgType);
        QCOMPARE(r.at(1).toInt(), 0);
        QCOMPARE(r.at(2).toString(), QString::fromUtf8(answer));
        QCOMPARE(r.at(3).toString(), QStringLiteral("room@conference.im.tovrin.local"));
    }
}

void TestUpload::transferFailures_data()
{
    QTest::addColumn<int>("status");   // 0: nothing listens
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("HTTP 500 with an ok body") << 500 << QByteArray(R"({"status":"ok"})");
    QTest::newRow("HTTP 413") << 413 << QByteArray(R"({"status":"error"})");
    QTest::newRow("connection refused") << 0 << QByteArray();
}

void TestUpload::transferFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    const QString path = writeFile(m_dir.filePath(QStringLiteral("fails.txt")), "payload");
    RecordingServer server;
    QVERIFY(server.start());
    server.status = status;
    server.answer = answer;
    const QString addr = status == 0 ? TestSupport::unusedBaseUrl() + QStringLiteral("/up")
                                     : server.url(QStringLiteral("/up"));
    const Outcome out = uploadThroughFacade(m_facade, addr, path, QStringLiteral("s"), QStringLiteral("10003"));
    QVERIFY(out.replies.isEmpty());
    QCOMPARE(out.failures.size(), 1);
    QCOMPARE(out.failures.first().at(0).toString(), QStringLiteral("10003"));
    QCOMPARE(out.failures.first().at(1).toString(), path);
}

void TestUpload::workerReleasedAndFileClosed()
{
    const QString path = writeFile(m_dir.filePath(QStringLiteral("held.txt")), "held open while sending");
    RecordingServer server;
    QVERIFY(server.start());
    QPointer<ChatTransferFileThread> worker = new ChatTransferFileThread;
    QSignalSpy replies(worker.data(), &ChatTransferFileThread::sigReplyMessage);
    worker->setPostFilePath(path);
    worker->setServerAddr(server.url(QStringLiteral("/up")));
    QVERIFY(worker->start());
    QCOMPARE(openDescriptors(path), 1);
    QVERIFY(replies.wait(15000));
    QCOMPARE(openDescriptors(path), 0);
    QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 5000);
}

void TestUpload::uuidAndTime()
{
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    const QString a = m_facade.strGetUuid();
    const QString b = m_facade.strGetUuid();
    QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
    QVERIFY2(form.match(b).hasMatch(), qPrintable(b));
    QVERIFY(a != b);
    ChatTransferFileThread worker;
    QVERIFY(form.match(worker.strGetUuid()).hasMatch());
    // Seconds, not milliseconds: within a minute of the clock.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QVERIFY(qAbs(qint64(m_facade.iGetTime()) - now) < 60);
    QVERIFY(qAbs(qint64(worker.iGetTime()) - now) < 60);
}

void TestUpload::roundTripThroughPortal_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("extraQuery");
    QTest::addColumn<int>("msgType");
    QTest::newRow("file with a chinese name") << QString::fromUtf8("季度报告.txt") << "file" << "" << 1;
    QTest::newRow("picture") << "shot.png" << "img" << "" << 2;
    QTest::newRow("voice clip") << "clip.wav" << "voice" << "&voice_time=4" << 3;
}

void TestUpload::roundTripThroughPortal()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, extraQuery);
    QFETCH(int, msgType);
    QByteArray bytes;
    if (type == QLatin1String("img")) {
        QImage image(12, 7, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
    } else {
        for (int i = 0; i < 70000; ++i)
            bytes.append(char(i % 253));
    }
    const QString path = writeFile(m_dir.filePath(name), bytes);
    QVERIFY(!path.isEmpty());
    const QString addr = OaHttp::urlText(m_portal.baseUrl(), QStringLiteral("/im/putMessage"),
                                         {{"flag", "3"}, {"from_uid", "10001"}, {"to_uid", "10002"},
                                          {"type", type}, {"of_from", "1001pq10001@im.tovrin.local"},
                                          {"of_to", "1001pq10002@im.tovrin.local"},
                                          {"stime", QString::number(QDateTime::currentSecsSinceEpoch())},
                                          {"uuid", m_facade.strGetUuid()}, {"msg_type", "0"}})
        + extraQuery;

    const Outcome out = uploadThroughFacade(m_facade, addr, path, m_session, QStringLiteral("10002"));
    QVERIFY2(out.failures.isEmpty(), qPrintable(out.failures.value(0).value(2).toString()));
    QCOMPARE(out.replies.size(), 1);
    QCOMPARE(out.replies.first().at(0).toInt(), msgType);
    const QJsonObject answer = QJsonDocument::fromJson(out.replies.first().at(2).toString().toUtf8()).object();
    QCOMPARE(answer.value("file_name").toString(), name);
    const QString fileUrl = answer.value("file_url").toString();
    QVERIFY(!fileUrl.isEmpty());

    const QByteArray fetched =
        TestSupport::httpGet(QUrl(m_portal.baseUrl() + QStringLiteral("/xs?") + fileUrl, QUrl::TolerantMode));
    QCOMPARE(fetched.size(), bytes.size());
    QVERIFY(fetched == bytes);
}

QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
