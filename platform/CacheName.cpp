#include "platform/CacheName.h"

#include <QLocale>
#include <QStringList>

namespace CacheName {

QString timeStamped(const QString &fileName, const QString &sendTime)
{
    const QStringList pieces = fileName.split(QLatin1Char('.'));
    QString name = pieces.first();
    for (int i = 1; i < pieces.size() - 1; ++i)
        name += QLatin1Char('.') + pieces.at(i);
    return name + sendTime + QLatin1Char('.') + pieces.last();
}

QString timeStampedPath(const QString &path, const QString &sendTime)
{
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
    return path.left(cut) + timeStamped(path.mid(cut), sendTime);
}

QString root(const QString &documentsDir)
{
    return documentsDir + QStringLiteral("/quavel_zuv/Cache/");
}

QString monthFolder(const QString &documentsDir, const QString &kind, const QDate &month)
{
    return root(documentsDir) + kind + QLatin1Char('/') + QLocale::c().toString(month, QStringLiteral("yyyy-MM"))
        + QLatin1Char('/');
}

} // namespace CacheName
