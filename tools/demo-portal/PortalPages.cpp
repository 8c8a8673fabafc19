/*
 * Turns the page templates compiled in as resources into HTML. render loads a template through
 * resource and hands it to fill, which copies the text once from left to right. Each double-brace
 * placeholder is replaced by the escaped value, and each triple-brace placeholder by the value as
 * given. htmlEscape prepares text for element content and attributes, and jsonForScript prepares
 * values for placement inside a script element.
 */
#include "PortalPages.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace PortalPages {

QString htmlEscape(const QString &text)
{
    QString out;
    // The output can only grow where one of the five listed characters appears, so a little room
    // above the input size avoids most reallocations.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        // The single quote is escaped as well, so a value can stand inside an attribute quoted
        // with either kind of quote.
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

QString jsonForScript(const QJsonValue &value)
{
    // QJsonDocument only holds arrays and objects: wrap the value and cut the
    // brackets off again.
    QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Example: the string a<b is serialised as ["a<b"], and cutting one character from each end
    // leaves the quoted literal "a<b".
    json = json.mid(1, json.size() - 2);
    QString text = QString::fromUtf8(json);
    text.replace(QLatin1String("<"), QLatin1String("\\u003c"));
    text.replace(QLatin1String(">"), QLatin1String("\\u003e"));
    text.replace(QLatin1String("&"), QLatin1String("\\u0026"));
    text.replace(QChar(0x2028), QLatin1String("\\u2028"));
    text.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return text;
}

QString fill(const QString &templ, const Values &values)
{
    QString out;
    out.reserve(templ.size() * 2);
    int pos = 0;
    while (pos < templ.size()) {
        const int open = templ.indexOf(QLatin1String("{{"), pos);
        if (open < 0) {
            out += templ.midRef(pos);
            break;
        }
        out += templ.midRef(pos, open - pos);
        // The triple form is checked first because "{{{" also begins with "{{".
        const bool raw = templ.midRef(open, 3) == QLatin1String("{{{");
        const QLatin1String closeMark = raw ? QLatin1String("}}}") : QLatin1String("}}");
        const int nameStart = open + (raw ? 3 : 2);
        const int close = templ.indexOf(closeMark, nameStart);
        // An opening mark without its closing mark is copied through unchanged, together with the
        // rest of the template.
        if (close < 0) {
            out += templ.midRef(open);
            break;
        }
        const QString name = templ.mid(nameStart, close - nameStart).trimmed();
        // A name that is not in the values gives an empty string, so an unknown placeholder
        // disappears from the output.
        const QString value = values.value(name);
        out += raw ? value : htmlEscape(value);
        // The scan resumes after the closing mark in the template, never inside the inserted
        // value.
        pos = close + closeMark.size();
    }
    return out;
}

QByteArray resource(const QString &name)
{
    QFile f(QStringLiteral(":/pages/") + name);
    // A missing template gives an empty byte array, and render then returns an empty page.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QString render(const QString &name, const Values &values)
{
    return fill(QString::fromUtf8(resource(name)), values);
}

} // namespace PortalPages
