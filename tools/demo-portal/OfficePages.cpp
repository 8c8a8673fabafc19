// Office pages: a user's details, the mail form and the mail it posts, the
// mailbox and the reminders of the module pages.

#include "PortalServer.h"

#include "PageParts.h"
#include "PortalHttp.h"
#include "PortalPages.h"

#include <QDateTime>
#include <QJsonObject>

#include <algorithm>

using httplib::ContentReader;
using httplib::Request;
using httplib::Response;
using namespace PortalHttp;
using namespace PageParts;
using PortalPages::htmlEscape;

namespace {

constexpr int kMaxSubject = 200;
constexpr int kMaxBody = 20000;
// A body of kMaxBody CJK characters, percent-encoded, and the other fields.
constexpr size_t kMaxMailForm = 256 * 1024;
constexpr int kMailboxSize = 100;
constexpr int kReminderListSize = 100;
constexpr size_t kMaxReminderForm = 4096;

QString timeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString orNone(const QString &value)
{
    return value.trimmed().isEmpty() ? QStringLiteral("未填写") : value;
}

bool isDigits(const QString &text)
{
    return !text.isEmpty() && text.size() <= 18
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Subjects are one line of printable characters; bodies may also hold line
// breaks and tabs.
bool isMailText(const QString &text, bool lines)
{
    return std::all_of(text.begin(), text.end(), [lines](QChar c) {
        const ushort u = c.unicode();
        if (lines && (u == '\n' || u == '\t'))
            return true;
        return u >= 0x20 && u != 0x7f;
    });
}

// The address the mail form gives itself: ASCII only, so that the page's
// location.href and the client's text of the window's address are written
// alike (location.href percent-encodes the name of "uname=", the client's
// text shows it as it is).
QString mailFormPath(const std::optional<UserRecord> &recipient)
{
    return recipient ? QStringLiteral("/email/addbox?uid=") + queryValue(recipient->uid) : QStringLiteral("/email/addbox");
}

QString hiddenSession(const QString &sessionId)
{
    return QStringLiteral("<input type=\"hidden\" name=\"JSESSIONID1\" value=\"%1\">").arg(htmlEscape(sessionId));
}

QString personMarkup(const UserRecord &u)
{
    return faceMarkup(u)
        + QStringLiteral("<span class=\"who\"><span class=\"name\">%1</span><span class=\"post\">%2</span></span>")
              .arg(htmlEscape(u.displayName), htmlEscape(postText(u)));
}

} // namespace

// GET /sys/userDetails?uid=<uid>&lang=zh_CN: name, position, department,
// mobile number, signature and head picture of a user, and the colleagues of
// the same department; each colleague opens his details in a child window
// (zuv_sms("/sys/userDetails?uid=..&lang=zh_CN", name, "web_child_url")).
void PortalServer::userDetailsPage(const Request &req, Response &res)
{
    QString sessionId;
    const auto viewer = pageUser(req, res, &sessionId);
    if (!viewer)
        return;
    const QString uid = param(req, "uid").trimmed();
    const auto user = uid.isEmpty() ? std::nullopt : m_db.userByUid(uid);
    if (!user) {
        sendMessagePage(res, QStringLiteral("用户不存在"), QStringLiteral("找不到用户“%1”。").arg(uid));
        return;
    }
    QString colleagues;
    if (user->deptId != 0) {
        for (const UserRecord &u : m_db.users()) {
            if (u.orgOid != user->orgOid || u.deptId != user->deptId || u.uid == user->uid)
                continue;
            colleagues += QStringLiteral("      <li>") + childLink(detailsPath(u.uid), u.displayName, personMarkup(u),
                                                                   QStringLiteral("person"))
                + QStringLiteral("</li>\n");
        }
    }
    if (colleagues.isEmpty())
        colleagues = QStringLiteral("      <li>") + hint(QStringLiteral("部门中没有其他同事。")) + QStringLiteral("</li>\n");
    const QString mailPath = QStringLiteral("/email/addbox?uid=") + queryValue(user->uid) + QStringLiteral("&uname=")
        + queryValue(user->displayName);

    PortalPages::Values v = userValues(*viewer);
    v.insert(QStringLiteral("face"), faceMarkup(*user));
    v.insert(QStringLiteral("name"), user->displayName);
    v.insert(QStringLiteral("uid"), user->uid);
    v.insert(QStringLiteral("post"), postText(*user));
    v.insert(QStringLiteral("privValue"), orNone(user->privName));
    v.insert(QStringLiteral("deptValue"), orNone(user->deptName));
    v.insert(QStringLiteral("mobile"), orNone(user->mobile));
    v.insert(QStringLiteral("signWords"), signatureWords(user->signature));
    v.insert(QStringLiteral("signPicture"), signaturePicture(user->signature));
    v.insert(QStringLiteral("mailLink"), childLink(mailPath, QStringLiteral("写邮件"), QStringLiteral("写邮件"),
                                                   QStringLiteral("button-link")));
    v.insert(QStringLiteral("colleagues"), colleagues);
    v.insert(QStringLiteral("bridge"), bridgeScript());
    setSessionCookie(res, sessionId);
    sendHtml(res, PortalPages::render(QStringLiteral("userdetails.html"), v));
}

// GET /email/addbox?uid=<recipient>&uname=<name>: the form of a new mail,
// the recipient chosen. The page posts it itself and, once it is stored,
// sends zuv_sms("", location.href, "CLOSEWINDOWS"); it first gives itself
// the address mailFormPath() so that the window shows what it reports.
void PortalServer::mailFormPage(const Request &req, Response &res)
{
    QString sessionId;
    const auto user = pageUser(req, res, &sessionId);
    if (!user)
        return;
    const QString uid = param(req, "uid").trimmed();
    const auto recipient = uid.isEmpty() ? std::nullopt : m_db.userByUid(uid);

    QString options = QStringLiteral("<option value=\"\"%1>请选择收件人</option>\n")
                          .arg(recipient ? QString() : QStringLiteral(" selected"));
    bool listed = false;
    auto option = [&recipient, &listed](const UserRecord &u) {
        const bool chosen = recipient && recipient->uid == u.uid;
        listed = listed || chosen;
        return QStringLiteral("          <option value=\"%1\"%2>%3（%4）</option>\n")
            .arg(htmlEscape(u.uid), chosen ? QStringLiteral(" selected") : QString(), htmlEscape(u.displayName),
                 htmlEscape(postText(u)));
    };
    for (const PeopleGroup &g : colleagueGroups(m_db, *user)) {
        QString items;
        for (const UserRecord &u : g.people)
            items += option(u);
        options += QStringLiteral("        <optgroup label=\"%1\">\n%2        </optgroup>\n").arg(htmlEscape(g.title), items);
    }
    if (recipient && !listed)
        options += QStringLiteral("        <optgroup label=\"其他\">\n%1        </optgroup>\n").arg(option(*recipient));

    QString note;
    const QString asked = param(req, "uname").trimmed();
    if (!recipient && (!uid.isEmpty() || !asked.isEmpty()))
        note = QStringLiteral("<p class=\"notice-bad\">找不到收件人“%1”，请另选收件人。</p>")
                   .arg(htmlEscape(asked.isEmpty() ? uid : asked));

    PortalPages::Values v = userValues(*user);
    v.insert(QStringLiteral("session"), hiddenSession(sessionId));
    v.insert(QStringLiteral("recipients"), options);
    v.insert(QStringLiteral("recipientNote"), note);
    v.insert(QStringLiteral("maxSubject"), QString::number(kMaxSubject));
    v.insert(QStringLiteral("maxBody"), QString::number(kMaxBody));
    v.insert(QStringLiteral("addressJson"), PortalPages::jsonForScript(mailFormPath(recipient)));
    v.insert(QStringLiteral("bridge"), bridgeScript());
    setSessionCookie(res, sessionId);
    sendHtml(res, PortalPages::render(QStringLiteral("mailform.html"), v));
}

// POST /email/addbox (form: JSESSIONID1, to, subject, body): stores the mail
// for the recipient and raises his unread mail count. The session is taken
// from the form only. The form page's script asks for JSON
// (Accept: application/json) and gets the usual envelope; a plain post gets
// a page, which, when the mail was sent, closes its window in the client
// (zuv_sms("", location.href, "CLOSEWINDOWS"): after the post the window
// shows that page's address).
void PortalServer::sendMail(const Request &req, Response &res, const ContentReader &reader)
{
    const bool json = req.get_header_value("Accept").find("application/json") != std::string::npos;
    const httplib::Params form = readForm(req, reader, kMaxMailForm);
    const QString recipientUid = formValue(form, "to").trimmed();
    const auto recipient = recipientUid.isEmpty() ? std::nullopt : m_db.userByUid(recipientUid);

    auto answer = [&](const UserRecord *user, const QString &sessionId, bool sent, int code, const QString &heading,
                      const QString &text, const QJsonObject &object) {
        if (json) {
            sendJson(res, envelope(sent, text, code, object));
            return;
        }
        if (!user) {
            sendMessagePage(res, heading, text);
            return;
        }
        PortalPages::Values v = userValues(*user);
        v.insert(QStringLiteral("heading"), heading);
        v.insert(QStringLiteral("text"), text);
        v.insert(QStringLiteral("back"), sent ? QStringLiteral("/email/index?lang=zh_CN") : mailFormPath(recipient));
        v.insert(QStringLiteral("backText"), sent ? QStringLiteral("打开邮箱") : QStringLiteral("重新填写"));
        v.insert(QStringLiteral("sentJson"), PortalPages::jsonForScript(sent));
        v.insert(QStringLiteral("bridge"), bridgeScript());
        setSessionCookie(res, sessionId);
        sendHtml(res, PortalPages::render(QStringLiteral("mailsent.html"), v));
    };

    const QString sessionId = formValue(form, kSessionCookie);
    const auto user = m_db.sessionUser(sessionId, m_config.sessionLifetimeSecs);
    if (!user) {
        answer(nullptr, QString(), false, CodeSessionExpired, QStringLiteral("登录已过期"), sessionExpiredText(),
               QJsonObject());
        return;
    }
    const QString failed = QStringLiteral("发送失败");
    if (!recipient) {
        answer(&*user, sessionId, false, CodeNotFound, failed, QStringLiteral("请选择收件人。"), QJsonObject());
        return;
    }
    const QString subject = formValue(form, "subject").trimmed();
    QString body = formValue(form, "body");
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (subject.isEmpty() && body.trimmed().isEmpty()) {
        answer(&*user, sessionId, false, CodeMissingParameter, failed, QStringLiteral("请填写主题或正文。"), QJsonObject());
        return;
    }
    if (subject.size() > kMaxSubject || body.size() > kMaxBody || !isMailText(subject, false)
        || !isMailText(body, true)) {
        answer(&*user, sessionId, false, CodeMissingParameter, failed,
               QStringLiteral("主题或正文过长，或含有控制字符。"), QJsonObject());
        return;
    }
    MailRecord mail;
    mail.toUserId = recipient->id;
    mail.fromUserId = user->id;
    mail.fromName = user->displayName;
    mail.subject = subject;
    mail.body = body;
    const qint64 id = m_db.addMail(mail);
    if (id < 0) {
        answer(&*user, sessionId, false, CodeServerError, failed, QStringLiteral("服务器内部错误"), QJsonObject());
        return;
    }
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("to"), recipient->uid);
    answer(&*user, sessionId, true, CodeOk, QStringLiteral("邮件已发送"),
           QStringLiteral("邮件已发送给%1。").arg(recipient->displayName), object);
}

// GET /email/index: the user's mails, newest first. Opening the mailbox
// reads them: the unread mail count becomes 0.
void PortalServer::mailboxPage(const Request &req, Response &res, const QString &title)
{
    QString sessionId;
    const auto user = sessionUser(req, {SessionSource::QueryId, SessionSource::Cookie}, &sessionId);
    if (!user) {
        sendMessagePage(res, QStringLiteral("登录已过期"), sessionExpiredText());
        return;
    }
    int unread = 0;
    const std::vector<MailRecord> mails = m_db.openMailbox(user->id, kMailboxSize, &unread);
    QString items;
    for (const MailRecord &m : mails) {
        items += QStringLiteral("      <li class=\"mail%1\" data-mail=\"%2\"><div class=\"mail-head\">"
                                "<span class=\"mail-from\">%3</span><span class=\"mail-subject\">%4</span>"
                                "<time>%5</time></div><div class=\"mail-body\">%6</div></li>\n")
                     .arg(m.read ? QString() : QStringLiteral(" unread"), QString::number(m.id),
                          htmlEscape(m.fromName), htmlEscape(m.subject.isEmpty() ? QStringLiteral("（无主题）") : m.subject),
                          htmlEscape(timeText(m.sentAt)), htmlEscape(m.body));
    }
    QString content = QStringLiteral("    <p class=\"module-actions\">")
        + childLink(QStringLiteral("/email/addbox"), QStringLiteral("写邮件"), QStringLiteral("写邮件"),
                    QStringLiteral("button-link"))
        + QStringLiteral("</p>\n");
    content += mails.empty() ? hint(QStringLiteral("收件箱中没有邮件。"))
                             : QStringLiteral("    <ul class=\"mails\">\n") + items + QStringLiteral("    </ul>\n");
    const QString summary = unread > 0 ? QStringLiteral("您有 %1 封未读邮件，现已标为已读。").arg(unread)
                                       : QStringLiteral("没有未读邮件。");
    sendModulePage(res, *user, sessionId, title, summary, content);
}

// GET /sms/index: the user's pending reminders, newest first, each with a
// form that finishes it.
void PortalServer::remindersPage(const Request &req, Response &res, const QString &title)
{
    QString sessionId;
    const auto user = sessionUser(req, {SessionSource::QueryId, SessionSource::Cookie}, &sessionId);
    if (!user) {
        sendMessagePage(res, QStringLiteral("登录已过期"), sessionExpiredText());
        return;
    }
    sendReminders(res, *user, sessionId, title, QString());
}

// POST /sms/index (form: JSESSIONID1, id): marks the user's pending reminder
// as done, which lowers the reminder count, and shows the list again. The
// session is taken from the form only.
void PortalServer::finishReminder(const Request &req, Response &res, const ContentReader &reader,
                                  const QString &title)
{
    const httplib::Params form = readForm(req, reader, kMaxReminderForm);
    QString sessionId;
    const auto user = formUser(form, res, &sessionId);
    if (!user)
        return;
    const QString id = formValue(form, "id").trimmed();
    const bool finished = isDigits(id) && m_db.finishReminder(user->id, id.toLongLong());
    sendReminders(res, *user, sessionId, title,
                  finished ? QStringLiteral("<p class=\"notice-ok\">已完成一条提醒。</p>")
                           : QStringLiteral("<p class=\"notice-bad\">该提醒不存在或已完成。</p>"));
}

void PortalServer::sendReminders(Response &res, const UserRecord &user, const QString &sessionId,
                                 const QString &title, const QString &notice)
{
    QString items;
    for (const ReminderRecord &r : m_db.pendingReminders(user.id, kReminderListSize)) {
        items += QStringLiteral("      <li class=\"reminder\"><span class=\"reminder-title\">%1</span><time>%2</time>"
                                "<form method=\"post\" action=\"/sms/index\">%3"
                                "<input type=\"hidden\" name=\"id\" value=\"%4\">"
                                "<button type=\"submit\">完成</button></form></li>\n")
                     .arg(htmlEscape(r.title), htmlEscape(timeText(r.createdAt)), hiddenSession(sessionId),
                          QString::number(r.id));
    }
    const QString content = notice
        + (items.isEmpty() ? hint(QStringLiteral("没有待办的提醒。"))
                           : QStringLiteral("    <ul class=\"reminders\">\n") + items + QStringLiteral("    </ul>\n"));
    sendModulePage(res, user, sessionId, title,
                   QStringLiteral("您有 %1 条待办事务提醒。").arg(m_db.noticeCounts(user.id).todo), content);
}
