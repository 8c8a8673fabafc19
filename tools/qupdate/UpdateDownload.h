#pragma once
// One download of a client package into a folder: streamed into a temporary
// file beside the final one, which appears only when every byte has come
// (nothing is left behind otherwise). Only the address given is fetched:
// redirects are followed within the same scheme, host and port only. A
// transfer that stalls longer than the stall time-out is abandoned.
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <memory>

class QNetworkReply;

class UpdateDownload : public QObject
{
    Q_OBJECT
public:
    enum class Result { Done, Failed, Cancelled };
    Q_ENUM(Result)

    static constexpr int kDefaultStallMs = 30000;
    static constexpr int kMaxRedirects = 5;

    UpdateDownload(const QUrl &address, const QString &folder, QObject *parent = nullptr);
    ~UpdateDownload() override;

    // An http or https address with a host.
    static bool acceptsAddress(const QUrl &address);
    // The last segment of the address's path as a safe file name (no
    // separators, no "..", no control characters); "update.bin" when
    // nothing usable remains.
    static QString fileNameFor(const QUrl &address);
    // <documents>/quavel_zuv/Cache/update
    static QString defaultFolder();

    void setStallTimeout(int ms) { m_stall.setInterval(ms); }
    QString targetPath() const { return m_targetPath; }
    QString errorText() const { return m_error; }

    void start();
    void cancel();

signals:
    // total is -1 while unknown.
    void progress(qint64 received, qint64 total);
    void finished(UpdateDownload::Result result);

private:
    void onReadyRead();
    void onFinished();
    void fail(const QString &text);
    bool statusOk() const;

    QUrl m_address;
    QString m_targetPath;
    QNetworkAccessManager m_net;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
    QTimer m_stall;
    qint64 m_written = 0;
    bool m_stalled = false;
    bool m_cancelled = false;
    QString m_error;
};
