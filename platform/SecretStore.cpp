#include "platform/SecretStore.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <qt5keychain/keychain.h>

#include <memory>

namespace {

struct Outcome
{
    QSemaphore done;
    QMutex lock;
    SecretStore::Status status = SecretStore::Status::Unavailable;
    QString secret;
};

// Every keychain job runs on this thread: the jobs of QtKeychain are not meant
// to be started from several threads, and the GUI thread must not spin a
// nested event loop inside a call from QML.
class KeychainThread : public QThread
{
public:
    KeychainThread()
    {
        setObjectName(QStringLiteral("keychain"));
        start();
        // The owner object lives on the thread and is the parent of every job.
        m_anchor = new QObject;
        m_anchor->moveToThread(this);
    }
    ~KeychainThread() override
    {
        quit();
        wait(2000);
    }
    QObject *anchor() const { return m_anchor; }

private:
    QObject *m_anchor = nullptr;
};

KeychainThread *keychainThread()
{
    static KeychainThread *t = [] {
        auto *thread = new KeychainThread;
        if (QCoreApplication::instance()) {
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [thread] {
                thread->quit();
                thread->wait(2000);
            });
        }
        return thread;
    }();
    return t;
}

enum class Op { Read, Write, Remove };

// After the keychain failed to answer, further calls give up at once for a
// while instead of blocking their caller again for the whole time-out.
constexpr qint64 kRetryAfterMs = 30000;
QBasicAtomicInteger<qint64> unavailableUntil = Q_BASIC_ATOMIC_INITIALIZER(0);

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

SecretStore::Status runJob(Op op, const QString &service, const QString &key, const QString &secret,
                           QString *out, int timeoutMs)
{
    if (nowMs() < unavailableUntil.loadAcquire())
        return SecretStore::Status::Unavailable;
    auto outcome = std::make_shared<Outcome>();
    KeychainThread *thread = keychainThread();
    QMetaObject::invokeMethod(thread->anchor(), [=] {
        QKeychain::Job *job = nullptr;
        if (op == Op::Read) {
            job = new QKeychain::ReadPasswordJob(service, thread->anchor());
        } else if (op == Op::Write) {
            auto *w = new QKeychain::WritePasswordJob(service, thread->anchor());
            w->setTextData(secret);
            job = w;
        } else {
            job = new QKeychain::DeletePasswordJob(service, thread->anchor());
        }
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, [outcome, op](QKeychain::Job *j) {
            QMutexLocker locker(&outcome->lock);
            switch (j->error()) {
            case QKeychain::NoError:
                outcome->status = SecretStore::Status::Ok;
                if (op == Op::Read)
                    outcome->secret = static_cast<QKeychain::ReadPasswordJob *>(j)->textData();
                break;
            case QKeychain::EntryNotFound:
                outcome->status = SecretStore::Status::NotFound;
                break;
            default:
                qCWarning(lcSettings) << "keychain:" << j->errorString();
                outcome->status = SecretStore::Status::Unavailable;
            }
            outcome->done.release();
        });
        job->start();
    }, Qt::QueuedConnection);

    if (!outcome->done.tryAcquire(1, timeoutMs)) {
        qCWarning(lcSettings) << "keychain: no answer within" << timeoutMs << "ms";
        unavailableUntil.storeRelease(nowMs() + kRetryAfterMs);
        return SecretStore::Status::Unavailable;
    }
    QMutexLocker locker(&outcome->lock);
    if (out)
        *out = outcome->secret;
    return outcome->status;
}

} // namespace

SecretStore::SecretStore(const QString &service, int timeoutMs)
    : m_service(service), m_timeoutMs(timeoutMs)
{
}

SecretStore::Status SecretStore::write(const QString &key, const QString &secret) const
{
    return runJob(Op::Write, m_service, key, secret, nullptr, m_timeoutMs);
}

SecretStore::Status SecretStore::read(const QString &key, QString *secret) const
{
    QString value;
    const Status s = runJob(Op::Read, m_service, key, QString(), &value, m_timeoutMs);
    if (secret)
        *secret = s == Status::Ok ? value : QString();
    return s;
}

SecretStore::Status SecretStore::remove(const QString &key) const
{
    const Status s = runJob(Op::Remove, m_service, key, QString(), nullptr, m_timeoutMs);
    return s == Status::NotFound ? Status::Ok : s;
}

QThread *SecretStore::thread()
{
    return keychainThread();
}
