// Voice clips: recording into the per-user cache, the WAVE header reader,
// playing on the player thread, and the voice row of a conversation. Audio
// goes through the default input and output: scripts/test starts a
// PulseAudio with a null source and a null sink and sets QUAVEL_REQUIRE_AUDIO,
// so a missing sound server fails there instead of skipping.
#include "media/ChatVoiceMessage.h"
#include "media/PlayVoice.h"
#include "support/TestSupport.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtMath>
#include <QtTest>

namespace {

// True only when both a default input and a default output device exist; REQUIRE_AUDIO turns a
// false here into a skip, or into a failure when QUAVEL_REQUIRE_AUDIO is set.
bool audioAvailable()
{
    return !QAudioDeviceInfo::defaultInputDevice().isNull() && !QAudioDeviceInfo::defaultOutputDevice().isNull();
}

// Clips ending within this (clip length + the output's start) are waited for.
constexpr int kClipWaitMs = 15000;

// ------------------------------------------------ WAVE files written by hand

QByteArray le16(quint16 v)
{
    // Low byte first, then high byte, so 0x1234 becomes the bytes 0x34 0x12, as RIFF stores
    // numbers.
    return QByteArray(1, char(v & 0xff)) + char(v >> 8);
}

QByteArray le32(quint32 v)
{
    // Low half first through le16, so 100 becomes 64 00 00 00: four bytes, least significant
    // first.
    return le16(quint16(v & 0xffff)) + le16(quint16(v >> 16));
}

// A chunk; claimed is the size its header states (-1: the payload's).
QByteArray chunk(const char *id, const QByteArray &payload, qint64 claimed = -1)
{
    // The size field takes claimed when it is given, but the payload is always written whole, so
    // rows can state a size of 100000 or 0xFFFFFFFF over only 100 real bytes.
    QByteArray c = QByteArray(id, 4) + le32(quint32(claimed < 0 ? payload.size() : claimed)) + payload;
    // RIFF chunks start on even offsets: an odd payload gets one pad byte that the size field does
    // not count, so chunk("junk", "12345") is 4 + 4 + 5 + 1 = 14 bytes.
    if (payload.size() % 2)
        c += '\0';
    return c;
}

QByteArray fmtChunk(quint16 tag, quint16 channels, quint32 rate, quint16 bits, int blockAlign = -1,
                    const QByteArray &extension = QByteArray())
{
    // By default a frame is channels * bits / 8 bytes, e.g. 2 * 16 / 8 = 4; an explicit blockAlign
    // lets a row state a frame size that contradicts channels and bits.
    const quint16 align = quint16(blockAlign < 0 ? channels * bits / 8 : blockAlign);
    // The byte rate is derived as rate * align, e.g. 22050 Hz mono 16-bit gives align 2 and 44100
    // bytes a second; the payload is the 16 standard bytes plus any extension.
    return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits)
                             + extension);
}

QByteArray riff(const QByteArray &body, const char *form = "WAVE")
{
    // The RIFF size counts the four-byte form tag plus the body, i.e. the whole file minus its
    // first 8 bytes; form lets a row write a RIFF that is not WAVE.
    return "RIFF" + le32(quint32(4 + body.size())) + QByteArray(form, 4) + body;
}

// WAVE_FORMAT_EXTENSIBLE's tail: cbSize, valid bits, channel mask and the
// sub-format GUID of PCM.
QByteArray extensiblePcm(quint16 bits)
{
    // cbSize 22 counts the bytes after it (2 + 4 + 16); le16(1) and the 14 hex bytes make the
    // 16-byte GUID, so the fmt payload is 16 + 2 + 22 = 40 bytes and the data starts at 12 + 48 +
    // 8 = 68.
    return le16(22) + le16(bits) + le32(3) + le16(1)
           + QByteArray::fromHex("000000001000800000aa00389b71");
}

// seconds of a 440 Hz sine, mono, 16-bit.
QByteArray sine(int rate, double seconds)
{
    // Frames are rounded to the nearest whole one: 22050 * 0.3 gives 6615 frames, 13230 bytes.
    const int frames = int(rate * seconds + 0.5);
    QByteArray samples;
    for (int i = 0; i < frames; ++i)
        samples += le16(quint16(qint16(8000 * qSin(2 * M_PI * 440 * i / rate))));
    return samples;
}

// The same in 8-bit unsigned samples.
QByteArray sine8(int rate, double seconds)
{
    const int frames = int(rate * seconds + 0.5);
    QByteArray samples;
    for (int i = 0; i < frames; ++i)
        samples += char(quint8(128 + qRound(30 * qSin(2 * M_PI * 440 * i / rate))));
    return samples;
}

QByteArray sineClip(int rate, double seconds)
{
    // Mono 16-bit with a fmt and a data chunk only, i.e. the canonical 44-byte header followed by
    // the samples.
    return riff(fmtChunk(1, 1, quint32(rate), 16) + chunk("data", sine(rate, seconds)));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made first, so a clip can be written into a voice folder that does not
    // exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // False when the file cannot be opened or fewer bytes than given were written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Hidden and system entries are listed too and subfolders are walked, so any leftover file
    // anywhere below the folder shows up; empty folders do not.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// What the default output plays, heard through its PulseAudio monitor
// source: the loudest sample of it.
class SinkMonitor
{
public:
    // False when the output has no monitor (not a PulseAudio sink).
    bool start()
    {
        // A PulseAudio sink's monitor source is named after the sink plus ".monitor"; it hears
        // whatever is played to that sink.
        const QString name = QAudioDeviceInfo::defaultOutputDevice().deviceName() + QStringLiteral(".monitor");
        const auto inputs = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        for (const QAudioDeviceInfo &device : inputs) {
            if (device.deviceName() != name)
                continue;
            // Captured in the recording format; stop() reads the capture as 16-bit little-endian
            // samples.
            m_input = std::make_unique<QAudioInput>(device, ChatVoiceMessage::recordingFormat());
            // Every captured byte accumulates in the buffer's own byte array, which stop() scans
            // afterwards.
            m_heard.open(QIODevice::WriteOnly);
            m_input->start(&m_heard);
            return true;
        }
        return false;
    }
    // Microseconds the monitor has delivered so far, 0 before start(); the tests poll it to know
    // the monitor is running and to wait for the tail of a clip.
    qint64 heardUs() const { return m_input ? m_input->processedUSecs() : 0; }
    // Stops listening. The loudest sample heard, and the span from the
    // first to the last sound in microseconds.
    void stop(int *peak, qint64 *soundUs)
    {
        // Must follow a successful start(): m_input is only set there.
        m_input->stop();
        const QByteArray &pcm = m_heard.data();
        const int frameBytes = ChatVoiceMessage::recordingFormat().bytesPerFrame();
        int loudest = 0;
        qint64 first = -1, last = -1;
        // Steps two bytes at a time, one 16-bit sample per step, whatever the channel count.
        for (int i = 0; i + 1 < pcm.size(); i += 2) {
            const int sample = qAbs(int(qFromLittleEndian<qint16>(pcm.constData() + i)));
            loudest = qMax(loudest, sample);
            if (sample != 0) {
                // The byte offset becomes a frame index, so both channels of a frame count as one
                // moment: with 4-byte frames, bytes 8 and 10 are both frame 2.
                last = i / frameBytes;
                first = first < 0 ? last : first;
            }
        }
        *peak = loudest;
        *soundUs = first < 0 ? 0 : (last - first + 1) * 1000000 / ChatVoiceMessage::recordingFormat().sampleRate();
    }

private:
    std::unique_ptr<QAudioInput> m_input;
    QBuffer m_heard;
};

// The canonical header as the file holds it.
struct Header
{
    // Four-byte tags as read, to be compared with "RIFF", "WAVE", "fmt " and "data".
    QByteArray riff, wave, fmt, data;
    quint32 riffSize = 0, fmtSize = 0, rate = 0, byteRate = 0, dataSize = 0;
    quint16 tag = 0, channels = 0, blockAlign = 0, bits = 0;
};

// Reads the fixed canonical layout in order, with no search for chunks: it assumes fmt directly
// after WAVE, a 16-byte fmt payload and data right after it, which is what the recorder is checked
// to write.
Header readHeader(const QByteArray &file)
{
    Header h;
    QDataStream in(file);
    // RIFF numbers are little-endian; QDataStream would read them big-endian otherwise.
    in.setByteOrder(QDataStream::LittleEndian);
    auto tag = [&in] {
        QByteArray t(4, '\0');
        in.readRawData(t.data(), 4);
        return t;
    };
    h.riff = tag();
    in >> h.riffSize;
    h.wave = tag();
    h.fmt = tag();
    in >> h.fmtSize >> h.tag >> h.channels >> h.rate >> h.byteRate >> h.blockAlign >> h.bits;
    h.data = tag();
    in >> h.dataSize;
    return h;
}

} // namespace

// do-while(0) makes the macro one statement, so it can follow an if without braces, as
// recordAndStop and unplayable use it.
#define REQUIRE_AUDIO()                                                                                      \
    do {                                                                                                     \
        if (!audioAvailable()) {                                                                             \
            if (qEnvironmentVariableIsSet("QUAVEL_REQUIRE_AUDIO"))                                           \
                QFAIL("no audio input or output although QUAVEL_REQUIRE_AUDIO is set: the sound server "    \
                      "did not start (see start_pulseaudio in scripts/env.sh)");                             \
            QSKIP("no audio input or output: start a sound server (scripts/test runs a PulseAudio with "     \
                  "null devices)");                                                                          \
        }                                                                                                    \
    } while (0)

// init() gives each test function a fresh temporary folder and a ChatVoiceMessage rooted in it;
// cleanup() drops both, so no clip or recording carries over between functions or data rows.
class tst_Voice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void waveHeader_data();
    void waveHeader();

    void recordAndStop_data();
    void recordAndStop();
    void refusedNames_data();
    void refusedNames();
    void newRecordingReplacesRunning();

    void playRecordedClip();
    void playWrittenClip_data();
    void playWrittenClip();
    void secondPlayIgnored();
    void unplayable_data();
    void unplayable();

    void rowAnimatesWhileItsClipPlays();

private:
    // Records about half a second and keeps it; on a failed check inside, path is left untouched,
    // so callers test it for emptiness.
    void record(const QString &name, QString *path);

    // Root handed to ChatVoiceMessage; its voice folder lies below it, and the tests check that
    // nothing else is written there.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ChatVoiceMessage> m_voice;
};

void tst_Voice::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_voice = std::make_unique<ChatVoiceMessage>(m_dir->path());
}

void tst_Voice::cleanup()
{
    // The voice object goes first, so any recorder or player it owns is gone before the folder it
    // writes into is deleted.
    m_voice.reset();
    m_dir.reset();
}

// Records about half a second under name and keeps it: its path.
void tst_Voice::record(const QString &name, QString *path)
{
    m_voice->startRecorder(name);
    QVERIFY(m_voice->isRecording());
    // Polls with the event loop running for up to 10 s until 500 ms have been recorded.
    QTRY_VERIFY_WITH_TIMEOUT(m_voice->recordedMs() >= 500, 10000);
    *path = m_voice->stopRecorder(true);
}

// ------------------------------------------------------------- the header

void tst_Voice::waveHeader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("sampleType");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("bytes");

    // 100 sample bytes, so a valid row expects dataBytes 100 unless it says otherwise.
    const QByteArray samples(100, '\x11');
    const QByteArray fmtMono = fmtChunk(1, 1, 22050, 16);
    // Both 16-bit and 24-bit PCM rows expect signed samples; only 8-bit PCM is unsigned.
    const int s16 = QAudioFormat::SignedInt;

    // 12 bytes of RIFF header, 24 of fmt chunk and 8 of data header put the samples at 44.
    QTest::newRow("canonical 44-byte header")
        << riff(fmtMono + chunk("data", samples)) << true << 1 << 22050 << 16 << s16 << qint64(44) << qint64(100);
    // The appended text stops at its first NUL, so the payload is 8 + 4 + 13 = 25 bytes, padded to
    // 26; with its header the chunk adds 34 to the 44.
    QTest::newRow("LIST chunk before the data")
        << riff(fmtMono + chunk("LIST", "INFOISFT" + le32(14) + "quavel tester\0") + chunk("data", samples))
        << true << 1 << 22050 << 16 << s16 << qint64(44 + 8 + 26) << qint64(100);
    QTest::newRow("odd-sized chunk padded")
        << riff(fmtMono + chunk("junk", "12345") + chunk("data", samples)) << true << 1 << 22050 << 16 << s16
        << qint64(44 + 8 + 6) << qint64(100);
    // A chunk after the samples changes neither their offset nor their length.
    QTest::newRow("chunk after the data")
        << riff(fmtMono + chunk("data", samples) + chunk("id3 ", QByteArray(10, 'x'))) << true << 1 << 22050 << 16
        << s16 << qint64(44) << qint64(100);
    // An 18-byte fmt payload with cbSize 0 moves the data two bytes on, to 46.
    QTest::newRow("fmt with an empty extension")
        << riff(fmtChunk(1, 1, 22050, 16, -1, le16(0)) + chunk("data", samples)) << true << 1 << 22050 << 16 << s16
        << qint64(46) << qint64(100);
    QTest::newRow("extensible PCM, 24-bit stereo")
        << riff(fmtChunk(0xFFFE, 2, 48000, 24, -1, extensiblePcm(24)) + chunk("data", QByteArray(120, 'x')))
        << true << 2 << 48000 << 24 << s16 << qint64(68) << qint64(120);
    QTest::newRow("32-bit float") << riff(fmtChunk(3, 1, 8000, 32) + chunk("data", samples)) << true << 1 << 8000
                                  << 32 << int(QAudioFormat::Float) << qint64(44) << qint64(100);
    QTest::newRow("8-bit unsigned") << riff(fmtChunk(1, 1, 8000, 8) + chunk("data", samples)) << true << 1 << 8000
                                    << 8 << int(QAudioFormat::UnSignedInt) << qint64(44) << qint64(100);
    // The data header follows the 12-byte RIFF header directly, so the samples start at 20 even
    // though fmt comes later.
    QTest::newRow("data before fmt") << riff(chunk("data", samples) + fmtMono) << true << 1 << 22050 << 16 << s16
                                     << qint64(20) << qint64(100);
    // The stated size is cut to the 100 bytes the file really holds.
    QTest::newRow("data size larger than the file")
        << riff(fmtMono + chunk("data", samples, 100000)) << true << 1 << 22050 << 16 << s16 << qint64(44)
        << qint64(100);
    QTest::newRow("streamed, size unknown")
        << riff(fmtMono + chunk("data", samples, 0xFFFFFFFF)) << true << 1 << 22050 << 16 << s16 << qint64(44)
        << qint64(100);
    // 102 bytes of stereo 16-bit are 25 whole 4-byte frames and 2 spare bytes; only the 100 bytes
    // of whole frames count.
    QTest::newRow("data not whole frames")
        << riff(fmtChunk(1, 2, 44100, 16) + chunk("data", QByteArray(102, 'x'))) << true << 2 << 44100 << 16 << s16
        << qint64(44) << qint64(100);

    const QByteArray canonical = riff(fmtMono + chunk("data", samples));
    // 30 bytes end inside the fmt payload, which runs from byte 20 to 36.
    QTest::newRow("truncated header") << canonical.left(30) << false << 0 << 0 << 0 << 0 << qint64(0) << qint64(0);
    QTest::newRow("no data chunk") << riff(fmtMono) << false << 0 << 0 << 0 << 0 << qint64(0) << qint64(0);
    QTest::newRow("no fmt chunk") << riff(chunk("data", samples)) << false << 0 << 0 << 0 << 0 << qint64(0)
                                  << qint64(0);
    QTest::newRow("not RIFF: AMR") << QByteArray("#!AMR\n") + samples << false << 0 << 0 << 0 << 0 << qint64(0)
                                   << qint64(0);
    QTest::newRow("RIFF but not WAVE") << riff(fmtMono + chunk("data", samples), "AVI ") << false << 0 << 0 << 0 << 0
                                       << qint64(0) << qint64(0);
    QTest::newRow("compressed samples") << riff(fmtChunk(0x55, 1, 22050, 16) + chunk("data", samples)) << false << 0
                                        << 0 << 0 << 0 << qint64(0) << qint64(0);
    // A block align of 3 against 2 * 16 / 8 = 4.
    QTest::newRow("frame size disagrees") << riff(fmtChunk(1, 2, 22050, 16, 3) + chunk("data", samples)) << false
                                          << 0 << 0 << 0 << 0 << qint64(0) << qint64(0);
    QTest::newRow("no channels") << riff(fmtChunk(1, 0, 22050, 16) + chunk("data", samples)) << false << 0 << 0 << 0
                                 << 0 << qint64(0) << qint64(0);
    QTest::newRow("empty file") << QByteArray() << false << 0 << 0 << 0 << 0 << qint64(0) << qint64(0);
}

void tst_Voice::waveHeader()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, valid);

    // Wave::read takes a device, so the bytes are wrapped in a read-only buffer.
    QBuffer device(&file);
    QVERIFY(device.open(QIODevice::ReadOnly));
    WaveClip clip;
    QString why;
    QCOMPARE(Wave::read(&device, &clip, &why), valid);
    // A refusal must give a reason; the format columns of refused rows are not checked.
    if (!valid) {
        QVERIFY2(!why.isEmpty(), "a refusal says why");
        return;
    }
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, bits);
    QFETCH(int, sampleType);
    QFETCH(qint64, offset);
    QFETCH(qint64, bytes);
    QCOMPARE(clip.format.channelCount(), channels);
    QCOMPARE(clip.format.sampleRate(), rate);
    QCOMPARE(clip.format.sampleSize(), bits);
    QCOMPARE(int(clip.format.sampleType()), sampleType);
    QCOMPARE(clip.format.byteOrder(), QAudioFormat::LittleEndian);
    QCOMPARE(clip.dataOffset, offset);
    QCOMPARE(clip.dataBytes, bytes);
}

// ---------------------------------------------------------------- recording

void tst_Voice::recordAndStop_data()
{
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("keep");
    QTest::newRow("recording, kept") << true << true;
    QTest::newRow("recording, thrown away") << true << false;
    QTest::newRow("no recording, keep") << false << true;
    QTest::newRow("no recording, throw away") << false << false;
}

void tst_Voice::recordAndStop()
{
    QFETCH(bool, recording);
    QFETCH(bool, keep);
    // Only the recording rows touch the audio devices.
    if (recording)
        REQUIRE_AUDIO();

    const QString name = QStringLiteral("1765000000123");
    // Named .amr, though the recorder writes WAVE, as the header checks below show.
    const QString clipPath = m_voice->voiceFolder() + name + QStringLiteral(".amr");
    QVERIFY(clipPath.startsWith(m_dir->path() + QStringLiteral("/quavel_zuv/Cache/voice/")));
    // With nothing recording, stopRecorder returns an empty path whatever keep says, and a clip
    // already kept under the same name is left as it was.
    if (!recording) {
        // A clip kept earlier under the same name stays where it is.
        const QByteArray earlier = sineClip(22050, 0.1);
        QVERIFY(writeFile(clipPath, earlier));
        QCOMPARE(m_voice->stopRecorder(keep), QString());
        QCOMPARE(TestSupport::fileBytes(clipPath), earlier);
        return;
    }

    m_voice->startRecorder(name);
    QVERIFY(m_voice->isRecording());
    QTRY_VERIFY_WITH_TIMEOUT(m_voice->recordedMs() >= 500, 10000);
    const QString path = m_voice->stopRecorder(keep);
    QVERIFY(!m_voice->isRecording());
    if (!keep) {
        QCOMPARE(path, QString());
        QVERIFY(!QFileInfo::exists(clipPath));
        // Throwing away leaves no file anywhere below the root; empty folders are not looked for.
        QCOMPARE(filesBelow(m_dir->path()), QStringList());
        return;
    }
    QCOMPARE(path, clipPath);
    // Exactly one file: the recorder leaves nothing beside the clip.
    QCOMPARE(filesBelow(m_dir->path()), QStringList{clipPath});

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const Header h = readHeader(bytes);
    QCOMPARE(h.riff, QByteArray("RIFF"));
    // The RIFF size is the file size minus 8.
    QCOMPARE(h.riffSize, quint32(bytes.size() - 8));
    QCOMPARE(h.wave, QByteArray("WAVE"));
    QCOMPARE(h.fmt, QByteArray("fmt "));
    QCOMPARE(h.fmtSize, quint32(16));
    QCOMPARE(h.tag, quint16(1));
    QCOMPARE(h.channels, quint16(2));
    QCOMPARE(h.rate, quint32(44100));
    // 44100 frames of 4 bytes each: 176400 bytes a second.
    QCOMPARE(h.byteRate, quint32(44100 * 4));
    QCOMPARE(h.blockAlign, quint16(4));
    QCOMPARE(h.bits, quint16(16));
    QCOMPARE(h.data, QByteArray("data"));
    // Samples fill the file from byte 44 on, so the header is exactly the canonical one with no
    // other chunks.
    QCOMPARE(h.dataSize, quint32(bytes.size() - 44));
    // Only whole stereo 16-bit frames.
    QCOMPARE(h.dataSize % 4, quint32(0));
    // At least the half second waited for.
    QVERIFY2(h.dataSize >= 44100 * 4 / 2, qPrintable(QString::number(h.dataSize)));
}

void tst_Voice::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("parent folder") << QStringLiteral("../1765000000123");
    QTest::newRow("dot-dot alone") << QStringLiteral("..");
    QTest::newRow("dot-dot inside") << QStringLiteral("17650..00123");
    QTest::newRow("sub-folder") << QStringLiteral("a/1765000000123");
    QTest::newRow("absolute") << QStringLiteral("/tmp/1765000000123");
    QTest::newRow("backslash") << QStringLiteral("..\\..\\1765000000123");
    QTest::newRow("drive") << QStringLiteral("C:\\1765000000123");
    QTest::newRow("hidden") << QStringLiteral(".1765000000123");
    QTest::newRow("control character") << QStringLiteral("1765\n000000123");
}

void tst_Voice::refusedNames()
{
    QFETCH(QString, name);
    REQUIRE_AUDIO();

    // ignoreMessage also fails the test when no such warning comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^voice clip name refused, nothing recorded")));
    m_voice->startRecorder(name);
    QVERIFY(!m_voice->isRecording());
    QCOMPARE(m_voice->stopRecorder(true), QString());
    QCOMPARE(filesBelow(m_dir->path()), QStringList());
    // A name escaping the voice folder must not have created a clip in the system temporary folder
    // either.
    QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/1765000000123.amr")));
    // Nor beside the executable, where a relative name could have led.
    QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/1765000000123.amr")));
}

void tst_Voice::newRecordingReplacesRunning()
{
    REQUIRE_AUDIO();
    m_voice->startRecorder(QStringLiteral("first"));
    // Waits until the first recording has captured something, so the second start really replaces
    // a running one.
    QTRY_VERIFY_WITH_TIMEOUT(m_voice->recordedMs() > 0, 10000);
    // The replacement is announced as an info message, which the test expects.
    QTest::ignoreMessage(QtInfoMsg, "a new recording replaces the running one, which is thrown away");
    m_voice->startRecorder(QStringLiteral("second"));
    QVERIFY(m_voice->isRecording());
    QTRY_VERIFY_WITH_TIMEOUT(m_voice->recordedMs() > 0, 10000);
    const QString kept = m_voice->stopRecorder(true);
    QCOMPARE(kept, m_voice->voiceFolder() + QStringLiteral("second.amr"));
    // Only the second clip is on disk; the first one's file is gone.
    QCOMPARE(filesBelow(m_dir->path()), QStringList{kept});
}

// ------------------------------------------------------------------ playing

void tst_Voice::playRecordedClip()
{
    REQUIRE_AUDIO();
    QString path;
    record(QStringLiteral("1765000000456"), &path);
    QVERIFY(!path.isEmpty());
    // Recorded clips have the 44-byte header checked in recordAndStop, so the rest of the file is
    // samples.
    const qint64 dataBytes = QFileInfo(path).size() - 44;

    QSignalSpy finished(m_voice.get(), &ChatVoiceMessage::playVoiceFinished);
    QSignalSpy ended(m_voice.get(), &ChatVoiceMessage::playVoiceEnded);
    QList<QThread *> deliveredOn;
    // A direct connection runs the lambda on whatever thread emits, recording it.
    connect(m_voice.get(), &ChatVoiceMessage::playVoiceFinished, this,
            [&deliveredOn] { deliveredOn << QThread::currentThread(); }, Qt::DirectConnection);
    m_voice->playVoice(path);
    // playingPath is set before playVoice returns.
    QCOMPARE(m_voice->playingPath(), path);
    QVERIFY(finished.wait(kClipWaitMs));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).toString(), path);
    // The end of playback is reported on the test's own thread, not on the player thread.
    QCOMPARE(deliveredOn, QList<QThread *>{QThread::currentThread()});
    QCOMPARE(m_voice->lastOutcome(), PlayVoice::Played);
    // Every sample, and nothing but the samples, went to the output.
    QCOMPARE(m_voice->lastPlayedUs(), dataBytes * 1000000 / (44100 * 4));
    // Cleared once the clip has ended.
    QCOMPARE(m_voice->playingPath(), QString());
}

// Clips of sines at about a quarter of full scale: the sink hears them, and
// nothing louder. Header bytes or other chunks played as samples are far
// louder ("RIFF", sizes, 0x7f bytes).
void tst_Voice::playWrittenClip_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("playedUs");
    QTest::addColumn<bool>("audible");
    const QByteArray samples = sine(22050, 0.3);
    // 0.3 s at 22050 Hz is 6615 frames, 300000 us.
    QTest::newRow("44-byte header, 22050 Hz mono") << sineClip(22050, 0.3) << qint64(300000) << true;
    // The id3 payload of 0x7f bytes, read as 16-bit samples, would give 0x7f7f = 32639, far above
    // the 10000 ceiling.
    QTest::newRow("chunks before and after the data")
        << riff(fmtChunk(1, 1, 22050, 16) + chunk("LIST", "INFOISFT" + le32(6) + "tester")
                + chunk("data", samples) + chunk("id3 ", QByteArray(4410, '\x7f')))
        << qint64(300000) << true;
    // 8000 * 0.25 = 2000 frames, 250000 us.
    QTest::newRow("8-bit unsigned 8000 Hz")
        << riff(fmtChunk(1, 1, 8000, 8) + chunk("data", sine8(8000, 0.25))) << qint64(250000) << true;
    // An empty data chunk plays 0 us and leaves the sink silent.
    QTest::newRow("no samples") << riff(fmtChunk(1, 1, 8000, 16) + chunk("data", QByteArray())) << qint64(0)
                                << false;
}

void tst_Voice::playWrittenClip()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, playedUs);
    QFETCH(bool, audible);
    REQUIRE_AUDIO();
    // Clips arrive under their sender's name, which says nothing of the content.
    const QString path = m_voice->voiceFolder() + QStringLiteral("clip.amr");
    QVERIFY(writeFile(path, file));

    SinkMonitor sink;
    // Without a monitor the sink cannot be heard; with QUAVEL_REQUIRE_AUDIO set that fails instead
    // of skipping.
    if (!sink.start()) {
        if (qEnvironmentVariableIsSet("QUAVEL_REQUIRE_AUDIO"))
            QFAIL("the default output has no PulseAudio monitor source");
        QSKIP("the default output has no PulseAudio monitor source to listen to");
    }
    // Waits until the monitor delivers audio, so the start of the clip is not lost before it is
    // listening.
    QTRY_VERIFY_WITH_TIMEOUT(sink.heardUs() > 0, 10000);

    QSignalSpy ended(m_voice.get(), &ChatVoiceMessage::playVoiceEnded);
    m_voice->playVoice(path);
    QVERIFY(ended.wait(kClipWaitMs));
    QCOMPARE(ended.at(0).at(0).toString(), path);
    QCOMPARE(m_voice->lastOutcome(), PlayVoice::Played);
    QCOMPARE(m_voice->lastPlayedUs(), playedUs);
    // The sink has taken every sample; its monitor delivers the last ones a
    // little later.
    const qint64 heardAtEnd = sink.heardUs();
    // Listens for 300 ms more after the end, so the monitor's late samples are in the capture.
    QTRY_VERIFY_WITH_TIMEOUT(sink.heardUs() >= heardAtEnd + 300000, 10000);
    int peak = 0;
    qint64 soundUs = 0;
    sink.stop(&peak, &soundUs);
    // The 8000-amplitude sines stay below 10000; samples taken from header bytes or the id3 chunk
    // would not.
    QVERIFY2(peak < 10000, qPrintable(QStringLiteral("the sink heard a peak of %1").arg(peak)));
    if (audible) {
        // More than 4000, half the sine's amplitude: the clip was really heard.
        QVERIFY2(peak > 4000, qPrintable(QStringLiteral("the sink heard a peak of %1").arg(peak)));
        // The whole clip, not a part (a gap the output made up for would
        // only make it longer).
        QVERIFY2(soundUs >= playedUs - 10000, qPrintable(QStringLiteral("the sink heard %1 us").arg(soundUs)));
    }
}

void tst_Voice::secondPlayIgnored()
{
    REQUIRE_AUDIO();
    const QString first = m_voice->voiceFolder() + QStringLiteral("first.amr");
    const QString second = m_voice->voiceFolder() + QStringLiteral("second.amr");
    // The first clip is the longer one, so it is still playing when the second play is asked for.
    QVERIFY(writeFile(first, sineClip(22050, 0.5)));
    QVERIFY(writeFile(second, sineClip(22050, 0.2)));

    QSignalSpy finished(m_voice.get(), &ChatVoiceMessage::playVoiceFinished);
    QSignalSpy ended(m_voice.get(), &ChatVoiceMessage::playVoiceEnded);
    m_voice->playVoice(first);
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("a voice clip is playing, ignored: ") + second));
    m_voice->playVoice(second);
    // Still the first clip; the second call only logs the info message expected above.
    QCOMPARE(m_voice->playingPath(), first);

    QVERIFY(finished.wait(kClipWaitMs));
    // Had the second call started a player of its own, it would still be
    // playing; had it cut the first short, that one would not have been
    // played out.
    QCOMPARE(m_voice->playingPath(), QString());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).toString(), first);
    QCOMPARE(m_voice->lastOutcome(), PlayVoice::Played);
    // 500000 us is all of the first clip, so it was not cut short.
    QCOMPARE(m_voice->lastPlayedUs(), qint64(500000));
}

void tst_Voice::unplayable_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("played");
    QTest::addColumn<PlayVoice::Outcome>("outcome");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("needsAudio");

    // <docs> is the documents folder, <month> the voice folder of the month.
    QTest::newRow("not a WAVE file") << "amr" << "<month>clip.amr" << PlayVoice::NotWave
                                     << "^voice clip is not a PCM WAVE file" << false;
    // Nothing is written for this row, so the path names no file.
    QTest::newRow("missing") << "" << "<month>gone.amr" << PlayVoice::Missing << "^voice clip missing" << false;
    QTest::newRow("no path") << "" << "" << PlayVoice::Missing << "^voice clip missing" << false;
    // The voice folder itself is not a file and counts as missing.
    QTest::newRow("a folder") << "" << "<month>" << PlayVoice::Missing << "^voice clip missing" << false;
    QTest::newRow("outside the cache") << "outside" << "<docs>/outside.wav" << PlayVoice::Outside
                                       << "^voice clip outside the voice cache" << false;
    QTest::newRow("dot-dot out of the voice folder")
        << "outside" << "<month>../../../../outside.wav" << PlayVoice::Outside << "^voice clip outside the voice cache"
        << false;
    // A symbolic link inside the voice folder whose target lies outside the cache.
    QTest::newRow("link out of the voice folder") << "link" << "<month>link.amr" << PlayVoice::Outside
                                                  << "^voice clip outside the voice cache" << false;
    // Only this row needs audio: the others are turned down before any output is opened.
    QTest::newRow("format the output refuses")
        << "refused" << "<month>clip.amr" << PlayVoice::Refused
        << "^raw audio format not supported by backend, cannot play audio\\." << true;
}

void tst_Voice::unplayable()
{
    QFETCH(QString, setup);
    QFETCH(QString, played);
    QFETCH(PlayVoice::Outcome, outcome);
    QFETCH(QString, warning);
    QFETCH(bool, needsAudio);
    if (needsAudio)
        REQUIRE_AUDIO();

    const QString month = m_voice->voiceFolder();
    // The voice folder is made even for rows that write nothing, so the folder row and the link
    // have somewhere to be.
    QVERIFY(QDir().mkpath(month));
    // Directly in the temporary root, beside the cache but outside the voice folder.
    const QString outside = m_dir->path() + QStringLiteral("/outside.wav");
    if (setup == QLatin1String("amr"))
        QVERIFY(writeFile(month + QStringLiteral("clip.amr"), QByteArray("#!AMR\n") + QByteArray(600, '\x3c')));
    if (setup == QLatin1String("outside") || setup == QLatin1String("link"))
        QVERIFY(writeFile(outside, sineClip(22050, 0.1)));
    if (setup == QLatin1String("link"))
        QVERIFY(QFile::link(outside, month + QStringLiteral("link.amr")));
    if (setup == QLatin1String("refused"))
        QVERIFY(writeFile(month + QStringLiteral("clip.amr"), sineClip(1000000, 0.01)));
    QString path = played;
    path.replace(QStringLiteral("<month>"), month);
    path.replace(QStringLiteral("<docs>"), m_dir->path());

    QSignalSpy finished(m_voice.get(), &ChatVoiceMessage::playVoiceFinished);
    QSignalSpy ended(m_voice.get(), &ChatVoiceMessage::playVoiceEnded);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    m_voice->playVoice(path);
    // Every outcome ends with finished within 5 s, even when nothing is played.
    QVERIFY(finished.wait(5000));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).toString(), path);
    QCOMPARE(m_voice->lastOutcome(), outcome);
    // Nothing was played, so 0 us.
    QCOMPARE(m_voice->lastPlayedUs(), qint64(0));
}

// ---------------------------------------------------------- the voice row

// Two voice rows of a conversation: the speaker of the row clicked moves
// while its clip plays and stops at its end; the other row's stays still,
// also when it is clicked while the first clip plays.
void tst_Voice::rowAnimatesWhileItsClipPlays()
{
    REQUIRE_AUDIO();
    const QString first = m_voice->voiceFolder() + QStringLiteral("first.amr");
    const QString second = m_voice->voiceFolder() + QStringLiteral("second.amr");
    QVERIFY(writeFile(first, sineClip(22050, 1.0)));
    QVERIFY(writeFile(second, sineClip(22050, 0.3)));

    QQmlEngine engine;
    // The QML rows find the voice object under this context name.
    engine.rootContext()->setContextProperty(QStringLiteral("chatVoiceMessage"), m_voice.get());
    QQmlComponent component(&engine);
    // The rows are the conversation's ChatItem from the resources, loaded as a file would be.
    component.setData("import QtQuick 2.15\n"
                      "import QtQuick.Window 2.15\n"
                      "import \"qrc:/resource/chat\"\n"
                      "Window {\n"
                      "    width: 400; height: 200; visible: true\n"
                      "    Column {\n"
                      "        width: parent.width\n"
                      "        ChatItem { objectName: \"first\"; chatMsgType: \"3\"; chatFlag: 1; chatFileData: \"1.0\" }\n"
                      "        ChatItem { objectName: \"second\"; chatMsgType: \"3\"; chatFlag: 1; chatFileData: \"1.0\" }\n"
                      "    }\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/tst_voice_rows.qml")));
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QObject *rowA = root->findChild<QObject *>(QStringLiteral("first"));
    QObject *rowB = root->findChild<QObject *>(QStringLiteral("second"));
    QVERIFY(rowA && rowB);
    // Paths are set after creation, so each row points at its own clip.
    rowA->setProperty("chatFilePath", first);
    rowB->setProperty("chatFilePath", second);
    QObject *animA = rowA->findChild<QObject *>(QStringLiteral("voiceAnimation"));
    QObject *animB = rowB->findChild<QObject *>(QStringLiteral("voiceAnimation"));
    QVERIFY(animA && animB);
    // Clicks the centre of the row's voicePlay item, in window coordinates; a failed check inside
    // returns only from the lambda.
    auto click = [window](QObject *row) {
        auto *area = row->findChild<QQuickItem *>(QStringLiteral("voicePlay"));
        QVERIFY(area);
        const QPointF centre = area->mapToScene(QPointF(area->width() / 2, area->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    };
    auto running = [](QObject *animation) { return animation->property("running").toBool(); };

    QSignalSpy ended(m_voice.get(), &ChatVoiceMessage::playVoiceEnded);
    click(rowA);
    // Playing starts synchronously on the click.
    QCOMPARE(m_voice->playingPath(), first);
    QVERIFY(running(animA));
    QVERIFY(!running(animB));

    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("a voice clip is playing, ignored: ") + second));
    // The click on the other row while the first clip plays is ignored with an info message, and
    // its animation stays still.
    click(rowB);
    QVERIFY(running(animA));
    QVERIFY(!running(animB));

    QVERIFY(ended.wait(kClipWaitMs));
    QCOMPARE(ended.at(0).at(0).toString(), first);
    // The end of the clip stops the first row's animation.
    QVERIFY(!running(animA));
    QVERIFY(!running(animB));

    click(rowB);
    QCOMPARE(m_voice->playingPath(), second);
    QVERIFY(running(animB));
    QVERIFY(!running(animA));
    QVERIFY(ended.wait(kClipWaitMs));
    // The second emission of the spy belongs to the second clip.
    QCOMPARE(ended.at(1).at(0).toString(), second);
    QVERIFY(!running(animB));
}

// QTEST_MAIN creates the application object, which the QML window and the audio need.
QTEST_MAIN(tst_Voice)
#include "tst_voice.moc"
