#include "UpdateDownload.h"

#include "platform/CacheName.h"

#include <QDir>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

UpdateDownload::UpdateDownload(const QUrl &address, const QString &folder, QObject *parent)
    : QObject(parent), m_address(address), m_targetPath(QDir(folder).filePath(fileNameFor(address)))
{
    m_stall.setSingleShot(true);
    m_stall.setInterval(kDefaultStallMs);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        m_stalled = true;
        if (m_reply)
            m_reply->abort();
    });
}

UpdateDownload::~UpdateDownload()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    // An unfinished QSaveFile removes its temporary file.
}

bool UpdateDownload::acceptsAddress(const QUrl &address)
{
    const QString scheme = address.scheme().toLower();
    return address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !address.host().isEmpty();
}

QString UpdateDownload::fileNameFor(const QUrl &address)
{
    // Decoded, so that "%2F" and "%2E%2E" are seen for what they are.
    const QString last = address.path(QUrl::FullyDecoded).section(QLatin1Char('/'), -1);
    const QString safe = CacheName::safeName(last);
    return safe == QLatin1String("download") && last != safe ? QStringLiteral("update.bin") : safe;
}

QString UpdateDownload::defaultFolder()
{
    const QString documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
    return CacheName::root(documents) + QStringLiteral("update");
}

void UpdateDownload::start()
{
    const QString folder = QFileInfo(m_targetPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        fail(tr("cannot create the folder %1").arg(folder));
        return;
    }
    m_file = std::make_unique<QSaveFile>(m_targetPath);
    if (!m_file->open(QIODevice::WriteOnly)) {
        fail(tr("cannot write %1: %2").arg(m_targetPath, m_file->errorString()));
        return;
    }
    QNetworkRequest request(m_address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("qupdate"));
    m_reply = m_net.get(request);
    connect(m_reply, &QIODevice::readyRead, this, &UpdateDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_stall.start();
        if (statusOk())
            emit progress(received, total);
    });
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownload::onFinished);
    m_stall.start();
}

void UpdateDownload::cancel()
{
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
}

bool UpdateDownload::statusOk() const
{
    return m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

void UpdateDownload::onReadyRead()
{
    m_stall.start();
    // Only the body of the answer that carries the file is kept.
    if (!statusOk() || !m_file) {
        m_reply->readAll();
        return;
    }
    const QByteArray chunk = m_reply->readAll();
    if (m_file->write(chunk) != chunk.size()) {
        m_error = tr("cannot write %1: %2").arg(m_targetPath, m_file->errorString());
        m_reply->abort();
        return;
    }
    m_written += chunk.size();
}

void UpdateDownload::onFinished()
{
    QNetworkReply *reply = m_reply;
    reply->deleteLater();
    if (m_error.isEmpty() && reply->error() == QNetworkReply::NoError && statusOk())
        onReadyRead();
    m_stall.stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    m_reply = nullptr;

    if (m_cancelled) {
        m_file.reset();
        emit finished(Result::Cancelled);
        return;
    }
    if (!m_error.isEmpty()) {
        fail(m_error);
        return;
    }
    if (m_stalled) {
        fail(tr("no data came for %1 s: the download was abandoned").arg(m_stall.interval() / 1000.0));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(status ? tr("the server answered HTTP %1 (%2)").arg(status).arg(reply->errorString())
                    : reply->errorString());
        return;
    }
    if (status != 200) {
        fail(tr("the server answered HTTP %1").arg(status));
        return;
    }
    if (length.isValid() && length.toLongLong() != m_written) {
        fail(tr("the download ended after %1 of %2 bytes").arg(m_written).arg(length.toLongLong()));
        return;
    }
    if (!m_file->commit()) {
        fail(tr("cannot save %1: %2").arg(m_targetPath, m_file->errorString()));
        return;
    }
    m_file.reset();
    emit finished(Result::Done);
}

void UpdateDownload::fail(const QString &text)
{
    m_error = text;
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
    // Reported from the event loop, also when start() itself failed.
    QMetaObject::invokeMethod(this, [this] { emit finished(Result::Failed); }, Qt::QueuedConnection);
}
