#include "platform/FileIo.h"

#include "platform/Log.h"
#include "platform/SecretStore.h"

#include <QApplication>
#include <QMessageBox>
#include <QMutex>

namespace {
std::function<void()> &keychainNotice()
{
    static std::function<void()> notice = [] {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("提示"),
                                    QStringLiteral("系统钥匙串不可用，密码不会被记住。"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
        box->show();
    };
    return notice;
}
QBasicMutex noticeLock;
bool noticeShown = false;
} // namespace

FileIo::FileIo(QObject *parent) : QObject(parent) {}

FileIo::FileIo(const QString &documentsDir, QObject *parent)
    : QObject(parent), m_store(documentsDir)
{
}

bool FileIo::isPasswordKey(const QString &group, const QString &key) const
{
    return group == QLatin1String("login") && key == QLatin1String("passwd");
}

QString FileIo::passwordKey() const
{
    return QStringLiteral("portal-password:") + m_store.settingsFilePath();
}

QString FileIo::readIniFile(const QString &strGroup, const QString &strKey)
{
    if (!isPasswordKey(strGroup, strKey))
        return m_store.value(strGroup, strKey);

    const QString clear = m_store.value(strGroup, strKey);
    if (!clear.isEmpty()) {
        // Left by an older client: move it now, and answer with it either way.
        moveClearTextPassword();
        return clear;
    }
    QString secret;
    SecretStore().read(passwordKey(), &secret);
    return secret;
}

void FileIo::writeIniFile(const QString &strGroup, const QString &strKey, const QString &strValue)
{
    if (!isPasswordKey(strGroup, strKey)) {
        m_store.setValue(strGroup, strKey, strValue);
        return;
    }
    // The file keeps the key (older readers expect it) but never the password.
    m_store.setValue(strGroup, strKey, QString());
    SecretStore secrets;
    const SecretStore::Status s = strValue.isEmpty() ? secrets.remove(passwordKey())
                                                     : secrets.write(passwordKey(), strValue);
    if (s == SecretStore::Status::Unavailable && !strValue.isEmpty())
        reportKeychainUnavailable();
}

QString FileIo::readinifilepath()
{
    return readIniFile(QStringLiteral("openfiledialog"), QStringLiteral("filepath"));
}

void FileIo::writeinifilepath(const QString &strfirepath)
{
    writeIniFile(QStringLiteral("openfiledialog"), QStringLiteral("filepath"), strfirepath);
}

bool FileIo::readCallBackIniFile(const QString &strKey)
{
    return m_store.callbackAnswered(strKey);
}

bool FileIo::writeCallBackIniFile(const QString &strKey, const QString &vle)
{
    m_store.setCallback(strKey, vle);
    return true;
}

bool FileIo::writeCallBackIniFile(const QString &strKey)
{
    return writeCallBackIniFile(strKey, QStringLiteral("0"));
}

QString FileIo::utf8fu(const QString &str)
{
    qCDebug(lcSettings) << "77777777" << str;
    return str;
}

QString FileIo::removeSubstr(const QString &Str)
{
    if (Str.endsWith(QLatin1String("http://")))
        return Str;
    QString s = Str;
    while (!s.isEmpty() && (s.endsWith(QLatin1Char('/')) || s.endsWith(QLatin1Char('\\'))))
        s.chop(1);
    return s;
}

void FileIo::migrateSettingsAtStart(const QString &programDir)
{
    if (m_store.migrateLegacy(programDir) == SettingsStore::Migration::CopyFailed
        && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QMessageBox::warning(nullptr, QStringLiteral("错误提示"),
                             QStringLiteral("恢复原有配置失败，请重新设置网络环境"));
    }
}

void FileIo::moveClearTextPassword()
{
    const QString clear = m_store.value(QStringLiteral("login"), QStringLiteral("passwd"));
    if (clear.isEmpty())
        return;
    const SecretStore::Status s = SecretStore().write(passwordKey(), clear);
    // Blanked in any case: with no keychain the password is simply not remembered.
    m_store.setValue(QStringLiteral("login"), QStringLiteral("passwd"), QString());
    if (s == SecretStore::Status::Ok)
        qCInfo(lcSettings) << "remembered password moved into the keychain";
    else
        reportKeychainUnavailable();
}

void FileIo::setKeychainNotice(std::function<void()> notice)
{
    QMutexLocker locker(&noticeLock);
    keychainNotice() = std::move(notice);
    noticeShown = false;
}

void FileIo::reportKeychainUnavailable()
{
    qCWarning(lcSettings) << "no keychain answered: the password is not remembered";
    emit sigPasswordNotRemembered();
    std::function<void()> notice;
    {
        QMutexLocker locker(&noticeLock);
        if (noticeShown)
            return;
        noticeShown = true;
        notice = keychainNotice();
    }
    if (notice)
        notice();
}
