/*
 * Builds the small HTML and URL pieces shared by the pages that show people: face markup, avatar
 * paths, position text, hint paragraphs, signature parts, child-window links, and the JSON and
 * script text inlined into pages. faceMarkup, hint and childLink pass each value they place in
 * markup through htmlEscape, except the markup argument of childLink, which callers hand in
 * ready-made. colleagueGroups reads users, departments and friends from PortalDb and sorts them
 * into titled groups in the order the organisation lists its departments.
 */
#include "PageParts.h"

#include "PortalHttp.h"
#include "PortalPages.h"

#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <map>

using PortalPages::htmlEscape;

namespace PageParts {

QString bridgeScript() { return QString::fromUtf8(PortalPages::resource(QStringLiteral("bridge.js"))); }

QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Percent-encodes the UTF-8 bytes, so "a b/c" becomes "a%20b%2Fc" and a value can never add a path
// segment or another query field.
QString queryValue(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

bool hasAvatar(const QString &avatar)
{
    // Blank, "0" and "1" count as no picture, and so does any value isPlainFileName rejects.
    return !avatar.trimmed().isEmpty() && avatar != QLatin1String("0") && avatar != QLatin1String("1")
        && PortalHttp::isPlainFileName(avatar.toStdString());
}

namespace {

QString avatarPath(const QString &avatar) { return QStringLiteral("/img/user/") + queryValue(avatar); }

} // namespace

QString cardAvatar(const UserRecord &user)
{
    // Without a servable picture, the stored value, such as "0" or "", is passed on unchanged.
    return hasAvatar(user.avatar) ? avatarPath(user.avatar) : user.avatar;
}

QString faceMarkup(const UserRecord &u)
{
    if (hasAvatar(u.avatar))
        return QStringLiteral("<img class=\"face\" src=\"%1\" alt=\"\">").arg(htmlEscape(avatarPath(u.avatar)));
    static const char *const palette[] = {"#168ada", "#35b37e", "#8e6bd8", "#f0883e", "#e2574c", "#2bb3c0"};
    // The colour follows qHash of the uid modulo the palette's six entries, so one user keeps one
    // colour on every face drawn in the same run.
    const QString colour = QString::fromLatin1(palette[qHash(u.uid) % (sizeof palette / sizeof *palette)]);
    // A user without a display name shows "?".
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

QString signatureWords(const QString &signature)
{
    const int slash = signature.lastIndexOf(QLatin1Char('/'));
    // Splits at the last "/", so "a/b/c.png" gives the words "a/b" and the picture "c.png";
    // without a "/", the words are the whole text and the picture is empty.
    return slash < 0 ? signature : signature.left(slash);
}

QString signaturePicture(const QString &signature)
{
    const int slash = signature.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : signature.mid(slash + 1);
}

QString detailsPath(const QString &uid)
{
    return QStringLiteral("/sys/userDetails?uid=") + queryValue(uid) + QStringLiteral("&lang=zh_CN");
}

QString childLink(const QString &path, const QString &title, const QString &markup, const QString &cssClass)
{
    // The escaped path fills both href and data-child; the class attribute is left out entirely
    // when cssClass is empty.
    return QStringLiteral("<a%1 href=\"%2\" target=\"_blank\" data-child=\"%2\" data-title=\"%3\">%4</a>")
        .arg(cssClass.isEmpty() ? QString() : QStringLiteral(" class=\"%1\"").arg(htmlEscape(cssClass)),
             htmlEscape(path), htmlEscape(title), markup);
}

std::vector<PeopleGroup> colleagueGroups(PortalDb &db, const UserRecord &user)
{
    std::map<qint64, std::vector<UserRecord>> byDept;
    // The user's own uid starts in seen, so the friends pass below can never list the user.
    std::vector<QString> seen{user.uid};
    for (const UserRecord &u : db.users()) {
        if (u.orgOid == user.orgOid && u.uid != user.uid) {
            byDept[u.deptId].push_back(u);
            seen.push_back(u.uid);
        }
    }
    std::vector<PeopleGroup> groups;
    // Departments come in the order departments() returns them; a department with no colleagues
    // gets no group.
    for (const Department &d : db.departments(user.orgOid)) {
        const auto found = byDept.find(d.id);
        if (found == byDept.end())
            continue;
        groups.push_back({d.name, found->second});
        // Erasing the matched department leaves byDept holding only people whose department is not
        // in the organisation's list (for example deptId 0), and they fall into "其他" in ascending
        // deptId order.
        byDept.erase(found);
    }
    PeopleGroup rest{QStringLiteral("其他"), {}};
    for (const auto &entry : byDept)
        rest.people.insert(rest.people.end(), entry.second.begin(), entry.second.end());
    PeopleGroup friends{QStringLiteral("我的好友"), {}};
    // A friend who already appears among the colleagues is skipped, so each uid shows up in at
    // most one group.
    for (const UserRecord &u : db.friendsOf(user.id)) {
        if (std::find(seen.begin(), seen.end(), u.uid) == seen.end()) {
            friends.people.push_back(u);
            seen.push_back(u.uid);
        }
    }
    // The catch-all and friends groups are appended last, and only when they are non-empty.
    for (PeopleGroup *g : {&rest, &friends}) {
        if (!g->people.empty())
            groups.push_back(*g);
    }
    return groups;
}

} // namespace PageParts
