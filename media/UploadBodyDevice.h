#pragma once
#include <QByteArray>
#include <QFile>
#include <QIODevice>

// A read-only device that reads as head + the file's bytes + tail without
// holding the file in memory: the body of an upload, streamed from disk.
// Random access with a known size, so the network layer can send a
// Content-Length and rewind when it has to resend.
class UploadBodyDevice : public QIODevice
{
    Q_OBJECT
public:
    UploadBodyDevice(const QByteArray &head, const QString &filePath, const QByteArray &tail,
                     QObject *parent = nullptr);
    ~UploadBodyDevice() override;

    // Opens the file for reading; only QIODevice::ReadOnly is accepted.
    // The length of the body is fixed by the file's size at this moment.
    bool open(OpenMode mode) override;
    void close() override;

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;

    qint64 fileSize() const { return m_fileSize; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QByteArray m_head;
    QFile m_file;
    QByteArray m_tail;
    qint64 m_fileSize = 0;
    qint64 m_offset = 0;
};
