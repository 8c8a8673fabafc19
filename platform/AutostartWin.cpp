// The current user's Run key, in the 64-bit view of the registry.
#include "platform/Autostart.h"

#include <QSettings>

namespace {
const char runKey[] = "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
} // namespace

namespace Autostart {

QString logLocation()
{
    // The log lines have always named the policies key, although the value
    // goes to the plain Run key above; people search the logs for this text.
    return QStringLiteral(
        "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run");
}

Result enable(const QString &name, const QString &program)
{
    QSettings run(QString::fromLatin1(runKey), QSettings::Registry64Format);
    if (run.status() != QSettings::NoError || !run.isWritable())
        return Result::OpenFailed;
    run.setValue(name, program);
    run.sync();
    return run.status() == QSettings::NoError ? Result::Done : Result::WriteFailed;
}

bool disable(const QString &name)
{
    QSettings run(QString::fromLatin1(runKey), QSettings::Registry64Format);
    if (run.status() != QSettings::NoError)
        return false;
    run.remove(name);
    run.sync();
    return run.status() == QSettings::NoError;
}

QString program(const QString &name)
{
    QSettings run(QString::fromLatin1(runKey), QSettings::Registry64Format);
    return run.value(name).toString();
}

} // namespace Autostart
