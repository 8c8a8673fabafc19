#pragma once
#include <QObject>
#include <QString>

// Context object chatTransferFile: file, picture and voice uploads. Every
// upload runs in a ChatTransferFileThread of its own; the facade only
// relays the workers' signals, each carrying the caller's conversation key
// (userid) so that a window can pick out its own uploads.
class ChatTransferFile : public QObject
{
    Q_OBJECT
public:
    explicit ChatTransferFile(QObject *parent = nullptr);
    static ChatTransferFile *instance();

    // Posts strFilePath to strAddr (the complete store address) with the
    // session strJessionId; strUid is echoed in every signal. False when the
    // upload could not start.
    Q_INVOKABLE bool start(const QString &strAddr, const QString &strFilePath, const QString &strJessionId,
                           const QString &strUid);

    // A new random UUID, 36 lower-case characters without braces.
    Q_INVOKABLE QString strGetUuid() const;
    // Now, in whole seconds since 1970-01-01 UTC.
    Q_INVOKABLE uint iGetTime() const;

signals:
    void sigReplyMessage(int msgType, int iMsgCode, QString strMsg, QString userid);
    void sigSendFileData(qlonglong bytesSent, qlonglong bytesTotal, QString struid, QString strfilepath);
    // An upload that started but did not end with the portal's "ok".
    void sigUploadFailed(QString userid, QString filePath, QString reason);

public slots:
    void filetranFinished(int msgType, int iMsgCode, const QString &strMsg, const QString &userid);
    void filesendfileProgress(qlonglong bytesSent, qlonglong bytesTotal, const QString &struid,
                              const QString &strfilepath);
    void fileUploadFailed(const QString &userid, const QString &filePath, const QString &reason);
};
