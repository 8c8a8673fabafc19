#include "media/ChatVoiceMessage.h"

#include "platform/CacheName.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QCoreApplication>
#include <QDate>
#include <QDir>

namespace {
// A recording's name comes from the page: it must name a file in the
// voice folder and nothing else.
bool isClipName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QLatin1String("..")) && CacheName::safeName(name) == name;
}
} // namespace

ChatVoiceMessage::ChatVoiceMessage(QObject *parent) : ChatVoiceMessage(QString(), parent) {}

ChatVoiceMessage::ChatVoiceMessage(const QString &documentsDir, QObject *parent)
    : QObject(parent), m_documentsDir(documentsDir)
{
    // The shared instance is never deleted: the program's end stops what runs.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_input)
                QFile::remove(finishRecording());
            if (m_player) {
                m_player->stop();
                m_player->wait();
            }
        });
    }
}

ChatVoiceMessage::~ChatVoiceMessage()
{
    if (m_input)
        QFile::remove(finishRecording());
    if (m_player) {
        disconnect(m_player, nullptr, this, nullptr);
        delete m_player; // stops and waits
    }
}

ChatVoiceMessage *ChatVoiceMessage::instance()
{
    static ChatVoiceMessage *self = new ChatVoiceMessage;
    return self;
}

void ChatVoiceMessage::setDocumentsDir(const QString &documentsDir)
{
    m_documentsDir = documentsDir;
}

QString ChatVoiceMessage::documentsDir() const
{
    return m_documentsDir.isEmpty() ? SettingsStore::defaultDocumentsDir() : m_documentsDir;
}

QString ChatVoiceMessage::voiceRoot() const
{
    return CacheName::root(documentsDir()) + QStringLiteral("voice/");
}

QString ChatVoiceMessage::voiceFolder() const
{
    return CacheName::monthFolder(documentsDir(), QStringLiteral("voice"), QDate::currentDate());
}

QAudioFormat ChatVoiceMessage::recordingFormat()
{
    QAudioFormat format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleRate(44100);
    format.setChannelCount(2);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    return format;
}

qint64 ChatVoiceMessage::recordedMs() const
{
    return m_input ? m_input->processedUSecs() / 1000 : 0;
}

// ---------------------------------------------------------------- recording

void ChatVoiceMessage::startRecorder(const QString &strTime)
{
    if (m_input) {
        qCInfo(lcFiles).noquote() << "a new recording replaces the running one, which is thrown away";
        QFile::remove(finishRecording());
    }
    if (!isClipName(strTime)) {
        qCWarning(lcFiles).noquote() << "voice clip name refused, nothing recorded:" << strTime;
        return;
    }
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    const QAudioFormat format = recordingFormat();
    if (device.isNull() || !device.isFormatSupported(format)) {
        qCWarning(lcFiles) << "no audio input records" << format << "- nothing recorded";
        return;
    }
    const QString folder = voiceFolder();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcFiles).noquote() << "cannot create the voice folder" << folder;
        return;
    }
    m_recording.setFileName(folder + strTime + QStringLiteral(".amr"));
    if (!m_recording.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcFiles).noquote() << "cannot write" << m_recording.fileName() << m_recording.errorString();
        return;
    }
    // Sizes of zero until the recording ends and they are known.
    m_recording.write(Wave::header(format, 0));

    m_input = new QAudioInput(device, format, this);
    connect(m_input, &QAudioInput::stateChanged, this, &ChatVoiceMessage::onInputStateChanged);
    m_input->start(&m_recording);
    qCDebug(lcFiles).noquote() << "recording" << m_recording.fileName() << "from" << device.deviceName();
}

void ChatVoiceMessage::onInputStateChanged(QAudio::State state)
{
    if (state == QAudio::StoppedState && m_input && m_input->error() != QAudio::NoError)
        qCWarning(lcFiles) << "audio input failed:" << m_input->error();
}

QString ChatVoiceMessage::finishRecording()
{
    m_input->disconnect(this);
    m_input->stop();
    delete m_input;
    m_input = nullptr;

    const QString path = m_recording.fileName();
    m_recording.flush();
    const qint64 samples = qMax<qint64>(0, m_recording.size() - 44);
    if (!m_recording.seek(0) || m_recording.write(Wave::header(recordingFormat(), quint32(samples))) != 44)
        qCWarning(lcFiles).noquote() << "cannot complete the header of" << path << m_recording.errorString();
    m_recording.close();
    qCDebug(lcFiles).noquote() << "recorded" << path << samples << "bytes";
    return path;
}

QString ChatVoiceMessage::stopRecorder(bool isSender)
{
    if (!m_input) {
        qCDebug(lcFiles) << "stopRecorder without a recording";
        return QString();
    }
    const QString path = finishRecording();
    if (isSender)
        return path;
    QFile::remove(path);
    return QString();
}

// ---------------------------------------------------------------- playing

void ChatVoiceMessage::playVoice(const QString &strVoiceName)
{
    if (m_player) {
        qCInfo(lcFiles).noquote() << "a voice clip is playing, ignored:" << strVoiceName;
        return;
    }
    auto *player = new PlayVoice(strVoiceName, voiceRoot(), QAudioDeviceInfo::defaultOutputDevice(), this);
    m_player = player;
    // finished is sent from the player's thread: queued to this one.
    connect(player, &QThread::finished, this, &ChatVoiceMessage::onPlayerFinished);
    player->start();
    emit playingPathChanged();
}

void ChatVoiceMessage::onPlayerFinished()
{
    PlayVoice *player = m_player;
    if (!player || sender() != player)
        return;
    player->wait();
    m_player = nullptr;
    m_lastOutcome = player->outcome();
    m_lastPlayedUs = player->playedUs();
    const QString path = player->path();
    player->deleteLater();
    qCDebug(lcFiles).noquote() << "voice clip ended:" << m_lastOutcome << path;
    emit playingPathChanged();
    emit playVoiceEnded(path);
    emit playVoiceFinished();
}
