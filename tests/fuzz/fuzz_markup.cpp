// How a row shows a message text (chat/ChatRows): markup() must show exactly
// the text, with nothing in it obeyed as markup except the links it makes
// itself (http and https only), and shownPart() must cut as documented.
#include "FuzzSupport.h"
#include "chat/ChatRows.h"

namespace {
// The entities markup() writes.
bool unescape(const QString &s, QString *out, QString *error)
{
    static const struct { const char *entity; QChar c; } entities[] = {
        {"&amp;", QLatin1Char('&')}, {"&lt;", QLatin1Char('<')}, {"&gt;", QLatin1Char('>')},
        {"&quot;", QLatin1Char('"')}, {"&#39;", QLatin1Char('\'')}};
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            *error = QStringLiteral("unescaped %1 at %2").arg(c).arg(i);
            return false;
        }
        if (c != QLatin1Char('&')) {
            *out += c;
            continue;
        }
        bool known = false;
        for (const auto &e : entities) {
            const QLatin1String entity(e.entity);
            if (s.midRef(i).startsWith(entity)) {
                *out += e.c;
                i += entity.size() - 1;
                known = true;
                break;
            }
        }
        if (!known) {
            *error = QStringLiteral("bare & at %1").arg(i);
            return false;
        }
    }
    return true;
}

// The text markup shows, or an error: the only tags allowed are <br> and
// links whose address is their text and starts with http:// or https://.
bool shownText(const QString &markup, QString *text, QString *error)
{
    const QString open = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    const QString close = QStringLiteral("</span>");
    if (!markup.startsWith(open) || !markup.endsWith(close)) {
        *error = QStringLiteral("not wrapped in the span");
        return false;
    }
    const QString body = markup.mid(open.size(), markup.size() - open.size() - close.size());
    int i = 0;
    while (i < body.size()) {
        const int tag = body.indexOf(QLatin1Char('<'), i);
        const int plainEnd = tag < 0 ? body.size() : tag;
        if (!unescape(body.mid(i, plainEnd - i), text, error))
            return false;
        if (tag < 0)
            break;
        if (body.midRef(tag).startsWith(QLatin1String("<br>"))) {
            *text += QLatin1Char('\n');
            i = tag + 4;
            continue;
        }
        const QLatin1String linkOpen("<a href=\"");
        if (!body.midRef(tag).startsWith(linkOpen)) {
            *error = QStringLiteral("a tag that is not ours at %1").arg(tag);
            return false;
        }
        const int hrefStart = tag + linkOpen.size();
        const int hrefEnd = body.indexOf(QLatin1String("\">"), hrefStart);
        const int linkEnd = hrefEnd < 0 ? -1 : body.indexOf(QLatin1String("</a>"), hrefEnd + 2);
        if (linkEnd < 0) {
            *error = QStringLiteral("an unclosed link at %1").arg(tag);
            return false;
        }
        QString href, shown;
        if (!unescape(body.mid(hrefStart, hrefEnd - hrefStart), &href, error)
            || !unescape(body.mid(hrefEnd + 2, linkEnd - hrefEnd - 2), &shown, error))
            return false;
        if (href != shown || !(href.startsWith(QLatin1String("http://")) || href.startsWith(QLatin1String("https://")))) {
            *error = QStringLiteral("a link to \"%1\" showing \"%2\"").arg(href, shown);
            return false;
        }
        *text += shown;
        i = linkEnd + 4;
    }
    return true;
}

void checkMarkup(const QString &text)
{
    const QString markup = ChatRows::markup(text);
    QString shown, error;
    FUZZ_CHECK(shownText(markup, &shown, &error), error + QStringLiteral(": ") + markup);
    QString expected = text;
    expected.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    FUZZ_CHECK(shown == expected, markup);
}

void checkShownPart(const QString &text)
{
    bool cut = false;
    const QString part = ChatRows::shownPart(text, &cut);
    const QString seen = QStringLiteral("%1 of %2 characters").arg(part.size()).arg(text.size());
    FUZZ_CHECK(text.startsWith(part), seen);
    FUZZ_CHECK(cut == (part.size() < text.size()), seen);
    FUZZ_CHECK(part.size() <= ChatRows::kShownCharacters, seen);
    FUZZ_CHECK(part.count(QLatin1Char('\n')) < ChatRows::kShownLines, seen);
    // A cut never splits a surrogate pair.
    if (cut && !part.isEmpty())
        FUZZ_CHECK(!(part.at(part.size() - 1).isHighSurrogate() && text.at(part.size()).isLowSurrogate()), seen);
    // What fits is shown whole.
    if (text.size() <= ChatRows::kShownCharacters && text.count(QLatin1Char('\n')) < ChatRows::kShownLines)
        FUZZ_CHECK(!cut, seen);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size == 0)
        return 0;
    const char *data = reinterpret_cast<const char *>(bytes + 1);
    const int n = int(size - 1);
    // Texts come as UTF-8 off the wire, and as UTF-16 from the window
    // scripts (lone surrogates included).
    const QString text = bytes[0] & 1 ? QString(reinterpret_cast<const QChar *>(data), n / 2)
                                      : QString::fromUtf8(data, n);
    checkMarkup(text);
    checkShownPart(text);
    return 0;
}
