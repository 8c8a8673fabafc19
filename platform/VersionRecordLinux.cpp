#include "platform/VersionRecord.h"

#include <QSettings>
#include <QStandardPaths>

namespace VersionRecord {

QString location()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/quavel_zuv/zuv.ini");
}

bool write(const QString &version)
{
    QSettings ini(location(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("zuv/zuv"), version);
    ini.sync();
    return ini.status() == QSettings::NoError;
}

QString read()
{
    return QSettings(location(), QSettings::IniFormat).value(QStringLiteral("zuv/zuv")).toString();
}

} // namespace VersionRecord
