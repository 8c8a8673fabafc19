#pragma once
#include <QDate>
#include <QString>

// Names in the per-user cache: <documents>/quavel_zuv/Cache/<kind>/<yyyy-MM>/.
//
// Two received files of the same name are kept apart by the send time of the
// message: the time goes before the name's last extension.
namespace CacheName {

// "report.pdf" + "15" -> "report15.pdf"; "a.tar.gz" -> "a.tar15.gz". A name
// without "." repeats itself as its extension: "report" -> "report15.report".
QString timeStamped(const QString &fileName, const QString &sendTime);

// The same rule on the last component of a path ("/" or "\" separated); the
// folders in front are left as they are, dots and all.
QString timeStampedPath(const QString &path, const QString &sendTime);

// <documents>/quavel_zuv/Cache/
QString root(const QString &documentsDir);

// root + kind + "/" + month as "yyyy-MM" + "/", for the kinds "file", "img"
// and "voice".
QString monthFolder(const QString &documentsDir, const QString &kind, const QDate &month);

} // namespace CacheName
