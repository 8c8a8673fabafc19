#pragma once
#include "platform/SettingsStore.h"
#include "platform/SignedInUsers.h"

#include <QHostInfo>
#include <QObject>
#include <QString>
#include <functional>

class QSoundEffect;
class QWidget;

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

    // --- start with the desktop session ---
    Q_INVOKABLE void autoRun(bool _bReg);

    // --- users signed in on this desktop (shared memory) ---
    Q_INVOKABLE void exesavesharememory(const QString &struser);
    Q_INVOKABLE QString exereadsharememory();
    Q_INVOKABLE bool findstrusersharememory(const QString &struser);

    // --- the IM server host, from "login"/"dnsip" ---
    Q_INVOKABLE QString getLoginAddress();
    Q_INVOKABLE QString getDNSFromFile();
    Q_INVOKABLE QString getIPFromDNS();
    Q_INVOKABLE int checkIP(const QString &strip);
    Q_INVOKABLE void setstrDns(const QString &str);

    // --- files ---
    Q_INVOKABLE QString findfilepathUseRegExp(const QString &str);
    Q_INVOKABLE QString strGetFilePath(const QString &path);
    Q_INVOKABLE bool copyFile(const QString &strFile, const QString &strNewFile,
                              const QString &strNewFilePath);
    Q_INVOKABLE QString savePicture(const QString &strPath);
    Q_INVOKABLE QString saveFile(const QString &strPath, const QString &strSendtime);
    Q_INVOKABLE bool findfilepathissame(const QString &strPath, const QString &strSendtime);

    // --- clipboard, sound, clock, Base64 ---
    Q_INVOKABLE void setClipboard(const QString &str);
    Q_INVOKABLE void getClipboard();
    Q_INVOKABLE void warningtone();
    Q_INVOKABLE QString getCurrTime();
    Q_INVOKABLE QString getCurrTimestr();
    Q_INVOKABLE QString tobase64string(const QString &password);
    Q_INVOKABLE QString stringfrombase64(const QString &filepassword);

    // --- version record, drops; the rest do nothing and stay for QML ---
    Q_INVOKABLE void setVersion(const QString &versionNum);
    Q_INVOKABLE void setwindowAcceptDrops(QWidget *widget);
    Q_INVOKABLE bool objTostring(const QString &text);
    Q_INVOKABLE bool checkcallbackMSG(const QString &strip);
    Q_INVOKABLE void WriteLogString(const QString &strlog);
    Q_INVOKABLE void WriteLogint(short intlog);
    Q_INVOKABLE void setInit();

    // The shared-memory key of the signed-in users list ("BootAnimation");
    // tests give each run a key of its own.
    void setSharedMemoryKey(const QString &key);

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

public slots:
    // Result of a host lookup: logs it and announces the last address found.
    void slot_get_ip(const QHostInfo &host);

signals:
    // Raised when a password was not remembered because no keychain answered.
    void sigPasswordNotRemembered();
    // The address found by slot_get_ip.
    void sigDomainResolutionOpenfire(QString strOpenfireIp);

private:
    // The folder of received files of this month.
    QString receivedFileFolder() const;
    bool isPasswordKey(const QString &group, const QString &key) const;
    void reportKeychainUnavailable();

    SettingsStore m_store;
    SignedInUsers m_users;
    QSoundEffect *m_sound = nullptr; // a child, made on the first sound
    QString m_resolvedAddress;       // last address found by getIPFromDNS
    QString m_serverHost;            // host last derived from "login"/"dnsip"
    QString m_loginAddress;          // "login"/"dnsip" as last read
};
