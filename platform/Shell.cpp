#include "platform/Shell.h"

#include "platform/Log.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace Shell {

bool open(const QString &path)
{
    const bool ok = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!ok)
        qCWarning(lcFiles) << "the desktop could not open" << path;
    return ok;
}

bool start(const QString &program, const QString &argument, const QString &workingDir)
{
    const bool ok = QProcess::startDetached(program, {argument}, workingDir);
    if (!ok)
        qCWarning(lcFiles) << "could not start" << program;
    return ok;
}

} // namespace Shell
