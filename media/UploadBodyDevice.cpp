#include "media/UploadBodyDevice.h"

#include <cstring>

UploadBodyDevice::UploadBodyDevice(const QByteArray &head, const QString &filePath, const QByteArray &tail,
                                   QObject *parent)
    : QIODevice(parent), m_head(head), m_file(filePath), m_tail(tail)
{
}

UploadBodyDevice::~UploadBodyDevice()
{
    close();
}

bool UploadBodyDevice::open(OpenMode mode)
{
    if ((mode & ReadWrite) != ReadOnly || isOpen())
        return false;
    // The network layer asks for pieces of 16 KiB: no use for a second buffer.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    m_fileSize = m_file.size();
    m_offset = 0;
    // Unbuffered: every read comes straight from the pieces, so the device
    // position and m_offset never drift apart.
    return QIODevice::open(ReadOnly | Unbuffered);
}

void UploadBodyDevice::close()
{
    if (m_file.isOpen())
        m_file.close();
    if (isOpen())
        QIODevice::close();
}

qint64 UploadBodyDevice::size() const
{
    return m_head.size() + m_fileSize + m_tail.size();
}

bool UploadBodyDevice::seek(qint64 pos)
{
    if (pos < 0 || pos > size() || !QIODevice::seek(pos))
        return false;
    m_offset = pos;
    return true;
}

bool UploadBodyDevice::atEnd() const
{
    return m_offset >= size();
}

qint64 UploadBodyDevice::readData(char *data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize && m_offset < size()) {
        const qint64 want = maxSize - done;
        if (m_offset < m_head.size()) {
            const qint64 n = qMin(want, qint64(m_head.size()) - m_offset);
            std::memcpy(data + done, m_head.constData() + m_offset, size_t(n));
            done += n;
            m_offset += n;
        } else if (m_offset < m_head.size() + m_fileSize) {
            const qint64 inFile = m_offset - m_head.size();
            if (m_file.pos() != inFile && !m_file.seek(inFile))
                return done > 0 ? done : -1;
            const qint64 n = m_file.read(data + done, qMin(want, m_fileSize - inFile));
            // The file shrank or failed while it was being sent: the body
            // cannot be completed with the length already announced.
            if (n <= 0) {
                setErrorString(m_file.errorString());
                return done > 0 ? done : -1;
            }
            done += n;
            m_offset += n;
        } else {
            const qint64 inTail = m_offset - m_head.size() - m_fileSize;
            const qint64 n = qMin(want, qint64(m_tail.size()) - inTail);
            std::memcpy(data + done, m_tail.constData() + inTail, size_t(n));
            done += n;
            m_offset += n;
        }
    }
    return done;
}

qint64 UploadBodyDevice::writeData(const char *, qint64)
{
    return -1;
}
