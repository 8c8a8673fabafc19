// Pages shown in the client's panels: the organisation tree, the friends
// list, the search overlay and the message history, all talking to the
// client through the script bridge.

#include "PortalServer.h"

#include "PageParts.h"
#include "PortalApps.h"
#include "PortalHttp.h"
#include "PortalPages.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <map>

using httplib::ContentReader;
using httplib::Request;
using httplib::Response;
using namespace PortalHttp;
using PortalPages::htmlEscape;
using namespace PageParts;

namespace {

// The card that the organisation and friends pages send with "SEND_MSG":
// avatar is the picture's path under the portal, or the stored value when
// the user has none.
QJsonObject contactCard(const UserRecord &u)
{
    // The key spellings are part of the card the client receives with SEND_MSG, so changing a key
    // changes what the client is given.
    QJsonObject o;
    o.insert(QStringLiteral("uname"), u.displayName);
    o.insert(QStringLiteral("userPrivName"), u.privName);
    o.insert(QStringLiteral("sex"), u.sex);
    o.insert(QStringLiteral("mobilNo"), u.mobile);
    o.insert(QStringLiteral("avatar"), cardAvatar(u));
    o.insert(QStringLiteral("myStatus"), u.signature);
    return o;
}

// The card of the search page.
QJsonObject searchCard(const UserRecord &u)
{
    // The keys are lower-case and differ from contactCard's; this card has no avatar or signature,
    // only the four fields the search page sends.
    QJsonObject o;
    o.insert(QStringLiteral("username"), u.displayName);
    o.insert(QStringLiteral("userprivname"), u.privName);
    o.insert(QStringLiteral("sex"), u.sex);
    o.insert(QStringLiteral("mobilNo"), u.mobile);
    return o;
}

// Builds one person entry. The fragment and data-uid both carry the uid, because the first
// placeholder appears twice and arg() fills both. data-card holds the card as compact JSON,
// escaped for the attribute, so the page script can parse it back. When self is set, a marker span
// follows the name. Every text taken from the record is escaped; the output of faceMarkup is
// inserted as it is.
QString personItem(const UserRecord &u, const QJsonObject &card, bool self)
{
    const QString post = postText(u);
    return QStringLiteral("      <li><a class=\"person\" href=\"#u%1\" data-uid=\"%1\" data-card=\"%2\">%3"
                          "<span class=\"who\"><span class=\"name\">%4%5</span><span class=\"post\">%6</span></span>"
                          "<span class=\"sign\">%7</span></a></li>\n")
        .arg(htmlEscape(u.uid), htmlEscape(compactJson(card)), faceMarkup(u), htmlEscape(u.displayName),
             self ? QStringLiteral("<span class=\"me\">(我)</span>") : QString(), htmlEscape(post),
             htmlEscape(signatureWords(u.signature)));
}

// Builds a collapsible department. When open is set, the details element gets the open attribute
// and starts expanded. The title is escaped, but items is already markup and goes in unescaped.
QString groupMarkup(const QString &title, const QString &items, int count, bool open)
{
    return QStringLiteral("  <details class=\"dept\"%1>\n    <summary><span class=\"dept-name\">%2</span>"
                          "<span class=\"count\">%3</span></summary>\n    <ul class=\"people\">\n%4    </ul>\n"
                          "  </details>\n")
        .arg(open ? QStringLiteral(" open") : QString(), htmlEscape(title), QString::number(count), items);
}

// Turns seconds since the epoch into local time text; the message rows pass MessageRecord::stime
// to it.
QString timeText(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Accepts only 1 to 18 ASCII digits. Eighteen digits always fit in a qint64, so toLongLong cannot
// overflow. Empty text, a sign or any spaces are rejected.
bool isDigits(const QString &text)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

} // namespace

// A room query (msgType "1") passes when one of the user's rooms has the queried room address.
// Every other type counts as one-to-one and passes only when the user is one of the two uids.
bool PortalServer::takesPart(const UserRecord &user, const MessageQuery &query)
{
    if (query.msgType == QLatin1String("1")) {
        const auto rooms = m_db.roomsOf(user.uid);
        return std::any_of(rooms.begin(), rooms.end(),
                           [&query](const RoomRecord &r) { return r.roomOf == query.roomOf; });
    }
    return user.uid == query.uidA || user.uid == query.uidB;
}

// Fills q for one page and reads it. A valid "before" becomes beforeId; anything else gives 0,
// which means the newest page. It asks for one record more than historyPageSize. If that extra
// record arrives, it proves that older messages exist; it is dropped, and the link's before is the
// id of the oldest record kept. Example: page size 20, 21 rows come back, the 21st is popped, and
// the link uses page[19].id.
std::vector<MessageRecord> PortalServer::messagePage(const Request &req, MessageQuery &q, const QString &linkPrefix,
                                                    QString *earlier)
{
    const QString before = param(req, "before").trimmed();
    q.beforeId = isDigits(before) ? before.toLongLong() : 0;
    q.limit = m_config.historyPageSize + 1;
    std::vector<MessageRecord> page = m_db.messages(q);
    // Cleared first, so a caller's string never keeps an old link when there is no older page.
    earlier->clear();
    if (int(page.size()) > m_config.historyPageSize) {
        page.pop_back();
        const QString link = linkPrefix + QStringLiteral("&before=") + QString::number(page.back().id);
        *earlier = QStringLiteral("<a class=\"earlier\" href=\"%1\">查看更早的消息</a>").arg(htmlEscape(link));
    }
    return page;
}

// Oldest at the top; pictures and files are links to /xs that the page's
// script turns into "SEND_IMG_URL" and "SEND_MESSAGE_URL" inside the client.
QString PortalServer::messageRows(const std::vector<MessageRecord> &newestFirst, const UserRecord &viewer)
{
    // An empty history gives only the hint, with no message markup.
    if (newestFirst.empty())
        return hint(QStringLiteral("暂无消息记录"));
    QString html;
    // Walking the page in reverse turns the newest-first page into oldest-first rows.
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
        const MessageRecord &m = *it;
        QString body;
        if (m.file) {
            const QString href = QStringLiteral("/xs?") + fileUrl(*m.file);
            const QString name = m.file->name;
            // Only a file marked as a picture and sent as type img is shown inline. Any other
            // file, including a picture sent as a plain file, becomes a file link.
            if (m.file->picture && m.type == QLatin1String("img")) {
                QJsonObject data;
                data.insert(QStringLiteral("file_url"), fileUrl(*m.file));
                data.insert(QStringLiteral("file_width"), m.file->width);
                data.insert(QStringLiteral("file_height"), m.file->height);
                data.insert(QStringLiteral("file_name"), name);
                // The scale fits the picture inside 180 by 180 and never enlarges it; max(1, …)
                // avoids dividing by zero. Example: 720×360 gives min(1, 0.25, 0.5) = 0.25, so it
                // shows at 180×90. The max(1, …) in the size arguments keeps a very thin picture
                // at least 1 pixel wide or high.
                const double scale = std::min({1.0, 180.0 / std::max(1, m.file->width),
                                               180.0 / std::max(1, m.file->height)});
                body = QStringLiteral("<div class=\"body\"><a class=\"pic\" href=\"%1\" data-img=\"%2\" data-name=\"%3\">"
                                      "<img src=\"%1\" alt=\"%3\" width=\"%4\" height=\"%5\"></a></div>")
                           .arg(htmlEscape(href), htmlEscape(compactJson(data)), htmlEscape(name),
                                QString::number(std::max(1, int(m.file->width * scale))),
                                QString::number(std::max(1, int(m.file->height * scale))));
            } else {
                // A voice clip is labelled with its voiceTime instead of the file name, and it
                // gets a different icon letter.
                const bool voice = m.type == QLatin1String("voice");
                QJsonObject data;
                data.insert(QStringLiteral("file_url"), fileUrl(*m.file));
                data.insert(QStringLiteral("file_name"), name);
                // The size text comes from fileObject, so it matches the text the IM endpoints
                // report.
                data.insert(QStringLiteral("file_size"), fileObject(m).value(QStringLiteral("file_size")));
                const QString label = voice ? QStringLiteral("语音 %1").arg(m.voiceTime) : name;
                body = QStringLiteral("<div class=\"body\"><a class=\"file\" href=\"%1\" data-file=\"%2\" data-name=\"%3\">"
                                      "<span class=\"file-icon\">%4</span><span class=\"file-name\">%5</span>"
                                      "<span class=\"file-size\">%6</span></a></div>")
                           .arg(htmlEscape(href), htmlEscape(compactJson(data)), htmlEscape(name),
                                voice ? QStringLiteral("音") : QStringLiteral("文"), htmlEscape(label),
                                htmlEscape(fileObject(m).value(QStringLiteral("file_size")).toString()));
            }
        } else {
            // A shaking message is shown with a fixed marker instead of its content; any other
            // type shows its content as escaped text.
            const QString text = m.type == QLatin1String("shaking") ? QStringLiteral("[抖屏]") : m.content;
            body = QStringLiteral("<div class=\"body text\">%1</div>").arg(htmlEscape(text));
        }
        // The viewer's uid decides between the mine and theirs classes. When no sender name was
        // stored, the sender's uid is shown.
        const bool mine = m.fromUid == viewer.uid;
        html += QStringLiteral("<div class=\"msg %1\"><div class=\"meta\"><span class=\"name\">%2</span>"
                               "<time>%3</time></div>%4</div>\n")
                    .arg(mine ? QStringLiteral("mine") : QStringLiteral("theirs"),
                         htmlEscape(m.fromName.isEmpty() ? m.fromUid : m.fromName), htmlEscape(timeText(m.stime)),
                         body);
    }
    return html;
}

// GET /tovrin/zz?<session id>: the organisation's departments and users.
// GET /tovrin/getFriendList?<session id>: the user's friends.
// Clicking a person sends zuv_sms(uid, card, "SEND_MSG").
void PortalServer::contactPage(const Request &req, Response &res, bool friends)
{
    QString sessionId;
    const auto user = pageUser(req, res, &sessionId);
    // Without a page user, nothing more is written here.
    if (!user)
        return;
    const auto org = m_db.organisation(user->orgOid);
    QString groups;
    QString footer;
    if (friends) {
        const auto list = m_db.friendsOf(user->id);
        QString items;
        for (const UserRecord &u : list)
            items += personItem(u, contactCard(u), false);
        // An empty friend list shows a hint instead of a group. The add-friends footer is still
        // set.
        groups = list.empty() ? hint(QStringLiteral("还没有好友，点击下方“添加好友”。"))
                              : groupMarkup(QStringLiteral("我的好友"), items, int(list.size()), true);
        // The link carries both an href and a data attribute with the same path, so the page
        // script can handle the link itself.
        footer = QStringLiteral("<footer class=\"panel-foot\"><a href=\"/tovrin/addFriends\" "
                                "data-add-friends=\"/tovrin/addFriends\">添加好友</a></footer>");
    } else {
        // Users of the viewer's organisation are grouped by deptId. The map is ordered, so the
        // leftovers below come out in ascending department id order.
        std::map<qint64, std::vector<UserRecord>> byDept;
        for (const UserRecord &u : m_db.users()) {
            if (u.orgOid == user->orgOid)
                byDept[u.deptId].push_back(u);
        }
        // Only the first department that actually has users starts open. A department with no
        // users is skipped and does not use up the open slot.
        bool first = true;
        for (const Department &d : m_db.departments(user->orgOid)) {
            const auto found = byDept.find(d.id);
            if (found == byDept.end())
                continue;
            QString items;
            for (const UserRecord &u : found->second)
                items += personItem(u, contactCard(u), u.uid == user->uid);
            groups += groupMarkup(d.name, items, int(found->second.size()), first);
            first = false;
            // Each matched department is erased, so afterwards byDept holds only users whose
            // deptId matches no listed department.
            byDept.erase(found);
        }
        // Users whose department is unknown.
        std::vector<UserRecord> rest;
        // The leftovers are merged into one extra group. It starts open only if no department
        // group was written before it.
        for (const auto &entry : byDept)
            rest.insert(rest.end(), entry.second.begin(), entry.second.end());
        if (!rest.empty()) {
            QString items;
            for (const UserRecord &u : rest)
                items += personItem(u, contactCard(u), u.uid == user->uid);
            groups += groupMarkup(QStringLiteral("其他"), items, int(rest.size()), first);
        }
    }
    PortalPages::Values v;
    v.insert(QStringLiteral("pageTitle"), friends ? QStringLiteral("我的好友") : QStringLiteral("组织架构"));
    // With no organisation record, the subtitle is empty.
    v.insert(QStringLiteral("subtitle"), org ? org->name : QString());
    v.insert(QStringLiteral("groups"), groups);
    v.insert(QStringLiteral("footer"), footer);
    v.insert(QStringLiteral("bridge"), bridgeScript());
    // The session cookie is set before the page is sent, as on every page here.
    setSessionCookie(res, sessionId);
    sendHtml(res, PortalPages::render(QStringLiteral("contacts.html"), v));
}

namespace {

// Each candidate gets its own small form. The form posts the session id as a hidden JSESSIONID1
// field, together with the uid, to the handler below. An empty list gives a single item holding
// the hint.
QString candidatesMarkup(const std::vector<UserRecord> &candidates, const QString &sessionId)
{
    if (candidates.empty())
        return QStringLiteral("      <li>") + hint(QStringLiteral("本单位的同事都已是您的好友。")) + QStringLiteral("</li>\n");
    QString html;
    for (const UserRecord &u : candidates) {
        const QString post = postText(u);
        html += QStringLiteral("      <li><div class=\"person\">%1<span class=\"who\"><span class=\"name\">%2</span>"
                               "<span class=\"post\">%3</span></span>"
                               "<form method=\"post\" action=\"/tovrin/addFriends\">"
                               "<input type=\"hidden\" name=\"JSESSIONID1\" value=\"%4\">"
                               "<input type=\"hidden\" name=\"uid\" value=\"%5\">"
                               "<button type=\"submit\">加为好友</button></form></div></li>\n")
                    .arg(faceMarkup(u), htmlEscape(u.displayName), htmlEscape(post), htmlEscape(sessionId),
                         htmlEscape(u.uid));
    }
    return html;
}

} // namespace

// GET /tovrin/addFriends?&JSESSIONID1=<session>: opened in the system
// browser from the friends page; lists colleagues who are not friends yet.
void PortalServer::addFriendsPage(const Request &req, Response &res)
{
    QString sessionId;
    const auto user = pageUser(req, res, &sessionId);
    if (!user)
        return;
    PortalPages::Values v = userValues(*user);
    // Candidates are limited to the viewer's organisation.
    v.insert(QStringLiteral("candidates"), candidatesMarkup(m_db.friendCandidates(user->id, user->orgOid), sessionId));
    setSessionCookie(res, sessionId);
    sendHtml(res, PortalPages::render(QStringLiteral("addfriends.html"), v));
}

// POST /tovrin/addFriends (form: JSESSIONID1, uid). The session is taken from
// the form only, so that another site cannot add friends through the cookie.
void PortalServer::addFriend(const Request &req, Response &res, const ContentReader &reader)
{
    // The form body is read with a limit of 4096 bytes.
    const httplib::Params form = readForm(req, reader, 4096);
    QString sessionId;
    const auto user = formUser(form, res, &sessionId);
    if (!user)
        return;
    const auto other = m_db.userByUid(formValue(form, "uid").trimmed());
    // added is false both for an unknown uid and for a failed addFriend. The && only calls
    // addFriend when other exists, so the success notice dereferences other only in that case.
    const bool added = other && m_db.addFriend(user->id, other->id);
    PortalPages::Values v = userValues(*user);
    v.insert(QStringLiteral("notice"),
             added ? QStringLiteral("<p class=\"notice-ok\">已将 %1 加为好友。</p>").arg(htmlEscape(other->displayName))
                   : QStringLiteral("<p class=\"notice-bad\">添加好友失败。</p>"));
    // The candidate list is read after the write, so it reflects the attempted addition.
    v.insert(QStringLiteral("candidates"), candidatesMarkup(m_db.friendCandidates(user->id, user->orgOid), sessionId));
    setSessionCookie(res, sessionId);
    sendHtml(res, PortalPages::render(QStringLiteral("addfriends.html"), v));
}

// GET /tovrin/searchBox?search=<text> (a single blank when the field is
// empty): colleagues and friends, and the portal's applications. A person
// sends zuv_sms(uid, {username, userprivname, sex, mobilNo}, "SEND_MSG"),
// an application zuv_sms(path, title, "web_url").
void PortalServer::searchPage(const Request &req, Response &res)
{
    QString sessionId;
    const auto user = pageUser(req, res, &sessionId);
    if (!user)
        return;
    // Trimming turns the single blank sent for an empty field into empty text. Input is capped at
    // 50 characters.
    const QString text = param(req, "search").trimmed().left(50);
    QString results;
    if (text.isEmpty()) {
        results = hint(QStringLiteral("输入姓名、职务、部门或应用名称进行搜索"));
    } else {
        QString people;
        // At most 30 people are returned; the viewer, if found, is marked as self.
        for (const UserRecord &u : m_db.searchUsers(text, user->id, user->orgOid, 30))
            people += personItem(u, searchCard(u), u.uid == user->uid);
        QString apps;
        // An application matches when its title or its path contains the text, ignoring case. The
        // href adds ?lang=zh_CN, while data-app keeps the bare path for the bridge call.
        for (const PortalApp &app : kPortalApps) {
            const QString title = QString::fromUtf8(app.title);
            const QString path = QString::fromUtf8(app.path);
            if (!title.contains(text, Qt::CaseInsensitive) && !path.contains(text, Qt::CaseInsensitive))
                continue;
            apps += QStringLiteral("      <li><a class=\"person app-hit\" href=\"%1\" data-app=\"%2\" data-title=\"%3\">"
                                   "<span class=\"face\" style=\"background:%4\">%5</span>"
                                   "<span class=\"who\"><span class=\"name\">%3</span></span></a></li>\n")
                        .arg(htmlEscape(path + QStringLiteral("?lang=zh_CN")), htmlEscape(path), htmlEscape(title),
                             htmlEscape(QString::fromUtf8(app.colour)), htmlEscape(QString::fromUtf8(app.glyph)));
        }
        // Each section heading is written only when that section has hits. Contacts come before
        // applications.
        if (!people.isEmpty())
            results += QStringLiteral("<h2 class=\"section-title\">联系人</h2>\n<ul class=\"people\">\n")
                + people + QStringLiteral("</ul>\n");
        if (!apps.isEmpty())
            results += QStringLiteral("<h2 class=\"section-title\">应用</h2>\n<ul class=\"people\">\n")
                + apps + QStringLiteral("</ul>\n");
        // The empty-results hint is used only when both sections are empty.
        if (results.isEmpty())
            results = hint(QStringLiteral("没有找到与“%1”相关的联系人或应用").arg(text));
    }
    PortalPages::Values v;
    v.insert(QStringLiteral("results"), results);
    v.insert(QStringLiteral("bridge"), bridgeScript());
    setSessionCookie(res, sessionId);
    sendHtml(res, PortalPages::render(QStringLiteral("search.html"), v));
}

// GET /tovrin/chatRecord?of_from=<address>&of_to=<address>&last_time=<ms>
// GET /tovrin/groupChatLog?of_to=<room address>&last_time=<s>&msg_type=1
// The stored messages of one conversation, newest at the bottom, with a link
// to older pages ("before"). Only the two parties, or the room's members,
// may read it.
void PortalServer::chatRecordPage(const Request &req, Response &res)
{
    QString sessionId;
    const auto user = pageUser(req, res, &sessionId);
    if (!user)
        return;
    const QString ofFrom = param(req, "of_from").trimmed();
    const QString ofTo = param(req, "of_to").trimmed();
    MessageQuery q;
    // Room mode is chosen in three cases: msg_type is 1, the request came on the groupChatLog
    // path, or of_to is present but uidFromAddress finds no uid in it.
    q.msgType = param(req, "msg_type") == QLatin1String("1") || req.path == "/tovrin/groupChatLog"
            || (!ofTo.isEmpty() && uidFromAddress(ofTo).isEmpty())
        ? QStringLiteral("1") : QStringLiteral("0");
    QString heading;
    if (q.msgType == QLatin1String("1")) {
        q.roomOf = ofTo;
        const auto room = m_db.room(ofTo);
        // With no stored room, the heading falls back to the node part of the address.
        heading = (room ? room->name : addressNode(ofTo)) + QStringLiteral(" · 消息记录");
    } else {
        q.uidA = uidFromAddress(ofFrom);
        q.uidB = uidFromAddress(ofTo);
        // The peer is whichever of the two uids is not the viewer. If the viewer is neither, uidA
        // is shown, and takesPart below refuses the request.
        const QString peerUid = q.uidA == user->uid ? q.uidB : q.uidA;
        const auto peer = m_db.userByUid(peerUid);
        heading = QStringLiteral("与%1的消息记录").arg(peer ? peer->displayName : peerUid);
    }
    // A room needs of_to. A one-to-one conversation needs both uids.
    if (q.roomOf.isEmpty() && (q.uidA.isEmpty() || q.uidB.isEmpty())) {
        sendMessagePage(res, QStringLiteral("参数错误"), QStringLiteral("缺少会话地址。"));
        return;
    }
    // Membership is checked after the parameters, so a request with a missing address gets the
    // parameter error first.
    if (!takesPart(*user, q)) {
        sendMessagePage(res, QStringLiteral("无权查看"), QStringLiteral("只能查看自己参与的会话。"));
        return;
    }
    QString earlier;
    // The link prefix repeats the original parameters with the resolved msg_type, so the earlier
    // link stays in the same mode.
    const std::vector<MessageRecord> page = messagePage(
        req, q,
        QString::fromStdString(req.path) + QStringLiteral("?of_from=") + queryValue(ofFrom) + QStringLiteral("&of_to=")
            + queryValue(ofTo) + QStringLiteral("&msg_type=") + q.msgType + QStringLiteral("&last_time=")
            + queryValue(param(req, "last_time")),
        &earlier);
    // The total covers the whole conversation. It counts a copy of q with beforeId reset, so the
    // subtitle stays the same while paging back.
    const int total = m_db.countMessages([&q] { MessageQuery all = q; all.beforeId = 0; return all; }());
    PortalPages::Values v;
    v.insert(QStringLiteral("heading"), heading);
    v.insert(QStringLiteral("subtitle"), QStringLiteral("共 %1 条").arg(total));
    v.insert(QStringLiteral("earlier"), earlier);
    v.insert(QStringLiteral("rows"), messageRows(page, *user));
    v.insert(QStringLiteral("bridge"), bridgeScript());
    // scrollToEndJson is true only for the newest page, when no valid before was given.
    v.insert(QStringLiteral("scrollToEndJson"), PortalPages::jsonForScript(q.beforeId == 0));
    setSessionCookie(res, sessionId);
    sendHtml(res, PortalPages::render(QStringLiteral("record.html"), v));
}

// GET /tovrin/webChatRecord?&JSESSIONID1=<session>[&with=<uid or room>][&before=<id>]:
// every conversation of the user at the left, the chosen one at the right.
void PortalServer::allRecordsPage(const Request &req, Response &res)
{
    QString sessionId;
    const auto user = pageUser(req, res, &sessionId);
    if (!user)
        return;

    // key is the peer uid or the room address. order is the time used for sorting, and id breaks
    // ties. face is the record that faceMarkup draws.
    struct Conversation {
        QString key;
        QString name;
        bool room = false;
        qint64 order = 0;
        qint64 id = 0;
        UserRecord face;
    };
    std::vector<Conversation> conversations;
    for (const MessageRecord &m : m_db.latestConversations(user->uid)) {
        Conversation c;
        // The peer is the other side of the newest message, whichever direction it went.
        c.key = m.fromUid == user->uid ? m.toUid : m.fromUid;
        c.name = m.fromUid == user->uid ? m.toName : m.fromName;
        c.order = m.receivedAt;
        c.id = m.id;
        // A peer that no longer exists keeps a default face record.
        if (const auto peer = m_db.userByUid(c.key))
            c.face = *peer;
        conversations.push_back(c);
    }
    for (const RoomRecord &r : m_db.roomsOf(user->uid)) {
        Conversation c;
        c.key = r.roomOf;
        c.name = r.name;
        c.room = true;
        // A room with no readable last message is sorted by its creation time, with id 0.
        c.order = r.createdAt;
        if (r.lastMessageId > 0) {
            if (const auto last = m_db.message(r.lastMessageId)) {
                c.order = last->receivedAt;
                c.id = last->id;
            }
        }
        // The room's face carries the room address as its uid and the room name as its display
        // name, for faceMarkup.
        c.face.uid = r.roomOf;
        c.face.displayName = r.name;
        conversations.push_back(c);
    }
    // Sorted newest first by order, then by higher id. stable_sort keeps one-to-one entries ahead
    // of rooms when both values tie.
    std::stable_sort(conversations.begin(), conversations.end(), [](const Conversation &a, const Conversation &b) {
        return a.order != b.order ? a.order > b.order : a.id > b.id;
    });

    QString chosen = param(req, "with").trimmed();
    // With no "with" parameter, the newest conversation is opened.
    if (chosen.isEmpty() && !conversations.empty())
        chosen = conversations.front().key;
    // Every link repeats the session id in the query, the same way this page is opened.
    const QString base = QStringLiteral("/tovrin/webChatRecord?JSESSIONID1=") + queryValue(sessionId);

    QString list;
    for (const Conversation &c : conversations) {
        list += QStringLiteral("    <a class=\"person%1\" href=\"%2\">%3<span class=\"who\"><span class=\"name\">%4</span>"
                               "<span class=\"post\">%5</span></span></a>\n")
                    .arg(c.key == chosen ? QStringLiteral(" current") : QString(),
                         htmlEscape(base + QStringLiteral("&with=") + queryValue(c.key)), faceMarkup(c.face),
                         htmlEscape(c.name), c.room ? QStringLiteral("群聊") : QStringLiteral("单聊"));
    }
    if (conversations.empty())
        list = hint(QStringLiteral("暂无会话"));

    PortalPages::Values v = userValues(*user);
    QString heading = QStringLiteral("消息记录");
    QString rows = hint(QStringLiteral("请选择左侧的会话"));
    QString earlier;
    if (!chosen.isEmpty()) {
        MessageQuery q;
        // A key containing '@' is treated as a room address. Any other key is a peer uid, paired
        // with the viewer.
        if (chosen.contains(QLatin1Char('@'))) {
            q.msgType = QStringLiteral("1");
            q.roomOf = chosen;
        } else {
            q.msgType = QStringLiteral("0");
            q.uidA = user->uid;
            q.uidB = chosen;
        }
        // takesPart is checked even for a key taken from the query. A key the viewer is not part
        // of keeps the default heading and the prompt hint.
        if (takesPart(*user, q)) {
            const auto found = std::find_if(conversations.begin(), conversations.end(),
                                            [&chosen](const Conversation &c) { return c.key == chosen; });
            heading = found != conversations.end() ? found->name : chosen;
            // The earlier link keeps the chosen conversation, so paging back stays on it.
            rows = messageRows(messagePage(req, q, base + QStringLiteral("&with=") + queryValue(chosen), &earlier), *user);
        }
    }
    v.insert(QStringLiteral("heading"), heading);
    v.insert(QStringLiteral("conversations"), list);
    v.insert(QStringLiteral("earlier"), earlier);
    v.insert(QStringLiteral("rows"), rows);
    v.insert(QStringLiteral("bridge"), bridgeScript());
    setSessionCookie(res, sessionId);
    sendHtml(res, PortalPages::render(QStringLiteral("history.html"), v));
}
