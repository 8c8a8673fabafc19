#include "media/ChatTransferFileThread.h"

#include "media/UploadBodyDevice.h"
#include "session/UploadForm.h"
#include "platform/Log.h"
#include "session/OaHttp.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

namespace {
ChatTransferFileThread::NoticeBox &installedBox()
{
    static ChatTransferFileThread::NoticeBox box;
    return box;
}

void showNotice(const QString &title, const QString &text)
{
    if (const auto &box = installedBox()) {
        box(title, text);
        return;
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcFiles).noquote() << title << text;
        return;
    }
    QMessageBox::information(nullptr, title, text);
}

// 2 picture ("file_height"), 3 voice clip ("voice_time"), 1 any other file.
int messageType(const QJsonObject &answer)
{
    if (answer.contains(QLatin1String("file_height")))
        return 2;
    if (answer.contains(QLatin1String("voice_time")))
        return 3;
    return 1;
}
} // namespace

ChatTransferFileThread::ChatTransferFileThread(QObject *parent)
    : QObject(parent), m_net(new QNetworkAccessManager(this))
{
    connect(m_net, &QNetworkAccessManager::finished, this, &ChatTransferFileThread::replyFinished);
}

ChatTransferFileThread::~ChatTransferFileThread()
{
    if (m_body)
        m_body->close();
}

void ChatTransferFileThread::setUserid(const QString &struid)
{
    m_userid = struid;
}

void ChatTransferFileThread::setServerAddr(const QString &strAddr)
{
    m_serverAddr = strAddr;
}

void ChatTransferFileThread::setPostFilePath(const QString &strFilePath)
{
    m_filePath = strFilePath;
}

void ChatTransferFileThread::setStrJessionId(const QString &strJessionId)
{
    m_sessionId = strJessionId;
}

void ChatTransferFileThread::setNoticeBox(NoticeBox box)
{
    installedBox() = std::move(box);
}

bool ChatTransferFileThread::start()
{
    if (m_filePath.isEmpty() || m_serverAddr.isEmpty() || m_body)
        return false;
    qCDebug(lcFiles).noquote() << "file.sizes start" << QUrl::fromPercentEncoding(m_filePath.toUtf8());

    // The body is the form's head, the file streamed from disk, and the
    // form's tail; the file stays open until the answer has been handled.
    m_body = new UploadBodyDevice(UploadForm::fileHead(m_filePath), m_filePath, UploadForm::fileTail(), this);
    if (QFileInfo(m_filePath).isDir() || !m_body->open(QIODevice::ReadOnly) || m_body->fileSize() == 0) {
        qCDebug(lcFiles) << "file.sizes" << m_body->fileSize();
        delete m_body;
        m_body = nullptr;
        showNotice(QStringLiteral("错误提示"), m_filePath + QStringLiteral("文件是空文件或是文件夹"));
        return false;
    }

    const QUrl url(m_serverAddr, QUrl::TolerantMode);
    QNetworkRequest request = OaHttp::request(url, QString(), kTransferTimeoutMs);
    request.setRawHeader("Cookie", "JSESSIONID1=" + m_sessionId.toLatin1());
    request.setHeader(QNetworkRequest::ContentTypeHeader, UploadForm::contentType());
    request.setHeader(QNetworkRequest::ContentLengthHeader, m_body->size());
    qCDebug(lcFiles).noquote() << "upload" << m_body->fileSize() << "bytes to" << OaHttp::redacted(url);
    m_reply = m_net->post(request, m_body);
    connect(m_reply, &QNetworkReply::uploadProgress, this, &ChatTransferFileThread::onUploadProgress);
    // The answer describes one file: anything larger is not an answer.
    connect(m_reply, &QIODevice::readyRead, this, [this] {
        if (m_reply && m_reply->bytesAvailable() > kAnswerLimit) {
            m_answerTooLarge = true;
            m_reply->abort();
        }
    });
    return true;
}

void ChatTransferFileThread::onUploadProgress(qlonglong bytesSent, qlonglong bytesTotal)
{
    qCDebug(lcFiles) << "onUploadProgress:" << bytesSent << bytesTotal;
    if (bytesSent == 0 || bytesTotal == 0)
        return;
    emit sigSendFileData(bytesSent, bytesTotal, m_userid, m_filePath);
}

void ChatTransferFileThread::replyFinished(QNetworkReply *reply)
{
    if (reply != m_reply) {
        reply->deleteLater();
        return;
    }
    const QByteArray answer = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString failure;
    if (m_answerTooLarge) {
        qCWarning(lcFiles).noquote() << "upload to" << OaHttp::redacted(reply->url()) << "answered with more than"
                                     << kAnswerLimit << "bytes";
        failure = QStringLiteral("上传失败：服务器的回答无法识别");
    } else if (reply->error() != QNetworkReply::NoError || status >= 400) {
        // errorString() would repeat the address; the code and status say enough.
        qCWarning(lcFiles).noquote() << "upload to" << OaHttp::redacted(reply->url()) << "failed:" << reply->error()
                                     << status;
        failure = status >= 400 ? QStringLiteral("上传失败（HTTP %1）").arg(status)
                                : QStringLiteral("上传失败：网络错误（%1）").arg(int(reply->error()));
    } else {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(answer, &error);
        if (error.error != QJsonParseError::NoError) {
            qCDebug(lcFiles) << "error:" << error.errorString();
            failure = QStringLiteral("上传失败：服务器的回答无法识别");
        } else if (!doc.isObject()) {
            qCDebug(lcFiles) << "error, shoud json object";
            failure = QStringLiteral("上传失败：服务器的回答无法识别");
        } else {
            const QJsonObject object = doc.object();
            if (object.value(QLatin1String("status")).toString() == QLatin1String("ok")) {
                emit sigReplyMessage(messageType(object), 0, OaHttp::bodyText(answer), m_userid);
            } else {
                const QString msg = object.value(QLatin1String("msg")).toString();
                qCDebug(lcFiles) << "upload refused:" << object.value(QLatin1String("status")) << msg;
                failure = msg.isEmpty() ? QStringLiteral("上传失败：服务器拒绝了文件")
                                        : QStringLiteral("上传失败：") + msg;
            }
        }
    }
    if (!failure.isEmpty())
        emit sigUploadFailed(m_userid, m_filePath, failure);
    finish();
}

void ChatTransferFileThread::finish()
{
    if (m_body)
        m_body->close();
    if (m_reply) {
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    deleteLater();
}

QString ChatTransferFileThread::strGetUuid() const
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

uint ChatTransferFileThread::iGetTime() const
{
    return uint(QDateTime::currentSecsSinceEpoch());
}
