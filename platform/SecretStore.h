#pragma once
#include <QString>

class QThread;
class QObject;

// Secrets (the remembered portal password) live in the desktop keychain,
// never in the settings file. Calls block the caller for at most the
// time-out while the keychain answers on a thread of its own.
class SecretStore
{
public:
    enum class Status { Ok, NotFound, Unavailable };

    explicit SecretStore(const QString &service = QStringLiteral("quavel_zuv"), int timeoutMs = 5000);

    Status write(const QString &key, const QString &secret) const;
    Status read(const QString &key, QString *secret) const;
    Status remove(const QString &key) const;

    // The keychain thread shared by every store of the process.
    static QThread *thread();

private:
    QString m_service;
    int m_timeoutMs;
};
