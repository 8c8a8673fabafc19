#include "media/ChatTransferFile.h"

#include "media/ChatTransferFileThread.h"

#include <QDateTime>
#include <QUuid>

ChatTransferFile::ChatTransferFile(QObject *parent) : QObject(parent) {}

ChatTransferFile *ChatTransferFile::instance()
{
    static ChatTransferFile *self = new ChatTransferFile;
    return self;
}

bool ChatTransferFile::start(const QString &strAddr, const QString &strFilePath, const QString &strJessionId,
                             const QString &strUid)
{
    auto *worker = new ChatTransferFileThread;
    connect(worker, &ChatTransferFileThread::sigReplyMessage, this, &ChatTransferFile::filetranFinished);
    connect(worker, &ChatTransferFileThread::sigSendFileData, this, &ChatTransferFile::filesendfileProgress);
    connect(worker, &ChatTransferFileThread::sigUploadFailed, this, &ChatTransferFile::fileUploadFailed);
    worker->setStrJessionId(strJessionId);
    worker->setPostFilePath(strFilePath);
    worker->setServerAddr(strAddr);
    worker->setUserid(strUid);
    const bool started = worker->start();
    // A worker that started releases itself once its answer is handled.
    if (!started)
        worker->deleteLater();
    return started;
}

QString ChatTransferFile::strGetUuid() const
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

uint ChatTransferFile::iGetTime() const
{
    return uint(QDateTime::currentSecsSinceEpoch());
}

void ChatTransferFile::filetranFinished(int msgType, int iMsgCode, const QString &strMsg, const QString &userid)
{
    emit sigReplyMessage(msgType, iMsgCode, strMsg, userid);
}

void ChatTransferFile::filesendfileProgress(qlonglong bytesSent, qlonglong bytesTotal, const QString &struid,
                                            const QString &strfilepath)
{
    emit sigSendFileData(bytesSent, bytesTotal, struid, strfilepath);
}

void ChatTransferFile::fileUploadFailed(const QString &userid, const QString &filePath, const QString &reason)
{
    emit sigUploadFailed(userid, filePath, reason);
}
