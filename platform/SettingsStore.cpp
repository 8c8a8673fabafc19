#include "platform/SettingsStore.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
// IniFormat with no codec: non-ASCII characters are written as \x escapes,
// the format older clients wrote and read.
bool writeIni(const QString &path, const QString &group, const QString &key, const QString &value)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(group);
    ini.setValue(key, value);
    ini.endGroup();
    ini.sync();
    // A file with lines the reader could not make sense of (FormatError) is
    // written all the same, with what could be read and the new value.
    if (ini.status() == QSettings::AccessError) {
        qCWarning(lcSettings) << "cannot write" << path << group << key;
        return false;
    }
    return true;
}

QString readIni(const QString &path, const QString &group, const QString &key)
{
    if (!QFileInfo::exists(path))
        return QString();
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(group);
    const QVariant v = ini.value(key);
    // A value holding a comma comes back from the INI reader as a list.
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}
} // namespace

SettingsStore::SettingsStore(const QString &documentsDir)
    : m_documentsDir(documentsDir.isEmpty() ? defaultDocumentsDir() : documentsDir)
{
}

QString SettingsStore::defaultDocumentsDir()
{
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    return dirs.isEmpty() ? QDir::homePath() : dirs.first();
}

QString SettingsStore::userDir() const
{
    return m_documentsDir + QStringLiteral("/quavel_zuv");
}

QString SettingsStore::settingsFilePath() const
{
    return userDir() + QStringLiteral("/setting.ini");
}

QString SettingsStore::callbackLogPath() const
{
    return m_documentsDir + QStringLiteral("/log_filecallback.log");
}

QString SettingsStore::value(const QString &group, const QString &key) const
{
    return readIni(settingsFilePath(), group, key);
}

bool SettingsStore::setValue(const QString &group, const QString &key, const QString &value) const
{
    return writeIni(settingsFilePath(), group, key, value);
}

bool SettingsStore::callbackAnswered(const QString &uuid) const
{
    return readIni(callbackLogPath(), QStringLiteral("FILECALLBACK"), uuid) == QLatin1String("1");
}

bool SettingsStore::setCallback(const QString &uuid, const QString &value) const
{
    return writeIni(callbackLogPath(), QStringLiteral("FILECALLBACK"), uuid, value);
}

SettingsStore::Migration SettingsStore::migrate(const QString &target, const QStringList &legacyFiles)
{
    if (QFileInfo(target).isFile())
        return Migration::AlreadyPresent;
    bool failed = false;
    for (const QString &legacy : legacyFiles) {
        if (!QFileInfo(legacy).isFile() || QFileInfo::exists(target))
            continue;
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (QFile::copy(legacy, target)) {
            qCInfo(lcSettings) << "settings restored from" << legacy;
            return Migration::Copied;
        }
        qCWarning(lcSettings) << "cannot copy" << legacy << "to" << target;
        failed = true;
    }
    return failed ? Migration::CopyFailed : Migration::NothingToCopy;
}

SettingsStore::Migration SettingsStore::migrateLegacy(const QString &programDir) const
{
    return migrate(settingsFilePath(),
                   {programDir + QStringLiteral("/setting.ini"),
                    m_documentsDir + QStringLiteral("/setting.ini")});
}
