// XDG autostart: a desktop entry in $XDG_CONFIG_HOME/autostart starts the
// program when the user's desktop session starts.
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString autostartDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart");
}

QString entryPath(const QString &name)
{
    return autostartDir() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

// The Exec key holds a command line with its own quoting (the freedesktop.org
// rules for desktop entries): an argument with a reserved character is put in
// double quotes, and inside them ", `, $ and \ take a backslash. "%" starts a
// field code, so a literal one is doubled.
QString quoteExecArgument(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = arg.isEmpty();
    for (const QChar c : arg)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString out;
    for (const QChar c : arg) {
        if (c == QLatin1Char('%'))
            out += QStringLiteral("%%");
        else if (needsQuotes && QStringLiteral("\"`$\\").contains(c))
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return needsQuotes ? QLatin1Char('"') + out + QLatin1Char('"') : out;
}

// String values of a desktop entry escape backslashes and control characters
// before the Exec quoting above is read.
QString escapeValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString unescapeValue(const QString &value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else
            out += next; // "\\" and any unknown escape
    }
    return out;
}

// The first argument of an Exec command line.
QString firstExecArgument(const QString &exec)
{
    QString arg;
    int i = 0;
    if (exec.startsWith(QLatin1Char('"'))) {
        for (i = 1; i < exec.size() && exec.at(i) != QLatin1Char('"'); ++i) {
            if (exec.at(i) == QLatin1Char('\\') && i + 1 < exec.size())
                ++i;
            arg += exec.at(i);
        }
    } else {
        for (; i < exec.size() && exec.at(i) != QLatin1Char(' '); ++i)
            arg += exec.at(i);
    }
    return arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

} // namespace

namespace Autostart {

QString logLocation()
{
    return autostartDir();
}

Result enable(const QString &name, const QString &program)
{
    if (!QDir().mkpath(autostartDir()))
        return Result::OpenFailed;
    QSaveFile file(entryPath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return Result::OpenFailed;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=%1\n"
                                         "Exec=%2\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(escapeValue(name), escapeValue(quoteExecArgument(program)));
    file.write(entry.toUtf8());
    return file.commit() ? Result::Done : Result::WriteFailed;
}

bool disable(const QString &name)
{
    const QString path = entryPath(name);
    return !QFileInfo::exists(path) || QFile::remove(path);
}

QString program(const QString &name)
{
    QFile file(entryPath(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Exec=")))
            return firstExecArgument(unescapeValue(line.mid(5)));
    }
    return QString();
}

} // namespace Autostart
