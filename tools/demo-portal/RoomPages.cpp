// Pages of rooms: the member list and the add-members page of the group
// window, the room administration page, and the forms they post. A posted
// change is applied on the portal first; the answer page then hands the
// client its command over the bridge (in a plain browser it is only a page).

#include "PortalServer.h"

#include "PageParts.h"
#include "PortalHttp.h"
#include "PortalPages.h"

#include <QJsonObject>

#include <algorithm>

using httplib::ContentReader;
using httplib::Request;
using httplib::Response;
using namespace PortalHttp;
using namespace PageParts;
using PortalPages::htmlEscape;

namespace {

constexpr size_t kMaxRoomForm = 64 * 1024;
constexpr int kMaxRoomNameLength = 100;

bool isPrintable(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() != 0x7f; });
}

// The card the member list sends with "SHOW_USER_INFO".
QJsonObject memberCard(const UserRecord &u)
{
    QJsonObject priv;
    priv.insert(QStringLiteral("uid"), u.uid);
    QJsonObject dep;
    dep.insert(QStringLiteral("telNo"), u.mobile);
    QJsonObject o;
    o.insert(QStringLiteral("userName"), u.displayName);
    o.insert(QStringLiteral("modulePriv"), priv);
    o.insert(QStringLiteral("userPrivName"), u.privName);
    o.insert(QStringLiteral("sex"), u.sex);
    o.insert(QStringLiteral("avatar"), cardAvatar(u));
    o.insert(QStringLiteral("deptName"), u.deptName);
    o.insert(QStringLiteral("dep"), dep);
    return o;
}

bool contains(const std::vector<QString> &list, const QString &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Check boxes named field for the people of the groups that are not in
// excluded; "" when nobody is left. With detailLinks every person also has a
// link 资料 that opens the details page in a child window of the client.
QString pickerMarkup(const std::vector<PeopleGroup> &groups, const QString &field,
                     const std::vector<QString> &excluded, bool detailLinks = false)
{
    QString html;
    for (const PeopleGroup &g : groups) {
        QString items;
        int count = 0;
        for (const UserRecord &u : g.people) {
            if (contains(excluded, u.uid))
                continue;
            ++count;
            items += QStringLiteral("        <li%6><label class=\"person pick\"><input type=\"checkbox\" name=\"%1\" "
                                    "value=\"%2\">%3<span class=\"who\"><span class=\"name\">%4</span>"
                                    "<span class=\"post\">%5</span></span></label>%7</li>\n")
                         .arg(htmlEscape(field), htmlEscape(u.uid), faceMarkup(u), htmlEscape(u.displayName),
                              htmlEscape(postText(u)),
                              detailLinks ? QStringLiteral(" class=\"with-info\"") : QString(),
                              detailLinks ? childLink(detailsPath(u.uid), u.displayName, QStringLiteral("资料"),
                                                      QStringLiteral("info"))
                                          : QString());
        }
        if (count == 0)
            continue;
        html += QStringLiteral("    <details class=\"dept\" open>\n      <summary><span class=\"dept-name\">%1</span>"
                               "<span class=\"count\">%2</span></summary>\n      <ul class=\"people wide\">\n%3"
                               "      </ul>\n    </details>\n")
                    .arg(htmlEscape(g.title), QString::number(count), items);
    }
    return html;
}

// The users of the room's member list that are users of the portal, in the
// order they joined.
std::vector<UserRecord> memberUsers(PortalDb &db, const QString &roomOf)
{
    std::vector<UserRecord> out;
    for (const QString &uid : db.roomMembers(roomOf)) {
        if (auto u = db.userByUid(uid))
            out.push_back(*u);
    }
    return out;
}

// "id1,id2," as the client reads member lists: every id followed by a comma.
QString idList(const std::vector<QString> &uids)
{
    QString text;
    for (const QString &uid : uids)
        text += uid + QLatin1Char(',');
    return text;
}

// "名1,名2": the names of the users, comma-separated.
QString nameList(PortalDb &db, const std::vector<QString> &uids)
{
    QStringList names;
    for (const QString &uid : uids) {
        const auto u = db.userByUid(uid);
        names << (u ? u->displayName : uid);
    }
    return names.join(QLatin1Char(','));
}

QString roomNameFrom(const QString &text)
{
    return text.trimmed().left(kMaxRoomNameLength);
}

QString hiddenSession(const QString &sessionId)
{
    return QStringLiteral("<input type=\"hidden\" name=\"JSESSIONID1\" value=\"%1\">").arg(htmlEscape(sessionId));
}

} // namespace

// A registered room and its member user; otherwise the notice has been sent.
std::optional<RoomRecord> PortalServer::memberRoom(Response &res, const QString &roomOf, const UserRecord &user)
{
    const auto room = roomOf.isEmpty() ? std::nullopt : m_db.room(roomOf);
    if (!room) {
        sendMessagePage(res, QStringLiteral("群组不存在"), QStringLiteral("该群组不存在或尚未登记。"));
        return std::nullopt;
    }
    if (!m_db.isRoomMember(room->roomOf, user.uid)) {
        sendMessagePage(res, QStringLiteral("无权查看"), QStringLiteral("只有群成员可以查看和管理该群组。"));
        return std::nullopt;
    }
    return room;
}

void PortalServer::sendRoomAnswer(Response &res, const UserRecord &user, const QString &sessionId,
                                  const QString &heading, const QString &text, const QString &back,
                                  const QString &command, const QJsonObject &payload)
{
    PortalPages::Values v = userValues(user);
    v.insert(QStringLiteral("heading"), heading);
    v.insert(QStringLiteral("text"), text);
    v.insert(QStringLiteral("back"), back);
    v.insert(QStringLiteral("bridge"), bridgeScript());
    v.insert(QStringLiteral("commandJson"), PortalPages::jsonForScript(command));
    v.insert(QStringLiteral("payloadJson"), PortalPages::jsonForScript(payload));
    setSessionCookie(res, sessionId);
    sendHtml(res, PortalPages::render(QStringLiteral("roomanswer.html"), v));
}

// GET /tovrin/groupChat?roomOf=<room address>: the member list of the group
// window's right panel, members only. Pointing at or clicking a member sends
// zuv_sms(<member card>, "", "SHOW_USER_INFO").
void PortalServer::roomMembersPage(const Request &req, Response &res)
{
    QString sessionId;
    const auto user = pageUser(req, res, &sessionId);
    if (!user)
        return;
    const auto room = memberRoom(res, param(req, "roomOf").trimmed(), *user);
    if (!room)
        return;
    const std::vector<UserRecord> members = memberUsers(m_db, room->roomOf);
    QString items;
    for (const UserRecord &u : members) {
        QString marks;
        if (u.uid == room->creatorUid)
            marks += QStringLiteral("<span class=\"owner\">群主</span>");
        if (u.uid == user->uid)
            marks += QStringLiteral("<span class=\"me\">(我)</span>");
        items += QStringLiteral("    <li><a class=\"person\" href=\"#m%1\" data-uid=\"%1\" data-card=\"%2\">%3"
                                "<span class=\"who\"><span class=\"name\">%4%5</span><span class=\"post\">%6</span>"
                                "</span></a></li>\n")
                     .arg(htmlEscape(u.uid), htmlEscape(compactJson(memberCard(u))), faceMarkup(u),
                          htmlEscape(u.displayName), marks, htmlEscape(postText(u)));
    }
    PortalPages::Values v;
    v.insert(QStringLiteral("roomName"), room->name);
    v.insert(QStringLiteral("count"), QStringLiteral("%1 人").arg(members.size()));
    v.insert(QStringLiteral("members"), items);
    v.insert(QStringLiteral("bridge"), bridgeScript());
    setSessionCookie(res, sessionId);
    sendHtml(res, PortalPages::render(QStringLiteral("groupchat.html"), v));
}

// GET /tovrin/newGroupChat?uid=<ids>&quid=<room address>: the colleagues who
// are not members yet, to be added. The portal's member list decides who is
// a member; uid (what the window knows) is not needed.
void PortalServer::addMembersPage(const Request &req, Response &res)
{
    QString sessionId;
    const auto user = pageUser(req, res, &sessionId);
    if (!user)
        return;
    const auto room = memberRoom(res, param(req, "quid").trimmed(), *user);
    if (!room)
        return;
    QString picker = pickerMarkup(colleagueGroups(m_db, *user), QStringLiteral("uid"), m_db.roomMembers(room->roomOf),
                                  true);
    const bool nobody = picker.isEmpty();
    if (nobody)
        picker = hint(QStringLiteral("同事们都已在群中。"));
    PortalPages::Values v = userValues(*user);
    v.insert(QStringLiteral("roomName"), room->name);
    v.insert(QStringLiteral("roomOf"), room->roomOf);
    v.insert(QStringLiteral("session"), hiddenSession(sessionId));
    v.insert(QStringLiteral("picker"), picker);
    v.insert(QStringLiteral("disabled"), nobody ? QStringLiteral(" disabled") : QString());
    v.insert(QStringLiteral("bridge"), bridgeScript());
    setSessionCookie(res, sessionId);
    sendHtml(res, PortalPages::render(QStringLiteral("newgroupchat.html"), v));
}

// POST /tovrin/newGroupChat (form: JSESSIONID1, quid, uid...): adds the chosen
// colleagues to the room, then the answer page sends
// zuv_sms({quid, newuid: "id1,id2,", newname: "名1,名2"}, "", "ADD_GROUPUSER_LIST").
// The session is taken from the form only, so that another site cannot add
// members through the cookie.
void PortalServer::addMembers(const Request &req, Response &res, const ContentReader &reader)
{
    const httplib::Params form = readForm(req, reader, kMaxRoomForm);
    QString sessionId;
    const auto user = formUser(form, res, &sessionId);
    if (!user)
        return;
    const auto room = memberRoom(res, formValue(form, "quid").trimmed(), *user);
    if (!room)
        return;
    const QString back = QStringLiteral("/tovrin/newGroupChat?quid=") + queryValue(room->roomOf);
    RoomEdit edit;
    edit.add = formValues(form, "uid");
    RoomEditResult done;
    if (m_db.editRoom(room->roomOf, user->uid, edit, &done) != RoomWrite::Updated) {
        sendMessagePage(res, QStringLiteral("添加失败"), QStringLiteral("服务器内部错误"));
        return;
    }
    if (done.added.empty()) {
        sendRoomAnswer(res, *user, sessionId, QStringLiteral("没有添加成员"),
                       QStringLiteral("请选择尚未在群中的同事。"), back, QString(), QJsonObject());
        return;
    }
    QJsonObject payload;
    payload.insert(QStringLiteral("quid"), room->roomOf);
    payload.insert(QStringLiteral("newuid"), idList(done.added));
    payload.insert(QStringLiteral("newname"), nameList(m_db, done.added));
    sendRoomAnswer(res, *user, sessionId, QStringLiteral("已添加群成员"),
                   QStringLiteral("%1 已加入“%2”。").arg(nameList(m_db, done.added), room->name), back,
                   QStringLiteral("ADD_GROUPUSER_LIST"), payload);
}

// GET /tovrin/managegroupchat[?add=1]: the user's rooms, each with its form
// (rename, add and remove members), and the form of a new room (open at once
// with add=1). Clicking a room's name sends
// zuv_sms({action: "clickRoomNameWeb", room_id, qname, rname}, "", "SEND_MSG").
void PortalServer::manageRoomsPage(const Request &req, Response &res)
{
    QString sessionId;
    const auto user = pageUser(req, res, &sessionId);
    if (!user)
        return;
    const std::vector<PeopleGroup> colleagues = colleagueGroups(m_db, *user);
    QString createPicker = pickerMarkup(colleagues, QStringLiteral("uid"), {});
    if (createPicker.isEmpty())
        createPicker = hint(QStringLiteral("没有可以邀请的同事。"));

    QString rooms;
    for (const RoomRecord &r : m_db.roomsOf(user->uid)) {
        if (!r.registered)
            continue;
        const std::vector<UserRecord> members = memberUsers(m_db, r.roomOf);
        std::vector<QString> memberUids;
        QString memberItems;
        for (const UserRecord &u : members) {
            memberUids.push_back(u.uid);
            const bool self = u.uid == user->uid;
            memberItems += QStringLiteral("          <li><label class=\"person pick\">%1%2<span class=\"who\">"
                                          "<span class=\"name\">%3%4</span><span class=\"post\">%5</span></span>"
                                          "</label></li>\n")
                               .arg(self ? QStringLiteral("<input type=\"checkbox\" disabled>")
                                         : QStringLiteral("<input type=\"checkbox\" name=\"remove\" value=\"%1\">")
                                               .arg(htmlEscape(u.uid)),
                                    faceMarkup(u), htmlEscape(u.displayName),
                                    self ? QStringLiteral("<span class=\"me\">(我)</span>") : QString(),
                                    htmlEscape(postText(u)));
        }
        QString addPicker = pickerMarkup(colleagues, QStringLiteral("add"), memberUids);
        if (addPicker.isEmpty())
            addPicker = hint(QStringLiteral("同事们都已在群中。"));
        QJsonObject data;
        data.insert(QStringLiteral("room_id"), r.roomOf);
        data.insert(QStringLiteral("qname"), r.name);
        rooms += QStringLiteral(
                     "  <li class=\"room\">\n"
                     "    <div class=\"room-head\"><a class=\"room-name\" href=\"%1\" data-room=\"%2\">%3</a>"
                     "<span class=\"count\">%4 人</span></div>\n"
                     "    <details class=\"room-edit\">\n      <summary>管理</summary>\n"
                     "      <form method=\"post\" action=\"/tovrin/managegroupchat\" class=\"room-form\">\n"
                     "        %5<input type=\"hidden\" name=\"op\" value=\"save\">"
                     "<input type=\"hidden\" name=\"room_id\" value=\"%6\">\n"
                     "        <label class=\"field\">群名称<input type=\"text\" name=\"qname\" value=\"%3\" maxlength=\"%7\"></label>\n"
                     "        <h2 class=\"section-title\">群成员（勾选后移出群聊）</h2>\n"
                     "        <ul class=\"people wide\">\n%8        </ul>\n"
                     "        <h2 class=\"section-title\">添加成员</h2>\n%9"
                     // The first button is the one Enter presses; the other
                     // adds op=remove to the form's op=save.
                     "        <div class=\"form-actions\"><button type=\"submit\" class=\"primary\">保存</button>"
                     " <button type=\"submit\" class=\"plain\" name=\"op\" value=\"remove\">只移出勾选的成员</button>"
                     "</div>\n"
                     "      </form>\n    </details>\n  </li>\n")
                     .arg(htmlEscape(QStringLiteral("/tovrin/groupChat?roomOf=") + queryValue(r.roomOf)),
                          htmlEscape(compactJson(data)), htmlEscape(r.name), QString::number(members.size()),
                          hiddenSession(sessionId), htmlEscape(r.roomOf), QString::number(kMaxRoomNameLength),
                          memberItems, addPicker);
    }
    if (rooms.isEmpty())
        rooms = QStringLiteral("  <li>") + hint(QStringLiteral("您还没有加入任何群聊。")) + QStringLiteral("</li>\n");

    PortalPages::Values v = userValues(*user);
    v.insert(QStringLiteral("newOpen"), param(req, "add") == QLatin1String("1") ? QStringLiteral(" open") : QString());
    v.insert(QStringLiteral("session"), hiddenSession(sessionId));
    v.insert(QStringLiteral("maxName"), QString::number(kMaxRoomNameLength));
    v.insert(QStringLiteral("createPicker"), createPicker);
    v.insert(QStringLiteral("rooms"), rooms);
    v.insert(QStringLiteral("bridge"), bridgeScript());
    setSessionCookie(res, sessionId);
    sendHtml(res, PortalPages::render(QStringLiteral("managegroupchat.html"), v));
}

// POST /tovrin/managegroupchat (form: JSESSIONID1, op, ...). The session is
// taken from the form only.
//   op=create, qname, uid...: nothing changes on the portal (the client
//     creates the room and registers it); the answer page sends
//     zuv_sms({qname, quid: "id1,id2,", quname: "名1,名2"}, "", "SEND_MSG").
//   op=save, room_id, qname, add..., remove...: renames the room (an empty
//     name keeps it) and adds and removes members (not oneself), then sends
//     zuv_sms({room_id, qname, quadd, quaddname, qudelete, qudeletename}, "", "SEND_MSG")
//     with what really changed.
//   op=remove (also beside op=save), room_id, remove...: only removes
//     members (not oneself; the name and the members to add are left
//     alone), then sends the same payload with "DEL_GROUPUSER_LIST" (quadd
//     and quaddname "", qname the room's name), or nothing when nobody was
//     removed.
void PortalServer::manageRooms(const Request &req, Response &res, const ContentReader &reader)
{
    const httplib::Params form = readForm(req, reader, kMaxRoomForm);
    QString sessionId;
    const auto user = formUser(form, res, &sessionId);
    if (!user)
        return;
    const QString back = QStringLiteral("/tovrin/managegroupchat");
    const QString op = formValue(form, "op");
    const QString name = roomNameFrom(formValue(form, "qname"));
    if (!isPrintable(name)) {
        sendRoomAnswer(res, *user, sessionId, QStringLiteral("群名称无效"), QStringLiteral("群名称不能含有控制字符。"),
                       back, QString(), QJsonObject());
        return;
    }

    if (op == QLatin1String("create")) {
        std::vector<QString> chosen;
        for (const QString &value : formValues(form, "uid")) {
            const QString uid = value.trimmed();
            if (uid != user->uid && !contains(chosen, uid) && m_db.userByUid(uid))
                chosen.push_back(uid);
        }
        if (chosen.empty()) {
            sendRoomAnswer(res, *user, sessionId, QStringLiteral("未创建群聊"), QStringLiteral("请至少选择一位同事。"),
                           back + QStringLiteral("?add=1"), QString(), QJsonObject());
            return;
        }
        QJsonObject payload;
        payload.insert(QStringLiteral("qname"), name);
        payload.insert(QStringLiteral("quid"), idList(chosen));
        payload.insert(QStringLiteral("quname"), nameList(m_db, chosen));
        sendRoomAnswer(res, *user, sessionId, QStringLiteral("正在创建群聊"),
                       QStringLiteral("群聊“%1”由客户端创建，成员：%2。")
                           .arg(name.isEmpty() ? nameList(m_db, chosen) : name, nameList(m_db, chosen)),
                       back, QStringLiteral("SEND_MSG"), payload);
        return;
    }
    // The administration page's button 只移出勾选的成员 posts op=remove
    // besides the form's op=save.
    const std::vector<QString> ops = formValues(form, "op");
    const bool removeOnly = contains(ops, QStringLiteral("remove"));
    if (op != QLatin1String("save") && !removeOnly) {
        sendMessagePage(res, QStringLiteral("参数错误"), QStringLiteral("未知的操作。"));
        return;
    }

    const auto room = memberRoom(res, formValue(form, "room_id").trimmed(), *user);
    if (!room)
        return;
    RoomEdit edit;
    if (!removeOnly) {
        edit.name = name;
        edit.add = formValues(form, "add");
    }
    for (const QString &uid : formValues(form, "remove")) {
        if (uid != user->uid)
            edit.remove.push_back(uid);
    }
    RoomEditResult done;
    if (m_db.editRoom(room->roomOf, user->uid, edit, &done) != RoomWrite::Updated) {
        sendMessagePage(res, QStringLiteral("保存失败"), QStringLiteral("服务器内部错误"));
        return;
    }
    if (removeOnly && done.removed.empty()) {
        sendRoomAnswer(res, *user, sessionId, QStringLiteral("没有移出成员"),
                       QStringLiteral("请勾选要移出的群成员。"), back, QString(), QJsonObject());
        return;
    }
    const QString finalName = edit.name.isEmpty() ? room->name : edit.name;
    QJsonObject payload;
    payload.insert(QStringLiteral("room_id"), room->roomOf);
    payload.insert(QStringLiteral("qname"), finalName);
    payload.insert(QStringLiteral("quadd"), idList(done.added));
    payload.insert(QStringLiteral("quaddname"), nameList(m_db, done.added));
    payload.insert(QStringLiteral("qudelete"), idList(done.removed));
    payload.insert(QStringLiteral("qudeletename"), nameList(m_db, done.removed));
    if (removeOnly) {
        // Shaped as a saved room, so that the client applies it as one.
        sendRoomAnswer(res, *user, sessionId, QStringLiteral("已移出群成员"),
                       QStringLiteral("%1 已移出“%2”。").arg(nameList(m_db, done.removed), finalName), back,
                       QStringLiteral("DEL_GROUPUSER_LIST"), payload);
        return;
    }
    sendRoomAnswer(res, *user, sessionId, QStringLiteral("已保存"),
                   QStringLiteral("群聊“%1”已保存。").arg(finalName), back, QStringLiteral("SEND_MSG"), payload);
}
