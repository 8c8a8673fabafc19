#pragma once
#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QByteArray>
#include <QString>
#include <QThread>

class QIODevice;

// A voice clip as a PCM WAVE file: where its samples lie and how they are
// laid out.
struct WaveClip
{
    QAudioFormat format;
    qint64 dataOffset = 0; // the first sample byte in the file
    qint64 dataBytes = 0;  // whole frames the file holds
};

namespace Wave {
// Reads the RIFF/WAVE header of device (open for reading, seekable): the
// fmt chunk (PCM integer or float, also as WAVE_FORMAT_EXTENSIBLE) and the
// data chunk, stepping over any other chunk. A data chunk that claims more
// than the file holds is cut to what is there. False with the reason in why
// when device is not such a file.
bool read(QIODevice *device, WaveClip *clip, QString *why = nullptr);

// The canonical 44-byte header of a PCM file of format with dataBytes of
// samples.
QByteArray header(const QAudioFormat &format, quint32 dataBytes);

// The length of dataBytes of format in microseconds.
qint64 durationUs(const QAudioFormat &format, qint64 dataBytes);
} // namespace Wave

// Plays one voice clip on a thread of its own: the thread owns the audio
// output and runs an event loop until the clip has been played out, the
// output failed, or stop() was called; then it ends (QThread::finished).
// The clip must lie inside allowedFolder (after resolving links and ".."):
// clip paths come from messages. The device is chosen by the creator, so
// that the audio backend is set up on the creator's (the GUI) thread.
class PlayVoice : public QThread
{
    Q_OBJECT
public:
    enum Outcome {
        Played,      // every sample reached the output and it ran dry
        Stopped,     // stop() before the end
        Missing,     // no such file
        Outside,     // not inside allowedFolder
        NotWave,     // not a PCM WAVE file
        Refused,     // the output refused the clip's format, or there is no output
        OutputError, // the output failed while playing
    };
    Q_ENUM(Outcome)

    PlayVoice(const QString &path, const QString &allowedFolder, const QAudioDeviceInfo &device,
              QObject *parent = nullptr);
    ~PlayVoice() override;

    QString path() const { return m_path; }
    // Valid once the thread has finished.
    Outcome outcome() const { return m_outcome; }
    // How much audio was handed to the output, in microseconds.
    qint64 playedUs() const { return m_playedUs; }

    // Ends the playback early; safe from any thread.
    void stop();

protected:
    void run() override;

private:
    Outcome play();

    const QString m_path;
    const QString m_allowedFolder;
    const QAudioDeviceInfo m_device;
    Outcome m_outcome = Stopped;
    qint64 m_playedUs = 0;
};
