#pragma once

#include <QString>

#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;

// bytes random bytes from the system's generator, as lower-case hex: ids,
// salts and session keys.
QString randomHex(int bytes);

struct Organisation
{
    QString oid;
    QString name;
    QString title;   // shown at the top of the client's main panel
};

struct UserRecord
{
    qint64 id = 0;          // numeric portal user id ("userId")
    QString uid;            // IM user id, text ("uid")
    QString orgOid;
    QString loginName;
    QString displayName;
    QString privName;       // position title
    QString deptName;
    QString sex;            // "0" male, "1" female
    QString mobile;
    QString signature;      // words + "/" + status picture name
    QString avatar;         // file name under /img/user/, or "" / "0" for none
    QString isFriends;      // "1": contacts shown as a friends list
    qint64 deptId = 0;
};

struct Department
{
    qint64 id = 0;
    QString name;
};

// A file stored by an upload; its bytes live in the data folder under the id.
struct StoredFile
{
    QString id;             // 32 hexadecimal digits, also the name on disk
    QString name;           // the uploader's file name (a name, never a path)
    qint64 size = 0;
    bool picture = false;   // width and height are known
    int width = 0;
    int height = 0;
    QString uploaderUid;
    qint64 createdAt = 0;   // milliseconds since 1970, server clock
};

// One stored chat message, one-to-one (msgType "0") or in a room ("1").
struct MessageRecord
{
    qint64 id = 0;
    QString uuid;
    QString msgType;
    int flag = 1;           // 1 text, 3 file
    QString fromUid;
    QString toUid;          // peer's uid, or the room address
    QString ofFrom;
    QString ofTo;
    QString type;           // text, file, img, voice, ...
    QString content;
    qint64 stime = 0;       // sender's clock, seconds
    qint64 atime = 0;       // sender's clock, milliseconds (0: not given)
    qint64 receivedAt = 0;  // server clock, milliseconds
    QString voiceTime;
    QString charset;
    QString fileId;
    // Filled when read back.
    std::optional<StoredFile> file;
    QString fromName;
    QString toName;         // user's name, or the room's name
};

struct RoomRecord
{
    QString roomOf;         // room address: node + "@" + conference domain
    QString name;
    QString creatorUid;
    QString creatorOf;
    QString photo;          // path of the group picture under the portal
    qint64 stime = 0;       // creation time given by the creator, seconds
    qint64 createdAt = 0;   // server clock, milliseconds
    bool registered = true; // false: known only from messages sent to it
    qint64 lastMessageId = 0;
};

// Outcome of a change to a room's registration.
enum class RoomWrite { Created, Updated, NoRoom, NotMember, Failed };

// What a member changes in a room at once.
struct RoomEdit
{
    QString name;                  // empty: the name stays
    std::vector<QString> add;      // uids; unknown users and members already in are skipped
    std::vector<QString> remove;   // uids; those who are not members are skipped
};

// The members an edit really added and removed, in the order asked for.
struct RoomEditResult
{
    std::vector<QString> added;
    std::vector<QString> removed;
};

// Which messages to read, newest first.
struct MessageQuery
{
    QString msgType;        // "0": between uidA and uidB; "1": in roomOf
    QString uidA;
    QString uidB;
    QString roomOf;
    int limit = 20;
    int offset = 0;
    qint64 beforeId = 0;    // > 0: only messages older than this one
};

// Addresses used by the demo data.
struct SeedDomains
{
    QString xmppDomain;
    QString conferenceDomain;
};

struct NoticeCounts
{
    int email = 0;
    int todo = 0;
};

// A mail of the mail module. fromUserId is 0 for mails of the portal itself
// (the counts tick); fromName is the sender's name when it was sent.
struct MailRecord
{
    qint64 id = 0;
    qint64 toUserId = 0;
    qint64 fromUserId = 0;
    QString fromName;
    QString subject;
    QString body;
    qint64 sentAt = 0;      // server clock, milliseconds
    bool read = false;
};

// A reminder of the reminders module ("事务提醒").
struct ReminderRecord
{
    qint64 id = 0;
    qint64 userId = 0;
    QString title;
    qint64 createdAt = 0;   // server clock, milliseconds
    bool done = false;
};

enum class AuthResult { Ok, BadCredentials };

// The portal's storage: one SQLite connection shared by all request threads
// (every call takes the mutex). All statements use bound parameters.
class PortalDb
{
public:
    PortalDb();
    ~PortalDb();
    PortalDb(const PortalDb &) = delete;
    PortalDb &operator=(const PortalDb &) = delete;

    // Opens (creating when missing) the database file. A file without our
    // schema gets the schema and the demo data. Returns false with *error set.
    bool open(const QString &path, const SeedDomains &domains, QString *error);
    bool wasSeeded() const { return m_seeded; }

    std::vector<Organisation> organisations();
    std::optional<Organisation> organisation(const QString &oid);

    // Checks a login name and password; when orgOid is not empty the user must
    // belong to that organisation.
    AuthResult authenticate(const QString &loginName, const QString &password,
                            const QString &orgOid, UserRecord *user);

    // Sessions: random identifiers with a sliding expiry.
    QString createSession(qint64 userId, qint64 lifetimeSecs);
    // The user of a live session; a hit pushes the expiry lifetimeSecs ahead.
    std::optional<UserRecord> sessionUser(const QString &sessionId, qint64 lifetimeSecs);
    bool endSession(const QString &sessionId);
    // Marks sessions as expired: those of one user (by IM uid), one session,
    // or all when both are empty. Returns how many were live.
    int expireSessions(const QString &uid, const QString &sessionId);
    // Gives the user with this login name a new password; false when unknown.
    bool setPassword(const QString &loginName, const QString &password);

    std::optional<UserRecord> userByUid(const QString &uid);
    std::vector<UserRecord> users();

    NoticeCounts noticeCounts(qint64 userId);
    bool setNoticeCounts(qint64 userId, int email, int todo);

    // Mails and reminders. The counts of notice_counts are kept beside them:
    // a new mail or reminder raises them, reading the mailbox and finishing a
    // reminder lower them, and setNoticeCounts sets them without touching
    // the lists.
    // Stores the mail and raises the recipient's unread mail count; the new
    // id, or -1.
    qint64 addMail(const MailRecord &mail);
    // The user's newest mails, newest first (at most limit); every mail of
    // the user is then read and the unread count is 0. *unread: the unread
    // count before.
    std::vector<MailRecord> openMailbox(qint64 userId, int limit, int *unread = nullptr);
    // The user's reminders that are not done, newest first (at most limit).
    std::vector<ReminderRecord> pendingReminders(qint64 userId, int limit);
    // Marks a pending reminder of the user as done and lowers the reminder
    // count (not below 0); false when there was no such pending reminder.
    bool finishReminder(qint64 userId, qint64 reminderId);
    // One round of the counts tick for the users of an organisation, in one
    // transaction: each gets a reminder (and, with mail, a mail from the
    // portal), and their counts rise accordingly.
    bool tickCounts(const QString &orgOid, bool mail);

    bool setSignature(qint64 userId, const QString &signature);
    std::vector<Department> departments(const QString &orgOid);
    std::vector<UserRecord> friendsOf(qint64 userId);
    // Users of an organisation that are not yet friends of userId (nor userId).
    std::vector<UserRecord> friendCandidates(qint64 userId, const QString &orgOid);
    bool addFriend(qint64 userId, qint64 friendId);
    // Users of the organisation and friends whose name, login name, position,
    // department or mobile number contains the text.
    std::vector<UserRecord> searchUsers(const QString &text, qint64 userId,
                                        const QString &orgOid, int limit);

    // Messages and stored files.
    bool addFile(const StoredFile &file);
    bool updateFile(const QString &id, qint64 size, bool picture, int width, int height);
    std::optional<StoredFile> file(const QString &id);
    qint64 addMessage(const MessageRecord &message);   // new id, or -1
    std::vector<MessageRecord> messages(const MessageQuery &query);
    int countMessages(const MessageQuery &query);
    // The newest message of each one-to-one conversation of uid, newest first.
    std::vector<MessageRecord> latestConversations(const QString &uid);
    std::optional<MessageRecord> message(qint64 id);

    // Rooms.
    // Registers a room created by room.creatorUid, who becomes a member with
    // the listed members (uids that name no user are skipped): Created; an
    // empty name names the room by its node. An address that is already
    // registered keeps its creator and creation time; when room.creatorUid is
    // one of its members it takes the new name (unless empty) and gains the
    // listed members (Updated), otherwise nothing changes (NotMember).
    RoomWrite registerRoom(const RoomRecord &room, const std::vector<QString> &members);
    // Applies the edit of member byUid in one transaction: Updated, NoRoom or
    // NotMember (nothing changed then). *result tells what really changed.
    RoomWrite editRoom(const QString &roomOf, const QString &byUid, const RoomEdit &edit,
                       RoomEditResult *result = nullptr);
    std::optional<RoomRecord> room(const QString &roomOf);
    bool isRoomMember(const QString &roomOf, const QString &uid);
    std::vector<QString> roomMembers(const QString &roomOf);
    // Rooms that uid belongs to or has written to, registered or not.
    std::vector<RoomRecord> roomsOf(const QString &uid);

    static QString hashPassword(const QString &salt, const QString &password);

private:
    bool exec(const char *sql, QString *error);
    bool hasSchema();
    int schemaVersion();
    bool createSchema(QString *error);
    bool createImSchema(QString *error);
    bool seed(QString *error);
    bool seedIm(const SeedDomains &domains, QString *error);
    bool createOfficeSchema(QString *error);
    bool seedOffice(QString *error);
    // Inserts a row and raises the matching count; the caller holds the mutex.
    bool addMailLocked(const MailRecord &mail, qint64 *id);
    bool addReminderLocked(qint64 userId, const QString &title, qint64 createdAt);
    bool setSchemaVersion(int version, QString *error);
    bool addUser(const UserRecord &u, qint64 deptId, const QString &password,
                 int email, int todo, QString *error);
    QString lastError() const;
    // Room helpers; the caller holds the mutex.
    bool memberLocked(const QString &roomOf, const QString &uid);
    bool roomExistsLocked(const QString &roomOf);
    // Adds a user as a member; *added tells whether the user was new to the
    // room. False on a database error only (unknown users are skipped).
    bool addMemberLocked(const QString &roomOf, const QString &uid, bool *added);

    sqlite3 *m_db = nullptr;
    std::mutex m_mutex;
    bool m_seeded = false;
};
