#pragma once
#include <QObject>
#include <QString>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class UploadBodyDevice;

// One upload: posts a file to the portal as a multipart form and reports the
// progress and the portal's answer. Not a thread: it lives on the GUI thread
// and the network layer works asynchronously. Used for one upload only; it
// deletes itself (later) once the answer has been handled.
class ChatTransferFileThread : public QObject
{
    Q_OBJECT
public:
    explicit ChatTransferFileThread(QObject *parent = nullptr);
    ~ChatTransferFileThread() override;

    void setUserid(const QString &struid);
    void setServerAddr(const QString &strAddr);
    void setPostFilePath(const QString &strFilePath);
    void setStrJessionId(const QString &strJessionId);

    // Starts the upload. False when the path or the address is empty, and
    // when the file cannot be read, is a folder or is empty (after the
    // information box); the worker is then of no further use.
    bool start();

    Q_INVOKABLE QString strGetUuid() const;
    Q_INVOKABLE uint iGetTime() const;

    // Inactivity limit of the transfer.
    static constexpr int kTransferTimeoutMs = 60000;
    // The most of an answer that is read.
    static constexpr qint64 kAnswerLimit = 256 * 1024;

    // The information box shown for a folder or an empty file: a parentless
    // modal box in a widget application. Tests replace it; an empty function
    // restores the real one.
    using NoticeBox = std::function<void(const QString &title, const QString &text)>;
    static void setNoticeBox(NoticeBox box);

signals:
    // The portal accepted the upload: msgType 1 file, 2 picture, 3 voice
    // clip; iMsgCode 0; strMsg the whole answer.
    void sigReplyMessage(int msgType, int iMsgCode, QString strMsg, QString userid);
    void sigSendFileData(qlonglong bytesSent, qlonglong bytesTotal, QString strUid, QString strfilepath);
    // The portal refused the upload, its answer was not a JSON object, or
    // the transfer failed. reason is a short text for the user.
    void sigUploadFailed(QString userid, QString filePath, QString reason);

public slots:
    void replyFinished(QNetworkReply *reply);
    void onUploadProgress(qlonglong bytesSent, qlonglong bytesTotal);

private:
    void finish();

    QString m_serverAddr = QStringLiteral(" ");
    QString m_filePath = QStringLiteral(" ");
    QString m_sessionId;
    QNetworkAccessManager *m_net;
    QNetworkReply *m_reply = nullptr;
    UploadBodyDevice *m_body = nullptr;
    QString m_userid;
    bool m_answerTooLarge = false;
};
