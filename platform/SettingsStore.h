#pragma once
#include <QString>

// The per-user settings file and the received-file callback record.
// Every call opens, touches and closes the file: nothing is cached, so a value
// written through one store is seen at once by every other store on the same
// folder, in this process or another.
class SettingsStore
{
public:
    // documentsDir empty: the user's documents folder.
    explicit SettingsStore(const QString &documentsDir = QString());

    static QString defaultDocumentsDir();

    QString documentsDir() const { return m_documentsDir; }
    QString userDir() const;          // <documents>/quavel_zuv
    QString settingsFilePath() const; // <documents>/quavel_zuv/setting.ini
    QString callbackLogPath() const;  // <documents>/log_filecallback.log

    // A missing key or file reads as "".
    QString value(const QString &group, const QString &key) const;
    // Returns false when the file could not be written (the caller may ignore it).
    bool setValue(const QString &group, const QString &key, const QString &value) const;

    bool callbackAnswered(const QString &uuid) const;
    bool setCallback(const QString &uuid, const QString &value) const;

    enum class Migration { AlreadyPresent, Copied, NothingToCopy, CopyFailed };
    // Copies the first existing legacy file to target when target is missing.
    // Legacy files are tried in order: the first one that exists wins.
    static Migration migrate(const QString &target, const QStringList &legacyFiles);

    // Migration at start: the program folder's file wins over the documents folder's.
    Migration migrateLegacy(const QString &programDir) const;

private:
    QString m_documentsDir;
};
