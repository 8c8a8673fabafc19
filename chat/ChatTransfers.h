#pragma once
// What a conversation needs from the file transfers: an upload of one local
// file into the portal's store, a download into the per-user cache, and a
// file of the history page fetched and shown in its folder. The program
// implements it with the upload and download classes (app/MediaTransfers);
// a download's end comes back to ConversationRegistry::downloadFinished()
// and downloadFailed() with the conversation key and the file name it was
// asked for with.
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class ChatTransfers
{
public:
    virtual ~ChatTransfers() = default;

    struct UploadEvents
    {
        std::function<void(qint64 sent, qint64 total)> progress;
        // The portal took the file: 1 file, 2 picture, 3 voice clip, and its
        // whole answer.
        std::function<void(int msgType, const QString &answer)> answered;
        std::function<void(const QString &reason)> failed;
    };
    // Posts path to address with the session. False when the upload could
    // not start (the file cannot be read, is a folder or is empty); then no
    // event follows. Events stop when context is destroyed.
    virtual bool upload(const QUrl &address, const QString &path, const QString &session, QObject *context,
                        UploadEvents events) = 0;

    // Queues a download of url into the cache folder of kind ("1" file, "2"
    // picture, "3" voice) under fileName.
    virtual void download(const QString &url, const QString &fileName, const QString &kind,
                          const QString &sendTime, const QString &key) = 0;

    // Fetches url into this month's file folder as fileName unless it is
    // there, and shows that folder.
    virtual void explore(const QString &fileName, const QString &url) = 0;
};
