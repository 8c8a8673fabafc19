#include "PageParts.h"

#include "PortalHttp.h"
#include "PortalPages.h"

#include <QJsonDocument>
#include <QUrl>

using PortalPages::htmlEscape;

namespace PageParts {

QString bridgeScript() { return QString::fromUtf8(PortalPages::resource(QStringLiteral("bridge.js"))); }

QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString queryValue(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

bool hasAvatar(const QString &avatar)
{
    return !avatar.trimmed().isEmpty() && avatar != QLatin1String("0") && avatar != QLatin1String("1")
        && PortalHttp::isPlainFileName(avatar.toStdString());
}

namespace {

QString avatarPath(const QString &avatar) { return QStringLiteral("/img/user/") + queryValue(avatar); }

} // namespace

QString cardAvatar(const UserRecord &user)
{
    return hasAvatar(user.avatar) ? avatarPath(user.avatar) : user.avatar;
}

QString faceMarkup(const UserRecord &u)
{
    if (hasAvatar(u.avatar))
        return QStringLiteral("<img class=\"face\" src=\"%1\" alt=\"\">").arg(htmlEscape(avatarPath(u.avatar)));
    static const char *const palette[] = {"#168ada", "#35b37e", "#8e6bd8", "#f0883e", "#e2574c", "#2bb3c0"};
    const QString colour = QString::fromLatin1(palette[qHash(u.uid) % (sizeof palette / sizeof *palette)]);
    const QString initial = u.displayName.isEmpty() ? QStringLiteral("?") : u.displayName.left(1);
    return QStringLiteral("<span class=\"face\" style=\"background:%1\">%2</span>")
        .arg(htmlEscape(colour), htmlEscape(initial));
}

QString postText(const UserRecord &u)
{
    return u.deptName.isEmpty() ? u.privName : u.deptName + QStringLiteral(" · ") + u.privName;
}

QString hint(const QString &text)
{
    return QStringLiteral("<p class=\"hint\">%1</p>").arg(htmlEscape(text));
}

} // namespace PageParts
