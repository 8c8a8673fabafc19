#pragma once

#include <QString>

#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;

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
};

struct NoticeCounts
{
    int email = 0;
    int todo = 0;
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
    bool open(const QString &path, QString *error);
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

    static QString hashPassword(const QString &salt, const QString &password);

private:
    bool exec(const char *sql, QString *error);
    bool hasSchema();
    bool createSchema(QString *error);
    bool seed(QString *error);
    bool addUser(const UserRecord &u, qint64 deptId, const QString &password,
                 int email, int todo, QString *error);
    QString lastError() const;

    sqlite3 *m_db = nullptr;
    std::mutex m_mutex;
    bool m_seeded = false;
};
