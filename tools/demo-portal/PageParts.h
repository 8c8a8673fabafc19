#pragma once

#include "PortalDb.h"

#include <QJsonObject>
#include <QString>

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

} // namespace PageParts
