#include "media/PlayVoice.h"

#include "platform/Log.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtEndian>

namespace {
constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;
// Beyond the clip's own length: how long the output may take to start and
// to play out its buffer before the player gives up on it.
constexpr int kPlayOutSlackMs = 5000;

quint16 le16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 le32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

// The data chunk of a WAVE file as a device of its own, so that the output
// sees samples only: neither the header nor chunks after the data.
class WaveData : public QIODevice
{
public:
    WaveData(QFile *file, const WaveClip &clip) : m_file(file), m_clip(clip) {}
    qint64 size() const override { return m_clip.dataBytes; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, m_clip.dataBytes - pos());
        if (n <= 0)
            return 0;
        if (!m_file->seek(m_clip.dataOffset + pos()))
            return -1;
        return m_file->read(data, n);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile *m_file;
    const WaveClip m_clip;
};
} // namespace

namespace Wave {

bool read(QIODevice *device, WaveClip *clip, QString *why)
{
    const qint64 fileSize = device->size();
    if (!device->seek(0))
        return fail(why, QStringLiteral("cannot read"));
    const QByteArray riff = device->read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return fail(why, QStringLiteral("not a RIFF/WAVE file"));

    bool haveFormat = false;
    bool haveData = false;
    quint16 tag = 0, channels = 0, blockAlign = 0, bits = 0;
    quint32 rate = 0;
    qint64 dataOffset = 0, dataClaimed = 0;
    qint64 pos = 12;
    while (pos + 8 <= fileSize && !(haveFormat && haveData)) {
        if (!device->seek(pos))
            break;
        const QByteArray head = device->read(8);
        if (head.size() < 8)
            break;
        const QByteArray id = head.left(4);
        const quint32 size = le32(head.constData() + 4);
        if (id == "fmt ") {
            if (size < 16 || pos + 8 + 16 > fileSize)
                return fail(why, QStringLiteral("fmt chunk cut short"));
            const QByteArray f = device->read(qMin<quint32>(size, 40));
            if (f.size() < 16)
                return fail(why, QStringLiteral("fmt chunk cut short"));
            const char *p = f.constData();
            tag = le16(p);
            channels = le16(p + 2);
            rate = le32(p + 4);
            blockAlign = le16(p + 12);
            bits = le16(p + 14);
            // WAVE_FORMAT_EXTENSIBLE names the real format in the first two
            // bytes of its sub-format GUID.
            if (tag == kFormatExtensible) {
                if (f.size() < 40)
                    return fail(why, QStringLiteral("extensible fmt chunk cut short"));
                tag = le16(p + 24);
            }
            haveFormat = true;
        } else if (id == "data") {
            haveData = true;
            dataOffset = pos + 8;
            dataClaimed = size;
        }
        // Chunks are padded to an even length.
        pos += 8 + qint64(size) + (size & 1);
    }
    if (!haveFormat)
        return fail(why, QStringLiteral("no fmt chunk"));
    if (!haveData)
        return fail(why, QStringLiteral("no data chunk"));
    if (tag != kFormatPcm && tag != kFormatFloat)
        return fail(why, QStringLiteral("sample format %1 is not PCM").arg(tag));
    if (channels == 0 || rate == 0 || bits == 0 || bits % 8 != 0 || blockAlign != channels * (bits / 8)
        || (tag == kFormatFloat && bits != 32 && bits != 64))
        return fail(why, QStringLiteral("inconsistent fmt chunk: %1 channels, %2 Hz, %3 bits, %4 bytes a frame")
                             .arg(channels)
                             .arg(rate)
                             .arg(bits)
                             .arg(blockAlign));

    QAudioFormat format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setChannelCount(channels);
    format.setSampleRate(int(rate));
    format.setSampleSize(bits);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(tag == kFormatFloat ? QAudioFormat::Float
                         : bits == 8         ? QAudioFormat::UnSignedInt
                                             : QAudioFormat::SignedInt);

    const qint64 present = qMax<qint64>(0, fileSize - dataOffset);
    if (dataClaimed > present)
        qCDebug(lcFiles) << "data chunk claims" << dataClaimed << "bytes, the file holds" << present;
    clip->format = format;
    clip->dataOffset = dataOffset;
    const qint64 bytes = qMin(dataClaimed, present);
    clip->dataBytes = bytes - bytes % blockAlign;
    return true;
}

QByteArray header(const QAudioFormat &format, quint32 dataBytes)
{
    char p[44] = {};
    const quint16 blockAlign = quint16(format.channelCount() * format.sampleSize() / 8);
    memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(format.sampleType() == QAudioFormat::Float ? kFormatFloat : kFormatPcm, p + 20);
    qToLittleEndian<quint16>(quint16(format.channelCount()), p + 22);
    qToLittleEndian<quint32>(quint32(format.sampleRate()), p + 24);
    qToLittleEndian<quint32>(quint32(format.sampleRate()) * blockAlign, p + 28);
    qToLittleEndian<quint16>(blockAlign, p + 32);
    qToLittleEndian<quint16>(quint16(format.sampleSize()), p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, p + 40);
    return QByteArray(p, sizeof p);
}

qint64 durationUs(const QAudioFormat &format, qint64 dataBytes)
{
    const qint64 perSecond = qint64(format.sampleRate()) * format.bytesPerFrame();
    return perSecond > 0 ? dataBytes * 1000000 / perSecond : 0;
}

} // namespace Wave

PlayVoice::PlayVoice(const QString &path, const QString &allowedFolder, const QAudioDeviceInfo &device,
                     QObject *parent)
    : QThread(parent), m_path(path), m_allowedFolder(allowedFolder), m_device(device)
{
}

PlayVoice::~PlayVoice()
{
    stop();
    wait();
}

void PlayVoice::stop()
{
    requestInterruption();
    quit();
}

void PlayVoice::run()
{
    m_outcome = play();
}

PlayVoice::Outcome PlayVoice::play()
{
    const QFileInfo info(m_path);
    if (m_path.isEmpty() || !info.isFile()) {
        qCWarning(lcFiles).noquote() << "voice clip missing, cannot play audio:" << m_path;
        return Missing;
    }
    // Links and ".." resolved: the file itself must lie in the folder.
    const QString folder = QFileInfo(m_allowedFolder).canonicalFilePath();
    const QString file = info.canonicalFilePath();
    if (folder.isEmpty() || !file.startsWith(folder + QLatin1Char('/'))) {
        qCWarning(lcFiles).noquote() << "voice clip outside the voice cache, not played:" << m_path;
        return Outside;
    }

    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        qCWarning(lcFiles).noquote() << "voice clip unreadable, cannot play audio:" << m_path << input.errorString();
        return Missing;
    }
    WaveClip clip;
    QString why;
    if (!Wave::read(&input, &clip, &why)) {
        qCWarning(lcFiles).noquote() << "voice clip is not a PCM WAVE file (" + why + "), cannot play audio:"
                                     << m_path;
        return NotWave;
    }

    if (m_device.isNull()) {
        qCWarning(lcFiles) << "no audio output, cannot play audio.";
        return Refused;
    }
    if (!m_device.isFormatSupported(clip.format)) {
        qCWarning(lcFiles) << "raw audio format not supported by backend, cannot play audio." << clip.format;
        return Refused;
    }

    if (clip.dataBytes == 0) {
        qCDebug(lcFiles).noquote() << "voice clip without samples:" << m_path;
        return Played;
    }

    WaveData samples(&input, clip);
    samples.open(QIODevice::ReadOnly);
    QAudioOutput output(m_device, clip.format);
    Outcome outcome = Stopped;
    // The output runs dry at the end of the clip (or when it starved: then
    // it goes on once more samples are there).
    connect(&output, &QAudioOutput::stateChanged, &output, [&](QAudio::State state) {
        if (state == QAudio::IdleState && samples.atEnd()) {
            outcome = Played;
            quit();
        } else if (state == QAudio::StoppedState && output.error() != QAudio::NoError) {
            qCWarning(lcFiles) << "audio output failed:" << output.error() << m_path;
            outcome = OutputError;
            quit();
        }
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, &output, [&] {
        qCWarning(lcFiles).noquote() << "audio output did not play the clip out in time:" << m_path;
        outcome = OutputError;
        quit();
    });
    const qint64 lengthUs = Wave::durationUs(clip.format, clip.dataBytes);
    giveUp.start(int(lengthUs / 1000) + kPlayOutSlackMs);

    qCDebug(lcFiles).noquote() << "playing" << m_path << clip.format << lengthUs / 1000 << "ms";
    output.start(&samples);
    if (output.error() != QAudio::NoError) {
        qCWarning(lcFiles) << "audio output failed to start:" << output.error() << m_path;
        return OutputError;
    }
    if (!isInterruptionRequested())
        exec();
    m_playedUs = output.processedUSecs();
    output.stop();
    return outcome;
}
