// Messages, stored files, the conversation list and rooms.

#include "PortalServer.h"

#include "PortalHttp.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using httplib::ContentReader;
using httplib::MultipartFormData;
using httplib::Request;
using httplib::Response;
using namespace PortalHttp;

namespace {

// Counted in UTF-16 characters of the content parameter, not in bytes.
constexpr int kMaxTextLength = 64 * 1024;      // characters of one text message
constexpr size_t kMaxFormOverhead = 64 * 1024;  // form fields around a file, or a text store's body
const QString kDefaultGroupPhoto = QStringLiteral("/img/group/group.png");

// The server's receive time in milliseconds; it is used to order conversations.
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Accepts 1 to maxLength ASCII digits. The default of 18 keeps toLongLong from overflowing.
bool isDigits(const QString &text, int maxLength = 18)
{
    if (text.isEmpty() || text.size() > maxLength)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Accepts only ASCII letters and underscores, from 1 to maxLength characters.
bool isWord(const QString &text, int maxLength)
{
    if (text.isEmpty() || text.size() > maxLength)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
              || c == QLatin1Char('_')))
            return false;
    }
    return true;
}

// Rejects C0 control characters and DEL. Empty text passes, and characters above 0x7f are allowed.
bool isPrintable(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// Two decimals at most, rounded down so that a reader of the text never
// estimates more bytes than the file has.
QString decimalsDown(double value)
{
    // Trailing zeros and a bare point are trimmed. Examples: 1.5 prints as "1.50" and ends as
    // "1.5"; 2.0 ends as "2".
    QString text = QString::number(std::floor(value * 100.0) / 100.0, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// The size text of upload answers and records: bytes with the unit "B"
// below one KiB, then "KB", then "M" (MiB).
QString sizeText(qint64 bytes)
{
    // Examples: 512 gives "512B"; 1536 gives "1.5KB"; 1048575 gives "1023.99KB", because of
    // rounding down, never "1024KB".
    if (bytes < 1024)
        return QString::number(bytes) + QLatin1Char('B');
    if (bytes < 1024 * 1024)
        return decimalsDown(double(bytes) / 1024.0) + QStringLiteral("KB");
    return decimalsDown(double(bytes) / (1024.0 * 1024.0)) + QLatin1Char('M');
}

qint64 contentLength(const Request &req)
{
    if (!req.has_header("Content-Length"))
        return 0;
    // A header that is not a number parses as 0, the same as a missing one.
    return std::strtoll(req.get_header_value("Content-Length").c_str(), nullptr, 10);
}

bool hasBody(const Request &req)
{
    // A chunked body has no Content-Length, so the presence of Transfer-Encoding also counts as a
    // body.
    return contentLength(req) > 0 || req.has_header("Transfer-Encoding");
}

// Reads and drops a body that carries nothing the portal needs. Returns
// false only when the body is larger than the limit.
bool discardBody(const Request &req, const ContentReader &reader, size_t limit)
{
    if (!hasBody(req))
        return true;
    size_t total = 0;
    // Returning false makes the reader stop once the running total passes the limit.
    auto count = [&total, limit](const char *, size_t n) {
        total += n;
        return total <= limit;
    };
    // A multipart body whose closing delimiter lacks its line end is still
    // complete for our purpose; only the size matters here.
    if (req.is_multipart_form_data())
        reader([](const MultipartFormData &) { return true; }, count);
    else
        reader(count);
    return total <= limit;
}

// Picture dimensions as shown (EXIF rotation applied); invalid when the
// file is not a picture Qt can read.
QSize pictureSize(const QString &path, qint64 size)
{
    // The cheap size query reads only the header. Its result is in stored orientation, so the
    // rotation is applied by hand below.
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize dims = reader.size();
    // Full decoding is only tried for files up to 64 MiB. A larger file without a header size
    // stays invalid and is treated as a non-picture.
    if (!dims.isValid() && size <= 64 * 1024 * 1024) {
        // Formats without a cheap size query are decoded once.
        QImageReader full(path);
        full.setAutoTransform(true);
        // read() applies the auto transform itself, so this size is already the size as shown.
        return full.read().size();
    }
    // Example: a 4000×3000 header with a 90-degree rotation is reported as 3000×4000.
    if (dims.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        dims.transpose();
    return dims;
}

QString displayContent(const MessageRecord &m)
{
    // A file message with no text shows its file name.
    if (m.content.isEmpty() && m.file)
        return m.file->name;
    return m.content;
}

} // namespace

QString PortalServer::imAddress(const UserRecord &user) const
{
    return userAddress(user.orgOid, user.uid, m_config.xmppDomain);
}

QString PortalServer::storedFilePath(const QString &fileId) const
{
    return m_config.fileDir() + QLatin1Char('/') + fileId;
}

// The reference that follows "/xs?": the id finds the file; the name comes
// last so that the text after the last "=" is the file's name.
QString PortalServer::fileUrl(const StoredFile &file) const
{
    // Only the name is escaped. The id is used as stored, and fetchStoredFile checks its form.
    return QStringLiteral("id=") + file.id + QStringLiteral("&name=") + escapeQueryText(file.name);
}

QJsonObject PortalServer::fileObject(const MessageRecord &m) const
{
    QJsonObject o;
    // Without a file, every key is still present with an empty or zero value, so readers always
    // find the same keys.
    if (!m.file) {
        o.insert(QStringLiteral("file_name"), QString());
        o.insert(QStringLiteral("file_size"), sizeText(0));
        o.insert(QStringLiteral("file_url"), QString());
        o.insert(QStringLiteral("file_width"), 0);
        o.insert(QStringLiteral("file_height"), 0);
        return o;
    }
    o.insert(QStringLiteral("file_name"), m.file->name);
    o.insert(QStringLiteral("file_size"), sizeText(m.file->size));
    o.insert(QStringLiteral("file_url"), fileUrl(*m.file));
    // Non-pictures report 0 for both width and height.
    o.insert(QStringLiteral("file_width"), m.file->picture ? m.file->width : 0);
    o.insert(QStringLiteral("file_height"), m.file->picture ? m.file->height : 0);
    if (m.type == QLatin1String("voice"))
        o.insert(QStringLiteral("voice_time"), m.voiceTime);
    return o;
}

// One record of /im/showMessageList. Line breaks of a text travel as
// backslash-n, which the client turns back into line breaks.
QJsonObject PortalServer::historyRecord(const MessageRecord &m) const
{
    QString content = displayContent(m);
    if (m.type == QLatin1String("text")) {
        // CRLF is replaced before a lone LF, so "a\r\nb" becomes a single "a\\nb" and not two
        // markers.
        content.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
        content.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    }
    QJsonObject o;
    o.insert(QStringLiteral("id"), m.id);
    o.insert(QStringLiteral("uuid"), m.uuid);
    o.insert(QStringLiteral("msg_type"), m.msgType);
    o.insert(QStringLiteral("from_uid"), m.fromUid);
    o.insert(QStringLiteral("to_uid"), m.toUid);
    o.insert(QStringLiteral("formUserName"), m.fromName);
    o.insert(QStringLiteral("toUserName"), m.toName);
    o.insert(QStringLiteral("of_from"), m.ofFrom);
    o.insert(QStringLiteral("of_to"), m.ofTo);
    o.insert(QStringLiteral("type"), m.type);
    o.insert(QStringLiteral("content"), content);
    o.insert(QStringLiteral("time"), m.stime);
    o.insert(QStringLiteral("file"), fileObject(m));
    return o;
}

// The answer to an upload: the client hands it on unchanged as the data of
// the chat message. "file_height" marks a picture, "voice_time" a clip.
QJsonObject PortalServer::uploadAnswer(const MessageRecord &m) const
{
    // Requires m.file; it is dereferenced without a check, and only storeFile calls this.
    QJsonObject o;
    o.insert(QStringLiteral("status"), QStringLiteral("ok"));
    o.insert(QStringLiteral("file_name"), m.file->name);
    o.insert(QStringLiteral("file_size"), sizeText(m.file->size));
    o.insert(QStringLiteral("file_url"), fileUrl(*m.file));
    // The type is the lower-cased suffix, so "photo.JPG" gives "jpg".
    o.insert(QStringLiteral("file_type"), QFileInfo(m.file->name).suffix().toLower());
    o.insert(QStringLiteral("sendTime"), m.receivedAt);
    o.insert(QStringLiteral("uuid"), m.uuid);
    o.insert(QStringLiteral("msg_id"), m.id);
    if (m.file->picture) {
        o.insert(QStringLiteral("file_width"), m.file->width);
        o.insert(QStringLiteral("file_height"), m.file->height);
    }
    if (m.type == QLatin1String("voice")) {
        o.insert(QStringLiteral("voice_time"), m.voiceTime);
        QJsonObject data;
        data.insert(QStringLiteral("file_url"), fileUrl(*m.file));
        data.insert(QStringLiteral("voice_time"), m.voiceTime);
        o.insert(QStringLiteral("data"), data);
    }
    return o;
}

// POST /im/putMessage?flag=&from_uid=&to_uid=[&content=]&type=&of_from=&of_to=
//      &stime=[&atime=]&uuid=&msg_type=[&voice_time=]&charset=utf-8
// flag 1 stores a text (the body, if any, carries nothing); flag 3 stores
// the file of the multipart body. A text answer contains "ok" when it was
// stored and never otherwise; a file answer is a JSON object with "status".
void PortalServer::putMessage(const Request &req, Response &res, const ContentReader &reader)
{
    const QString flag = param(req, "flag").trimmed();
    const bool isFile = flag == QLatin1String("3");
    // Every refusal first drains up to kMaxFormOverhead of the body. The answer's shape follows
    // flag: a status object for files, or the envelope for texts.
    auto refuse = [&](const QString &text, int code) {
        discardBody(req, reader, kMaxFormOverhead);
        if (isFile) {
            QJsonObject o;
            o.insert(QStringLiteral("status"), QStringLiteral("error"));
            o.insert(QStringLiteral("msg"), text);
            o.insert(QStringLiteral("code"), code);
            sendJson(res, o);
        } else {
            sendJson(res, envelope(false, text, code));
        }
    };
    if (flag != QLatin1String("1") && !isFile) {
        refuse(QStringLiteral("不支持的存储类型"), CodeMissingParameter);
        return;
    }

    MessageRecord m;
    m.flag = isFile ? 3 : 1;
    m.msgType = param(req, "msg_type").trimmed();
    if (m.msgType != QLatin1String("0") && m.msgType != QLatin1String("1")) {
        refuse(QStringLiteral("消息类别错误"), CodeMissingParameter);
        return;
    }
    // In room mode, to_uid is a room address; otherwise it must name a user.
    const bool inRoom = m.msgType == QLatin1String("1");

    m.fromUid = param(req, "from_uid").trimmed();
    const auto sender = m_db.userByUid(m.fromUid);
    if (!sender) {
        refuse(QStringLiteral("发送人不存在"), CodeNotFound);
        return;
    }
    // Without a session the sender is taken at its word (the one-to-one
    // window stores texts without one); with a live one it must match.
    const auto session = sessionUser(req, {SessionSource::Cookie, SessionSource::QueryId});
    // A mismatch is refused only when a session exists. With no session, the from_uid is accepted
    // as sent.
    if (session && session->uid != sender->uid) {
        refuse(QStringLiteral("发送人与登录用户不一致"), CodeForbidden);
        return;
    }

    m.toUid = param(req, "to_uid").trimmed();
    std::optional<UserRecord> receiver;
    if (inRoom) {
        // A room address needs '@', at most 200 characters and no control characters.
        if (!m.toUid.contains(QLatin1Char('@')) || m.toUid.size() > 200 || !isPrintable(m.toUid)) {
            refuse(QStringLiteral("群组地址错误"), CodeMissingParameter);
            return;
        }
    } else {
        receiver = m_db.userByUid(m.toUid);
        if (!receiver) {
            refuse(QStringLiteral("接收人不存在"), CodeNotFound);
            return;
        }
    }

    m.type = param(req, "type").trimmed();
    if (isFile) {
        // Files accept exactly img, file and voice. Texts accept any short word of letters and
        // underscores.
        if (m.type != QLatin1String("img") && m.type != QLatin1String("file") && m.type != QLatin1String("voice")) {
            refuse(QStringLiteral("文件类型错误"), CodeMissingParameter);
            return;
        }
    } else {
        if (!isWord(m.type, 32)) {
            refuse(QStringLiteral("消息类型错误"), CodeMissingParameter);
            return;
        }
        // has_param tells an absent content apart from an empty one, so an empty text is allowed
        // but a missing one is not.
        if (!req.has_param("content")) {
            refuse(QStringLiteral("缺少消息内容"), CodeMissingParameter);
            return;
        }
        m.content = param(req, "content");
        if (m.content.size() > kMaxTextLength) {
            refuse(QStringLiteral("消息过长"), CodeMissingParameter);
            return;
        }
    }

    m.ofFrom = param(req, "of_from").trimmed();
    // Missing addresses are derived from the sender and receiver records. In room mode, the room's
    // to_uid is used as of_to.
    if (m.ofFrom.isEmpty())
        m.ofFrom = imAddress(*sender);
    m.ofTo = param(req, "of_to").trimmed();
    if (m.ofTo.isEmpty())
        m.ofTo = inRoom ? m.toUid : imAddress(*receiver);
    m.uuid = param(req, "uuid").trimmed();
    // voice_time is kept only for voice files; for other types it is cleared.
    m.voiceTime = m.type == QLatin1String("voice") ? param(req, "voice_time").trimmed() : QString();
    m.charset = param(req, "charset").trimmed();
    // The limits are checked on the final values, defaults included. The printable check runs once
    // over all five values joined together.
    if (m.ofFrom.size() > 200 || m.ofTo.size() > 200 || m.uuid.size() > 128 || m.voiceTime.size() > 32
        || m.charset.size() > 32 || !isPrintable(m.ofFrom + m.ofTo + m.uuid + m.voiceTime + m.charset)) {
        refuse(QStringLiteral("参数错误"), CodeMissingParameter);
        return;
    }
    const QString stime = param(req, "stime").trimmed();
    // A missing or invalid stime falls back to the current time in seconds. atime falls back to
    // stime in milliseconds for texts (stime 100 gives 100000) and to 0 for files.
    m.stime = isDigits(stime) ? stime.toLongLong() : QDateTime::currentSecsSinceEpoch();
    const QString atime = param(req, "atime").trimmed();
    m.atime = isDigits(atime) ? atime.toLongLong() : (isFile ? 0 : m.stime * 1000);

    if (isFile)
        storeFile(req, res, reader, m);
    else
        storeText(req, res, reader, m);
}

void PortalServer::storeText(const Request &req, Response &res, const ContentReader &reader,
                             const MessageRecord &message)
{
    // The body is drained before storing. A text store whose body is over the limit is answered
    // with 413 and nothing is stored.
    if (!discardBody(req, reader, kMaxFormOverhead)) {
        sendJson(res, envelope(false, QStringLiteral("请求过大"), CodeMissingParameter), 413);
        return;
    }
    MessageRecord m = message;
    m.receivedAt = nowMs();
    // A negative id means the insert failed.
    const qint64 id = m_db.addMessage(m);
    if (id < 0) {
        sendJson(res, envelope(false, QStringLiteral("服务器内部错误"), CodeServerError), 500);
        return;
    }
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("uuid"), m.uuid);
    object.insert(QStringLiteral("time"), m.stime);
    // The success answer carries "ok" as its message text, which the flag-1 caller looks for.
    sendJson(res, envelope(true, QStringLiteral("ok"), CodeOk, object));
}

// The multipart form: DEST_UID, DURATION, UPLOAD_MODE, the part "file" whose
// filename is the sender's full local path, then "upload". The file part
// goes straight to disk; it is complete once the next part has begun (or the
// form ended properly).
void PortalServer::storeFile(const Request &req, Response &res, const ContentReader &reader,
                             MessageRecord m)
{
    auto answerError = [&res](const QString &text, int code, int status = 200) {
        QJsonObject o;
        o.insert(QStringLiteral("status"), QStringLiteral("error"));
        o.insert(QStringLiteral("msg"), text);
        o.insert(QStringLiteral("code"), code);
        sendJson(res, o, status);
    };
    // An upload whose declared length is above the limit plus the form allowance is refused before
    // any byte is read.
    if (contentLength(req) > m_config.maxUploadBytes + qint64(kMaxFormOverhead)) {
        answerError(QStringLiteral("文件过大"), CodeMissingParameter, 413);
        return;
    }
    // A body that is not multipart, or has no body at all, is drained and reported as a missing
    // file.
    if (!req.is_multipart_form_data() || !hasBody(req)) {
        discardBody(req, reader, kMaxFormOverhead);
        answerError(QStringLiteral("缺少文件"), CodeMissingParameter);
        return;
    }

    StoredFile file;
    file.id = randomHex(16);
    const QString finalPath = storedFilePath(file.id);
    // The file is written under a .part name and renamed only when complete, so a file appears
    // under its id only once it is whole.
    const QString partPath = finalPath + QStringLiteral(".part");
    QFile out(partPath);
    bool sawFile = false;
    bool inFile = false;
    bool fileEnded = false;
    bool writeFailed = false;
    QString clientName;
    qint64 written = 0;

    const bool parsed = reader(
        [&](const MultipartFormData &part) {
            if (inFile) {
                inFile = false;
                fileEnded = true;
                out.close();
            }
            if (part.name == "file" && !sawFile) {
                sawFile = true;
                inFile = true;
                clientName = QString::fromUtf8(part.filename.c_str());
                if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    writeFailed = true;
                    // Returning false stops the reader, so parsed becomes false.
                    return false;
                }
            }
            return true;
        },
        [&](const char *data, size_t n) {
            if (!inFile)
                return true;   // the plain fields carry nothing the portal needs
            if (out.write(data, qint64(n)) != qint64(n)) {
                writeFailed = true;
                return false;
            }
            written += qint64(n);
            return true;
        });
    // If the reader succeeded while still inside the file part, the form ended properly after it,
    // so the file counts as complete. A reader that stopped mid-file leaves fileEnded false.
    if (parsed && inFile)
        fileEnded = true;
    if (out.isOpen())
        out.close();
    if (!sawFile || !fileEnded || writeFailed) {
        QFile::remove(partPath);
        // A write failure takes priority and is reported as a server error with status 500.
        // Otherwise, a file part that was cut off and a missing file part are both answered with
        // status 200.
        answerError(writeFailed ? QStringLiteral("文件保存失败")
                                : sawFile ? QStringLiteral("文件上传不完整") : QStringLiteral("缺少文件"),
                    writeFailed ? CodeServerError : CodeMissingParameter, writeFailed ? 500 : 200);
        return;
    }
    if (!QFile::rename(partPath, finalPath)) {
        QFile::remove(partPath);
        answerError(QStringLiteral("文件保存失败"), CodeServerError, 500);
        return;
    }

    // The client sends its full local path; only the base name is kept, and an empty one becomes
    // "file".
    file.name = baseFileName(clientName);
    if (file.name.isEmpty())
        file.name = QStringLiteral("file");
    file.size = written;
    file.uploaderUid = m.fromUid;
    file.createdAt = nowMs();
    if (m.type == QLatin1String("img")) {
        const QSize dims = pictureSize(finalPath, file.size);
        if (dims.isValid() && !dims.isEmpty()) {
            file.picture = true;
            file.width = dims.width();
            file.height = dims.height();
        } else {
            // Not a picture anyone can show: stored and announced as a file.
            m.type = QStringLiteral("file");
        }
    }
    if (!m_db.addFile(file)) {
        // If the file record cannot be stored, the renamed file is removed again.
        QFile::remove(finalPath);
        answerError(QStringLiteral("服务器内部错误"), CodeServerError, 500);
        return;
    }
    m.fileId = file.id;
    m.file = file;
    // The message's receive time matches the file's creation time.
    m.receivedAt = file.createdAt;
    m.id = m_db.addMessage(m);
    if (m.id < 0) {
        answerError(QStringLiteral("服务器内部错误"), CodeServerError, 500);
        return;
    }
    sendJson(res, uploadAnswer(m));
}

// GET /im/showMessageList?of_from=<address>&of_to=<address>&pagenum=N&msg_type=0
// GET /im/showMessageList?of_to=<room address>&pagenum=N&msg_type=1
// A JSON array of records, newest first, historyPageSize per page.
void PortalServer::showMessageList(const Request &req, Response &res)
{
    MessageQuery q;
    q.msgType = param(req, "msg_type").trimmed();
    // A missing msg_type means one-to-one.
    if (q.msgType.isEmpty())
        q.msgType = QStringLiteral("0");
    if (q.msgType == QLatin1String("1")) {
        q.roomOf = param(req, "of_to").trimmed();
        if (q.roomOf.isEmpty()) {
            sendJson(res, envelope(false, QStringLiteral("缺少群组地址"), CodeMissingParameter), 400);
            return;
        }
    } else if (q.msgType == QLatin1String("0")) {
        q.uidA = uidFromAddress(param(req, "of_from"));
        q.uidB = uidFromAddress(param(req, "of_to"));
        if (q.uidA.isEmpty() || q.uidB.isEmpty()) {
            sendJson(res, envelope(false, QStringLiteral("缺少会话地址"), CodeMissingParameter), 400);
            return;
        }
    } else {
        sendJson(res, envelope(false, QStringLiteral("消息类别错误"), CodeMissingParameter), 400);
        return;
    }
    bool ok = false;
    const int page = param(req, "pagenum").trimmed().toInt(&ok);
    q.limit = m_config.historyPageSize;
    // Missing, invalid, 1 or out-of-range page numbers give offset 0. The upper bound also keeps
    // the multiplication from overflowing. Example: with limit 20, page 3 gives offset 40, and
    // page 50001 is over the bound and gives 0.
    q.offset = ok && page > 1 && page <= 1000000 / q.limit ? (page - 1) * q.limit : 0;
    QJsonArray list;
    for (const MessageRecord &m : m_db.messages(q))
        list.append(historyRecord(m));
    sendJsonArray(res, list);
}

// GET /im/getImList?of_from=<the user's address> with the session: one record
// per conversation (the newest message of each one-to-one conversation, and
// every room of the user), newest first.
void PortalServer::imList(const Request &req, Response &res)
{
    const auto user = sessionUser(req, {SessionSource::Cookie, SessionSource::QueryId});
    if (!user) {
        sendJson(res, envelope(false, sessionExpiredText(), CodeSessionExpired));
        return;
    }
    const QString own = imAddress(*user);
    const QString ofFrom = param(req, "of_from").trimmed();
    // Only the node part of the address is compared. An absent of_from is allowed.
    if (!ofFrom.isEmpty() && addressNode(ofFrom) != addressNode(own)) {
        sendJson(res, envelope(false, QStringLiteral("只能查看自己的会话"), CodeForbidden));
        return;
    }

    struct Entry {
        qint64 order;
        qint64 id;
        QJsonObject record;
    };
    std::vector<Entry> entries;

    for (const MessageRecord &m : m_db.latestConversations(user->uid)) {
        const QString peer = m.fromUid == user->uid ? m.toUid : m.fromUid;
        const auto peerUser = m_db.userByUid(peer);
        QJsonObject o;
        o.insert(QStringLiteral("msg_type"), QStringLiteral("0"));
        o.insert(QStringLiteral("from_uid"), m.fromUid);
        o.insert(QStringLiteral("to_uid"), m.toUid);
        o.insert(QStringLiteral("formUserName"), m.fromName);
        o.insert(QStringLiteral("toUserName"), m.toName);
        o.insert(QStringLiteral("content"), displayContent(m));
        o.insert(QStringLiteral("time"), m.stime);
        o.insert(QStringLiteral("type"), m.type);
        // Lexical min and max give both sides the same id: uids "b" and "a" both give "a_b".
        o.insert(QStringLiteral("list_id"), std::min(m.fromUid, m.toUid) + QLatin1Char('_') + std::max(m.fromUid, m.toUid));
        o.insert(QStringLiteral("myStatus"), peerUser ? peerUser->signature : QString());
        o.insert(QStringLiteral("photo"), QString());
        o.insert(QStringLiteral("groupMessage"), QString());
        o.insert(QStringLiteral("of_from"), m.ofFrom);
        o.insert(QStringLiteral("of_to"), m.ofTo);
        entries.push_back({m.receivedAt, m.id, o});
    }

    for (const RoomRecord &r : m_db.roomsOf(user->uid)) {
        std::vector<MessageRecord> recent;
        // Only a room with a recorded last message is queried. Up to three messages come back,
        // newest first, so front() is the latest.
        if (r.lastMessageId > 0) {
            MessageQuery q;
            q.msgType = QStringLiteral("1");
            q.roomOf = r.roomOf;
            q.limit = 3;
            recent = m_db.messages(q);
        }
        const MessageRecord *last = recent.empty() ? nullptr : &recent.front();
        const auto creator = m_db.userByUid(r.creatorUid);

        QJsonArray members;
        for (const QString &uid : m_db.roomMembers(r.roomOf))
            members.append(uid);
        QJsonArray messages;
        for (const MessageRecord &m : recent) {
            QJsonObject item;
            item.insert(QStringLiteral("from_uid"), m.fromUid);
            item.insert(QStringLiteral("formUserName"), m.fromName);
            item.insert(QStringLiteral("type"), m.type);
            item.insert(QStringLiteral("content"), displayContent(m));
            item.insert(QStringLiteral("time"), m.stime);
            messages.append(item);
        }
        QJsonObject group;
        group.insert(QStringLiteral("room_of"), r.roomOf);
        group.insert(QStringLiteral("room_name"), r.name);
        group.insert(QStringLiteral("creator_uid"), r.creatorUid);
        group.insert(QStringLiteral("member_uids"), members);
        group.insert(QStringLiteral("messages"), messages);

        QJsonObject o;
        o.insert(QStringLiteral("msg_type"), QStringLiteral("1"));
        o.insert(QStringLiteral("from_uid"), last ? last->fromUid : r.creatorUid);
        o.insert(QStringLiteral("to_uid"), r.roomOf);
        o.insert(QStringLiteral("formUserName"), last ? last->fromName : (creator ? creator->displayName : QString()));
        o.insert(QStringLiteral("toUserName"), r.name);
        o.insert(QStringLiteral("content"), last ? displayContent(*last) : QString());
        o.insert(QStringLiteral("time"), last ? last->stime : r.stime);
        o.insert(QStringLiteral("type"), last ? last->type : QStringLiteral("text"));
        o.insert(QStringLiteral("list_id"), r.roomOf);
        o.insert(QStringLiteral("myStatus"), QString());
        o.insert(QStringLiteral("photo"), r.photo.isEmpty() ? kDefaultGroupPhoto : r.photo);
        o.insert(QStringLiteral("groupMessage"), group);
        // of_from falls back in order: the last message's sender address, the creator address
        // stored with the room, the creator's own address, and finally the viewer's address.
        o.insert(QStringLiteral("of_from"), last ? last->ofFrom
                                                 : (!r.creatorOf.isEmpty() ? r.creatorOf
                                                    : creator ? imAddress(*creator) : own));
        o.insert(QStringLiteral("of_to"), r.roomOf);
        // A room without messages is ordered by its creation time, with id 0.
        entries.push_back({last ? last->receivedAt : r.createdAt, last ? last->id : 0, o});
    }

    // Same ordering as the web history list: newest order first, then higher id, with ties kept in
    // insertion order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.order != b.order ? a.order > b.order : a.id > b.id;
    });
    QJsonArray list;
    for (const Entry &e : entries)
        list.append(e.record);
    sendJsonArray(res, list);
}

// GET /xs?id=<file id>&name=<file name>: the bytes of a stored file, streamed
// with their length. The id alone finds the file; an unknown one is a 404.
void PortalServer::fetchStoredFile(const Request &req, Response &res)
{
    const QString id = param(req, "id").trimmed();
    // An id that fails the hex check is never looked up and ends as a 404.
    const auto file = isHexId(id, 32) ? m_db.file(id) : std::nullopt;
    // Only files known to be pictures are served as pictures.
    const char *type = file && file->picture ? contentTypeFor(file->name) : "application/octet-stream";
    // A file whose record exists but which cannot be streamed also gets the 404.
    if (!file || !streamFile(storedFilePath(file->id), file->name, type, res))
        sendText(res, 404, "not found");
}

namespace {

QJsonObject roomJson(const RoomRecord &r, const std::vector<QString> &members)
{
    QJsonObject o;
    o.insert(QStringLiteral("room_of"), r.roomOf);
    o.insert(QStringLiteral("name"), r.name);
    o.insert(QStringLiteral("creator_uid"), r.creatorUid);
    o.insert(QStringLiteral("photo"), r.photo);
    o.insert(QStringLiteral("stime"), r.stime);
    QJsonArray list;
    for (const QString &uid : members)
        list.append(uid);
    o.insert(QStringLiteral("members"), list);
    return o;
}

bool isRoomAddress(const QString &address)
{
    const QString node = addressNode(address);
    // Besides '@' and a non-empty node, the node must not contain "pq", and the whole address must
    // be printable, at most 200 characters and free of spaces.
    return address.contains(QLatin1Char('@')) && !node.isEmpty() && !node.contains(QLatin1String("pq"))
        && address.size() <= 200 && isPrintable(address) && !address.contains(QLatin1Char(' '));
}

QString roomName(const QString &text)
{
    // Names are trimmed and cut to 100 characters; callers check them for printable characters.
    return text.trimmed().left(100);
}

} // namespace

// GET /im/insertRoom?&name=&set_uid=&set_of=&member_uid=<uid,uid,...,>&stime=&room_of=
// with the session: registers a room the client has created. The session's
// user is its creator (set_uid, when given, must be that user); uids that
// name no user are skipped. Registering an address again updates the room
// (name, members added) when the session's user is one of its members.
void PortalServer::insertRoom(const Request &req, Response &res)
{
    const auto user = sessionUser(req, {SessionSource::Cookie, SessionSource::QueryId});
    if (!user) {
        sendJson(res, envelope(false, sessionExpiredText(), CodeSessionExpired));
        return;
    }
    RoomRecord room;
    room.roomOf = param(req, "room_of").trimmed();
    if (!isRoomAddress(room.roomOf)) {
        sendJson(res, envelope(false, QStringLiteral("群组地址错误"), CodeMissingParameter));
        return;
    }
    const QString setUid = param(req, "set_uid").trimmed();
    if (!setUid.isEmpty() && setUid != user->uid) {
        sendJson(res, envelope(false, QStringLiteral("创建人与登录用户不一致"), CodeForbidden));
        return;
    }
    room.name = roomName(param(req, "name"));
    // A name with control characters is cleared instead of refused.
    if (!isPrintable(room.name))
        room.name.clear();
    room.creatorUid = user->uid;
    room.creatorOf = param(req, "set_of").trimmed();
    // An unusable set_of falls back to the creator's own address.
    if (room.creatorOf.isEmpty() || room.creatorOf.size() > 200 || !isPrintable(room.creatorOf))
        room.creatorOf = imAddress(*user);
    room.photo = kDefaultGroupPhoto;
    const QString stime = param(req, "stime").trimmed();
    room.stime = isDigits(stime) ? stime.toLongLong() : QDateTime::currentSecsSinceEpoch();
    room.createdAt = nowMs();

    std::vector<QString> members;
    // SkipEmptyParts drops the trailing comma of "uid,uid,". Duplicates and uids over 64
    // characters are skipped, and at most 500 are kept.
    for (const QString &token : param(req, "member_uid").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString uid = token.trimmed();
        if (!uid.isEmpty() && uid.size() <= 64 && std::find(members.begin(), members.end(), uid) == members.end()
            && members.size() < 500)
            members.push_back(uid);
    }

    switch (m_db.registerRoom(room, members)) {
    case RoomWrite::Created:
    case RoomWrite::Updated:
        break;
    case RoomWrite::NotMember:
        sendJson(res, envelope(false, QStringLiteral("不是该群组成员"), CodeForbidden));
        return;
    case RoomWrite::NoRoom:
    case RoomWrite::Failed:
        sendJson(res, envelope(false, QStringLiteral("服务器内部错误"), CodeServerError));
        return;
    }
    // The room is read back, so the answer shows the stored state, including members added by an
    // update.
    const auto stored = m_db.room(room.roomOf);
    if (!stored) {
        sendJson(res, envelope(false, QStringLiteral("服务器内部错误"), CodeServerError));
        return;
    }
    sendJson(res, envelope(true, QStringLiteral("登记成功"), CodeOk, roomJson(*stored, m_db.roomMembers(room.roomOf))));
}

// Answers a member's change of a room (rename, removal): the room as it is
// now, or the refusal.
void PortalServer::answerRoomEdit(Response &res, const QString &roomOf, const UserRecord &user,
                                  const RoomEdit &edit, const QString &done)
{
    RoomEditResult result;
    switch (m_db.editRoom(roomOf, user.uid, edit, &result)) {
    case RoomWrite::NoRoom:
        sendJson(res, envelope(false, QStringLiteral("群组不存在"), CodeNotFound));
        return;
    case RoomWrite::NotMember:
        sendJson(res, envelope(false, QStringLiteral("不是该群组成员"), CodeForbidden));
        return;
    case RoomWrite::Failed:
    // Created is not expected from an edit and is answered as a server error.
    case RoomWrite::Created:
        sendJson(res, envelope(false, QStringLiteral("服务器内部错误"), CodeServerError));
        return;
    case RoomWrite::Updated:
        break;
    }
    // A requested uid that editRoom did not remove is reported as not found.
    if (result.removed.size() < edit.remove.size()) {
        sendJson(res, envelope(false, QStringLiteral("该用户不在群组中"), CodeNotFound));
        return;
    }
    const auto room = m_db.room(roomOf);
    if (!room) {
        sendJson(res, envelope(false, QStringLiteral("群组不存在"), CodeNotFound));
        return;
    }
    sendJson(res, envelope(true, done, CodeOk, roomJson(*room, m_db.roomMembers(roomOf))));
}

// GET /im/updateRoomName?&room_name=&room_id=<room address> with the session;
// members only.
void PortalServer::updateRoomName(const Request &req, Response &res)
{
    const auto user = sessionUser(req, {SessionSource::Cookie, SessionSource::QueryId});
    if (!user) {
        sendJson(res, envelope(false, sessionExpiredText(), CodeSessionExpired));
        return;
    }
    const QString roomOf = param(req, "room_id").trimmed();
    RoomEdit edit;
    edit.name = roomName(param(req, "room_name"));
    // An empty room_id also ends here. The order of checks is existence, then membership, then the
    // name.
    if (!m_db.room(roomOf)) {
        sendJson(res, envelope(false, QStringLiteral("群组不存在"), CodeNotFound));
        return;
    }
    if (!m_db.isRoomMember(roomOf, user->uid)) {
        sendJson(res, envelope(false, QStringLiteral("不是该群组成员"), CodeForbidden));
        return;
    }
    if (edit.name.isEmpty() || !isPrintable(edit.name)) {
        sendJson(res, envelope(false, QStringLiteral("群名称不能为空"), CodeMissingParameter));
        return;
    }
    answerRoomEdit(res, roomOf, *user, edit, QStringLiteral("修改成功"));
}

// GET /im/getOutPerson?&delete_uid=&room_id=<room address>&opt=1 with the
// session: a member removes a member (or leaves).
void PortalServer::removeRoomMember(const Request &req, Response &res)
{
    const auto user = sessionUser(req, {SessionSource::Cookie, SessionSource::QueryId});
    if (!user) {
        sendJson(res, envelope(false, sessionExpiredText(), CodeSessionExpired));
        return;
    }
    RoomEdit edit;
    // Exactly one uid is passed on, even an empty one; editRoom decides what it removes.
    edit.remove.push_back(param(req, "delete_uid").trimmed());
    answerRoomEdit(res, param(req, "room_id").trimmed(), *user, edit, QStringLiteral("移除成功"));
}
