#pragma once
// The conversations' file transfers, made of the upload workers and the
// download manager.
#include "chat/ChatTransfers.h"

class DownLoadManager;

class MediaTransfers : public ChatTransfers
{
public:
    explicit MediaTransfers(DownLoadManager *downloads);

    bool upload(const QUrl &address, const QString &path, const QString &session, QObject *context,
                UploadEvents events) override;
    void download(const QString &url, const QString &fileName, const QString &kind, const QString &sendTime,
                  const QString &key) override;
    void explore(const QString &fileName, const QString &url) override;

private:
    DownLoadManager *m_downloads;
};
