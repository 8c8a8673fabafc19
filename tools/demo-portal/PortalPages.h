#pragma once

#include <QHash>
#include <QJsonValue>
#include <QString>

// HTML pages of the portal, rendered from the templates compiled in under
// ":/pages/". In a template "{{name}}" is replaced by the HTML-escaped value
// and "{{{name}}}" by the value as given (only for markup built here with
// escaped parts, or for script values made by jsonForScript).
namespace PortalPages {

using Values = QHash<QString, QString>;

QString htmlEscape(const QString &text);
// A JSON literal that is safe to place inside a <script> element.
QString jsonForScript(const QJsonValue &value);
// Substitutes the placeholders of a template text in one pass, so that
// inserted values are never scanned for placeholders themselves.
QString fill(const QString &templ, const Values &values);
// Loads ":/pages/<name>" and fills it; empty when the template is missing.
QString render(const QString &name, const Values &values);
QByteArray resource(const QString &name);

} // namespace PortalPages
