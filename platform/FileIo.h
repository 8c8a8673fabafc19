#pragma once
#include "platform/SettingsStore.h"

#include <QObject>
#include <QString>
#include <functional>

// QML type FileIo: the settings file and the small local services QML cannot
// do itself. Every QML file that needs it declares its own instance; the
// instances share state only through the files and the operating system.
class FileIo : public QObject
{
    Q_OBJECT
public:
    explicit FileIo(QObject *parent = nullptr);
    // A store on another documents folder (tests, a second profile).
    FileIo(const QString &documentsDir, QObject *parent = nullptr);

    const SettingsStore &store() const { return m_store; }

    // --- settings file ---
    Q_INVOKABLE QString readIniFile(const QString &strGroup, const QString &strKey);
    Q_INVOKABLE void writeIniFile(const QString &strGroup, const QString &strKey, const QString &strValue);
    Q_INVOKABLE QString readinifilepath();
    Q_INVOKABLE void writeinifilepath(const QString &strfirepath);

    // --- received-file callback record ---
    Q_INVOKABLE bool readCallBackIniFile(const QString &strKey);
    Q_INVOKABLE bool writeCallBackIniFile(const QString &strKey, const QString &vle);
    Q_INVOKABLE bool writeCallBackIniFile(const QString &strKey);

    // --- small helpers ---
    Q_INVOKABLE QString utf8fu(const QString &str);
    Q_INVOKABLE QString removeSubstr(const QString &Str);

    // Copies a settings file of an older client into the per-user folder when
    // there is none yet; shows the error box when a copy fails.
    void migrateSettingsAtStart(const QString &programDir);

    // A remembered password left in clear text by an older client moves into
    // the keychain and is blanked in the file.
    void moveClearTextPassword();

    // Key of the remembered password in the keychain: one per settings file.
    QString passwordKey() const;

    // What happens the first time in this process that a password cannot be
    // remembered because no keychain answers (default: a message box).
    static void setKeychainNotice(std::function<void()> notice);

signals:
    // Raised when a password was not remembered because no keychain answered.
    void sigPasswordNotRemembered();

private:
    bool isPasswordKey(const QString &group, const QString &key) const;
    void reportKeychainUnavailable();

    SettingsStore m_store;
};
