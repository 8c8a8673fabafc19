#pragma once

#include "PortalDb.h"

#include <QJsonObject>
#include <QString>

#include <vector>

// Pieces shared by the pages that show people: faces, cards, hints and the
// bridge script.
namespace PageParts {

// pages/bridge.js, for inlining into a page's script.
QString bridgeScript();
QString compactJson(const QJsonObject &object);
// A value for the query of a link made here (percent-encoded UTF-8).
QString queryValue(const QString &value);
// A head picture the portal can serve (not "", "0" or "1", a plain name).
bool hasAvatar(const QString &avatar);
// The avatar of the cards sent to the client: the picture's path under the
// portal, or the stored value when the user has none.
QString cardAvatar(const UserRecord &user);
// The head picture, or a coloured circle with the first character.
QString faceMarkup(const UserRecord &user);
// "department · position", or the position alone.
QString postText(const UserRecord &user);
QString hint(const QString &text);

// A signature is the words, "/" and the status picture's name; the words may
// hold "/" themselves, the picture name never does.
QString signatureWords(const QString &signature);
QString signaturePicture(const QString &signature);

// The address of a user's details page relative to the portal, as the pages
// hand it to the client with "web_child_url".
QString detailsPath(const QString &uid);
// A link that opens path (relative to the portal) in a child window of the
// client: the page's script sends zuv_sms(path, title, "web_child_url")
// (PortalBridge.childLinks); in a browser it opens in a new tab.
QString childLink(const QString &path, const QString &title, const QString &markup,
                  const QString &cssClass = QString());

struct PeopleGroup
{
    QString title;
    std::vector<UserRecord> people;
};

// The people a user can reach from the pages (rooms, mail): the users of the
// organisation and the user's friends, without the user, by department in
// the order of the organisation tree; friends from elsewhere come last.
std::vector<PeopleGroup> colleagueGroups(PortalDb &db, const UserRecord &user);

} // namespace PageParts
