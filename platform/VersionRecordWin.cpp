#include "platform/VersionRecord.h"

#include <QSettings>

namespace VersionRecord {

QString location()
{
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\zuv");
}

bool write(const QString &version)
{
    QSettings key(location(), QSettings::NativeFormat);
    key.setValue(QStringLiteral("zuv"), version);
    key.sync();
    return key.status() == QSettings::NoError;
}

QString read()
{
    return QSettings(location(), QSettings::NativeFormat).value(QStringLiteral("zuv")).toString();
}

} // namespace VersionRecord
