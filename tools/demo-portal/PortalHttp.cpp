/*
 * Shared helpers for the demo portal's HTTP handlers, built on cpp-httplib and Qt. They read
 * request input from query parameters, cookies and url-encoded bodies, and write JSON, HTML, text
 * and streamed file responses. They also clean client file names, mask secrets when logging a
 * request line, and build or take apart IM addresses of the form organisation + "pq" + uid + "@" +
 * domain. The functions keep no state of their own, so handlers may call them in any order from
 * any thread.
 */
#include "PortalHttp.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <cctype>
#include <cstring>
#include <cstdio>
#include <memory>

using httplib::Request;
using httplib::Response;

namespace PortalHttp {

QString sessionExpiredText() { return QStringLiteral("认证信息已过期，请重新登录"); }

QString param(const Request &req, const char *name)
{
    // Gives an empty string when the parameter is missing. When a name repeats, only its first
    // value is read.
    return QString::fromUtf8(req.get_param_value(name).c_str());
}

QString cookieValue(const Request &req, const char *name)
{
    // Scans every Cookie header and returns the first pair whose name matches exactly. For "a=1;
    // JSID=\"ab\"" and name JSID, the result is ab.
    const std::string wanted(name);
    const size_t count = req.get_header_value_count("Cookie");
    for (size_t i = 0; i < count; ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        size_t pos = 0;
        while (pos <= header.size()) {
            size_t end = header.find(';', pos);
            if (end == std::string::npos)
                end = header.size();
            std::string pair = header.substr(pos, end - pos);
            const size_t first = pair.find_first_not_of(' ');
            pair = first == std::string::npos ? std::string() : pair.substr(first);
            const size_t eq = pair.find('=');
            // Checking eq == wanted.size() stops a name that only begins with wanted, such as
            // "JSIDX" for "JSID", from matching.
            if (eq != std::string::npos && pair.compare(0, eq, wanted) == 0 && eq == wanted.size()) {
                std::string value = pair.substr(eq + 1);
                while (!value.empty() && value.back() == ' ')
                    value.pop_back();
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                return QString::fromUtf8(value.c_str());
            }
            pos = end + 1;
        }
    }
    return QString();
}

namespace {

// Session ids are hexadecimal; anything else in a bare query is not one.
bool looksLikeSessionId(const std::string &text)
{
    // Accepts 16 to 128 hexadecimal digits, in either case.
    if (text.size() < 16 || text.size() > 128)
        return false;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

QString bareQuerySession(const Request &req)
{
    // A bare session query has exactly one parameter, which is a key with no value, as in
    // "?0a1b…". Any other shape yields an empty string.
    if (req.params.size() != 1)
        return QString();
    const auto &p = *req.params.begin();
    if (!p.second.empty() || !looksLikeSessionId(p.first))
        return QString();
    // Latin-1 is enough here, because the key has already been checked to be hexadecimal only.
    return QString::fromLatin1(p.first.c_str());
}

httplib::Params readForm(const Request &req, const httplib::ContentReader &reader, size_t limit)
{
    httplib::Params form;
    // Multipart bodies are left to other readers, so the form comes back empty for them.
    if (req.is_multipart_form_data())
        return form;
    std::string body;
    bool tooLarge = false;
    reader([&body, &tooLarge, limit](const char *data, size_t n) {
        body.append(data, n);
        // Returning false stops the reader as soon as the body passes limit. An oversized body
        // then gives an empty form rather than a truncated one.
        tooLarge = body.size() > limit;
        return !tooLarge;
    });
    if (!tooLarge)
        httplib::detail::parse_query_text(body, form);
    return form;
}

QString formValue(const httplib::Params &form, const char *name)
{
    const auto it = form.find(name);
    return it == form.end() ? QString() : QString::fromUtf8(it->second.c_str());
}

std::vector<QString> formValues(const httplib::Params &form, const char *name)
{
    std::vector<QString> values;
    // A key may repeat, as in "add=u1&add=u2". This function gathers every value in the order the
    // multimap holds them.
    const auto range = form.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        values.push_back(QString::fromUtf8(it->second.c_str()));
    return values;
}

QJsonObject envelope(bool flag, const QString &msg, int code, const QJsonValue &object)
{
    // The object member may be any JSON value, including null.
    QJsonObject o;
    o.insert(QStringLiteral("flag"), flag);
    o.insert(QStringLiteral("msg"), msg);
    o.insert(QStringLiteral("code"), code);
    o.insert(QStringLiteral("object"), object);
    return o;
}

void sendJson(Response &res, const QJsonObject &body, int status)
{
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    res.status = status;
    // JSON answers carry session-dependent data, so they are marked no-store.
    res.set_header("Cache-Control", "no-store");
    res.set_content(json.constData(), size_t(json.size()), kJsonType);
}

void sendJsonArray(Response &res, const QJsonArray &body, int status)
{
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(json.constData(), size_t(json.size()), kJsonType);
}

void sendHtml(Response &res, const QString &html)
{
    const QByteArray utf8 = html.toUtf8();
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(utf8.constData(), size_t(utf8.size()), kHtmlType);
}

void sendText(Response &res, int status, const char *text)
{
    res.status = status;
    res.set_content(text, kTextType);
}

void setSessionCookie(Response &res, const QString &sessionId)
{
    // The cookie has no Expires or Max-Age, so the browser drops it when it closes. HttpOnly keeps
    // page scripts from reading it, and Path=/ sends it with every portal path.
    const std::string value = std::string(kSessionCookie) + "=" + sessionId.toStdString()
        + "; Path=/; HttpOnly";
    res.set_header("Set-Cookie", value);
}

bool isPlainFileName(const std::string &name)
{
    // Rejects empty names, names over 255 bytes, a leading dot, any "..", path separators and
    // control characters. A name that passes can be joined to a folder without leaving it.
    if (name.empty() || name.size() > 255 || name.front() == '.')
        return false;
    if (name.find("..") != std::string::npos)
        return false;
    for (const unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

QString baseFileName(const QString &clientName)
{
    // Keeps only what follows the last '/' or '\\', so "C:\\dir\\.report.txt" becomes
    // ".report.txt". The later steps then turn it into "report.txt".
    const int cut = std::max(clientName.lastIndexOf(QLatin1Char('/')), clientName.lastIndexOf(QLatin1Char('\\')));
    QString name;
    for (const QChar c : clientName.mid(cut + 1)) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f && c.category() != QChar::Other_Format)
            name += c;
    }
    name = name.trimmed();
    // A drive prefix without a separator ("C:report.txt").
    if (name.size() > 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        name = name.mid(2);
    // A leading dot would make the name hidden on disk and would be refused by isPlainFileName.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    name = name.trimmed();
    // Keep the name within what file systems accept (255 bytes of UTF-8),
    // shortening the part before the extension.
    while (name.toUtf8().size() > 200) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        // The cut is made before the extension only when the extension is at most 16 characters
        // long. Otherwise the last character is removed. A 250-byte name ending in ".txt" loses
        // characters from the stem, one per round, until it is at most 200 bytes and still ends in
        // ".txt".
        const int stemEnd = dot > 0 && name.size() - dot <= 16 ? dot : name.size();
        name.remove(stemEnd - 1, 1);
    }
    return name;
}

const char *contentTypeFor(const QString &fileName)
{
    // Only these five picture suffixes get their own type. Everything else is sent as
    // octet-stream, which streamFile then serves as an attachment.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("gif"))
        return "image/gif";
    if (suffix == QLatin1String("webp"))
        return "image/webp";
    if (suffix == QLatin1String("bmp"))
        return "image/bmp";
    return "application/octet-stream";
}

void sendFileFrom(const QString &dir, const std::string &name, Response &res, const char *forcedType)
{
    if (!isPlainFileName(name)) {
        sendText(res, 400, "bad file name");
        return;
    }
    const QString fileName = QString::fromUtf8(name.c_str());
    // A forced type wins over the guess from the suffix. A missing or unreadable file answers 404.
    if (!streamFile(dir + QLatin1Char('/') + fileName, fileName,
                    forcedType ? forcedType : contentTypeFor(fileName), res))
        sendText(res, 404, "not found");
}

bool streamFile(const QString &path, const QString &downloadName, const char *type, Response &res)
{
    // The QFile is held by a shared_ptr that the provider lambda captures. This keeps the file
    // open until httplib has finished sending, after this function has returned.
    auto file = std::make_shared<QFile>(path);
    if (!QFileInfo(path).isFile() || !file->open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file->size();
    // Image types are shown inline in the browser, and every other type downloads as an
    // attachment.
    const bool inlinePicture = std::strncmp(type, "image/", 6) == 0;
    // RFC 6266 / 5987: the plain form for old agents, the UTF-8 form for the rest.
    QString ascii;
    // The fallback name turns each non-ASCII character, quote or backslash into '_', so "报告.pdf"
    // becomes "__.pdf". The filename* form carries the real name as percent-encoded UTF-8.
    for (const QChar c : downloadName)
        ascii += (c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('"') && c != QLatin1Char('\\'))
            ? c : QLatin1Char('_');
    const std::string disposition = std::string(inlinePicture ? "inline" : "attachment")
        + "; filename=\"" + ascii.toStdString() + "\"; filename*=UTF-8''"
        + QUrl::toPercentEncoding(downloadName).toStdString();
    res.status = 200;
    res.set_header("Content-Disposition", disposition);
    res.set_header("X-Content-Type-Options", "nosniff");
    // Stored files never run as pages of the portal.
    res.set_header("Content-Security-Policy", "sandbox");
    res.set_content_provider(
        size_t(size), type,
        [file](size_t offset, size_t length, httplib::DataSink &sink) {
            // Each call sends at most 64 KiB from the requested offset. A failed seek or an empty
            // read returns false, which aborts the response.
            char buffer[64 * 1024];
            if (!file->seek(qint64(offset)))
                return false;
            const qint64 n = file->read(buffer, qint64(std::min(length, sizeof buffer)));
            if (n <= 0)
                return false;
            return sink.write(buffer, size_t(n));
        });
    return true;
}

bool isLoopback(const Request &req)
{
    // Covers IPv4, IPv6 and the IPv4-mapped IPv6 form of the local address.
    return req.remote_addr == "127.0.0.1" || req.remote_addr == "::1"
        || req.remote_addr == "::ffff:127.0.0.1";
}

namespace {

// Query values that must never reach the log.
bool isSecretParam(const std::string &name, const std::string &value)
{
    std::string lower(name);
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "password" || lower == "jsessionid1" || lower == "content")
        return true;
    // The count poll passes the session id as companyId as well; only a
    // short numeric organisation id is shown.
    if (lower == "companyid") {
        // An empty companyId is shown. A value longer than 10 characters, or one with any
        // non-digit, is masked. So "42" is logged, but a 32-digit hexadecimal session id is not.
        if (value.empty() || value.size() > 10)
            return !value.empty();
        for (const char c : value) {
            if (c < '0' || c > '9')
                return true;
        }
    }
    return false;
}

std::string printable(const std::string &s)
{
    std::string out(s);
    for (char &c : out) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters are replaced so that each request stays on one log line.
        if (u < 0x20 || u == 0x7f)
            c = '?';
    }
    return out;
}

} // namespace

void logRequest(const Request &req, const Response &res)
{
    // Writes one line to stderr for each request: the address, method, path, parameters and
    // status. Secret values are shown as "***".
    std::string line = req.remote_addr + " " + req.method + " " + printable(req.path);
    char sep = '?';
    for (const auto &p : req.params) {
        line += sep;
        sep = '&';
        // Pages addressed as "/tovrin/zz?<session id>" carry the id as a key.
        if (p.second.empty() && looksLikeSessionId(p.first)) {
            line += "***";
            continue;
        }
        line += printable(p.first) + "="
            + (isSecretParam(p.first, p.second) ? std::string("***") : printable(p.second));
    }
    std::fprintf(stderr, "demo-portal: %s -> %d\n", line.c_str(), res.status);
}

bool isHexId(const QString &text, int length)
{
    // The length must match exactly, and digits may be either case.
    if (text.size() != length)
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

QString escapeQueryText(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u <= 0x20 || u == 0x7f || c == QLatin1Char('%') || c == QLatin1Char('&') || c == QLatin1Char('=')
            || c == QLatin1Char('#') || c == QLatin1Char('+')) {
            // Each escaped character becomes '%' followed by two upper-case hex digits, so a space
            // is "%20" and '+' is "%2B". Characters above 0x7f pass through unchanged.
            out += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

QString userAddress(const QString &orgOid, const QString &uid, const QString &domain)
{
    // For organisation "o1", uid "u5" and domain "d", the address is "o1pqu5@d".
    return orgOid + QStringLiteral("pq") + uid + QLatin1Char('@') + domain;
}

QString addressNode(const QString &address)
{
    // Returns the text before the first '@', or the whole string when there is none.
    return address.section(QLatin1Char('@'), 0, 0);
}

QString uidFromAddress(const QString &address)
{
    const QString node = addressNode(address.trimmed());
    // The uid is everything after the first "pq" in the node, so "o1pqu5@d" gives "u5".
    const int pq = node.indexOf(QLatin1String("pq"));
    if (pq >= 0)
        return node.mid(pq + 2);
    // A bare uid, without organisation and domain.
    return address.contains(QLatin1Char('@')) ? QString() : node;
}

} // namespace PortalHttp
