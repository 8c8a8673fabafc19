#pragma once
#include "media/PlayVoice.h"

#include <QAudio>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

class QAudioInput;

// Context object chatVoiceMessage: records and plays voice clips.
//
// Clips live in the per-user cache, <documents>/quavel_zuv/Cache/voice/<yyyy-MM>/,
// beside the clips the download manager fetches. A recorded clip is named
// <time>.amr, as peers expect, but holds a PCM WAVE file (44100 Hz, two
// channels, 16-bit). Recording writes from the audio input's notifications;
// playing runs on a PlayVoice thread, one clip at a time, and only clips
// inside the voice cache are played.
class ChatVoiceMessage : public QObject
{
    Q_OBJECT
    // The clip playing now; "" when none is.
    Q_PROPERTY(QString playingPath READ playingPath NOTIFY playingPathChanged)
public:
    // The cache lies in the platform's documents folder.
    explicit ChatVoiceMessage(QObject *parent = nullptr);
    // The cache lies in documentsDir (tests use a temporary folder).
    explicit ChatVoiceMessage(const QString &documentsDir, QObject *parent = nullptr);
    ~ChatVoiceMessage() override;
    static ChatVoiceMessage *instance();

    void setDocumentsDir(const QString &documentsDir);
    QString documentsDir() const;
    // <cache>/voice/: every clip played lies below it.
    QString voiceRoot() const;
    // The current month's folder, where recordings go.
    QString voiceFolder() const;

    // Records from the default input into the voice folder as strTime + ".amr".
    // strTime is a name: one with a path separator, "..", or nothing in it
    // is refused. A recording still running is stopped and thrown away.
    Q_INVOKABLE void startRecorder(const QString &strTime);
    // Stops the recording: keep true returns the clip's path, false deletes
    // it and returns "". Without a recording: "" and nothing is touched.
    Q_INVOKABLE QString stopRecorder(bool isSender);
    // Plays a clip of the voice cache. Ends with playVoiceEnded(path) and
    // playVoiceFinished(), also when the clip cannot be played. A call while
    // a clip plays is ignored.
    Q_INVOKABLE void playVoice(const QString &strVoiceName);

    bool isRecording() const { return m_input != nullptr; }
    // The length recorded so far, in milliseconds.
    qint64 recordedMs() const;
    QString playingPath() const { return m_player ? m_player->path() : QString(); }
    // How the last clip ended, and how much of it reached the output.
    PlayVoice::Outcome lastOutcome() const { return m_lastOutcome; }
    qint64 lastPlayedUs() const { return m_lastPlayedUs; }

    // The format clips are recorded in.
    static QAudioFormat recordingFormat();

signals:
    void playVoiceFinished();
    // The same end, naming the clip that playVoice was given.
    void playVoiceEnded(QString path);
    void playingPathChanged();

private:
    void onInputStateChanged(QAudio::State state);
    void onPlayerFinished();
    // Stops the input and completes the file's header; the path of the clip.
    QString finishRecording();

    QString m_documentsDir;
    QAudioInput *m_input = nullptr;
    QFile m_recording;
    QPointer<PlayVoice> m_player;
    PlayVoice::Outcome m_lastOutcome = PlayVoice::Stopped;
    qint64 m_lastPlayedUs = 0;
};
