#pragma once

#include <httplib.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <vector>

// Conventions of the portal's HTTP interface shared by all routes.
namespace PortalHttp {

constexpr const char *kJsonType = "application/json;charset=UTF-8";
constexpr const char *kHtmlType = "text/html;charset=UTF-8";
constexpr const char *kTextType = "text/plain;charset=UTF-8";
constexpr const char *kSessionCookie = "JSESSIONID1";

// Reply codes of the envelope.
enum ReplyCode {
    CodeOk = 0,
    CodeBadCredentials = 1,
    CodeMissingParameter = 2,
    CodeConflict = 409,
    CodeNotFound = 404,
    CodeSessionExpired = 401,
    CodeForbidden = 403,
    CodeServerError = 500,
};

QString sessionExpiredText();

// A query (or form) value, decoded from UTF-8; "" when absent.
QString param(const httplib::Request &req, const char *name);
// Value of one cookie from the request's Cookie headers ("" when absent).
QString cookieValue(const httplib::Request &req, const char *name);
// The query of a page address that is nothing but a session id
// ("/tovrin/zz?<id>"); "" when the query has another form.
QString bareQuerySession(const httplib::Request &req);

// The fields of a form posted as application/x-www-form-urlencoded. A body
// larger than limit bytes, or of another kind, gives no fields.
httplib::Params readForm(const httplib::Request &req, const httplib::ContentReader &reader, size_t limit);
// The first value of a form field, decoded from UTF-8; "" when absent.
QString formValue(const httplib::Params &form, const char *name);
// Every value of a form field (checkbox lists), in the order posted.
std::vector<QString> formValues(const httplib::Params &form, const char *name);

QJsonObject envelope(bool flag, const QString &msg, int code, const QJsonValue &object = QJsonValue());
void sendJson(httplib::Response &res, const QJsonObject &body, int status = 200);
void sendJsonArray(httplib::Response &res, const QJsonArray &body, int status = 200);
void sendHtml(httplib::Response &res, const QString &html);
void sendText(httplib::Response &res, int status, const char *text);
void setSessionCookie(httplib::Response &res, const QString &sessionId);

// A file name that stays inside its folder: no separators, no "..", no
// control characters, no hidden files.
bool isPlainFileName(const std::string &name);
// The last path component of a name sent by a client (Windows or POSIX
// separators), without control characters or leading dots; "" when nothing
// usable remains.
QString baseFileName(const QString &clientName);
// Content types that are safe to serve inline; everything else is served as
// application/octet-stream.
const char *contentTypeFor(const QString &fileName);
// Serves one file of a folder; 400 for a name that could leave the folder.
void sendFileFrom(const QString &dir, const std::string &name, httplib::Response &res,
                  const char *forcedType = nullptr);
// Streams a file from disk with its length; false when it cannot be opened.
// Pictures are shown inline, anything else is offered as a download.
bool streamFile(const QString &path, const QString &downloadName, const char *contentType,
                httplib::Response &res);

bool isLoopback(const httplib::Request &req);
void logRequest(const httplib::Request &req, const httplib::Response &res);

bool isHexId(const QString &text, int length);
// Percent-encodes the characters that carry meaning in a query ("%", "&",
// "=", "#", "+", blanks and controls); other characters stay as they are.
QString escapeQueryText(const QString &text);

// XMPP addresses: organisation + "pq" + uid + "@" + domain for users, room
// node + "@" + conference domain for rooms.
QString userAddress(const QString &orgOid, const QString &uid, const QString &domain);
QString addressNode(const QString &address);
// The uid inside a user address (or a bare uid); "" for a room address.
QString uidFromAddress(const QString &address);

} // namespace PortalHttp
