/*
 * Keeps the demo portal's state in one SQLite file: organisations, departments, users with salted
 * SHA-256 password hashes, sessions, notice counts, messages, stored files, rooms, friends, mails
 * and reminders. open() must succeed before any other call; in a single transaction it creates or
 * upgrades the schema to version 3 and seeds the demo data. Query and update methods such as
 * users() or addMail() lock m_mutex for their whole body, while the ...Locked helpers expect the
 * caller to hold the lock and a savepoint, so that a mail or reminder and its count change commit
 * together. readUser, readMessage and readFile turn rows into records by column position, so they
 * depend on the column order of kUserColumns, kMessageColumns and kFileColumns.
 */
#include "PortalDb.h"

#include "SeedFiles.h"
#include "SqlStatement.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>

#include <sqlite3.h>

namespace {

// 1: organisations, users, sessions, counts.
// 2: messages, stored files, rooms, friends and the demo history.
// 3: mails and reminders.
constexpr int kSchemaVersion = 3;

using Statement = SqlStatement;

// The column order must match the indices in readUser (0 to 12). The trailing space lets callers
// append WHERE, JOIN or ORDER directly, and the LEFT JOIN keeps users without a department, giving
// them an empty department name and dept id 0.
const char *const kUserColumns =
    "SELECT u.id, u.uid, u.org_oid, u.login_name, u.display_name, u.priv_name, "
    "COALESCE(d.name, ''), u.sex, u.mobile, u.signature, u.avatar, u.is_friends, "
    "COALESCE(u.dept_id, 0) "
    "FROM users u LEFT JOIN departments d ON d.id = u.dept_id ";

// Reads by position only, which lets authenticate reuse it on its own SELECT: that query lists the
// same 13 columns first and puts the salt and hash at 13 and 14.
UserRecord readUser(const Statement &st)
{
    UserRecord u;
    u.id = st.int64(0);
    u.uid = st.text(1);
    u.orgOid = st.text(2);
    u.loginName = st.text(3);
    u.displayName = st.text(4);
    u.privName = st.text(5);
    u.deptName = st.text(6);
    u.sex = st.text(7);
    u.mobile = st.text(8);
    u.signature = st.text(9);
    u.avatar = st.text(10);
    u.isFriends = st.text(11);
    u.deptId = st.int64(12);
    return u;
}

// Tables mix units: session times and message stime are seconds, while created_at, received_at and
// sent_at are milliseconds, hence the two clocks.
qint64 now() { return QDateTime::currentSecsSinceEpoch(); }
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// The file columns of kFileColumns, starting at column first.
StoredFile readFile(const SqlStatement &st, int first = 0)
{
    // The first offset lets readMessage reuse this for the file columns that start at column 18 of
    // kMessageColumns.
    StoredFile f;
    f.id = st.text(first);
    f.name = st.text(first + 1);
    f.size = st.int64(first + 2);
    f.picture = st.int64(first + 3) != 0;
    f.width = int(st.int64(first + 4));
    f.height = int(st.int64(first + 5));
    f.uploaderUid = st.text(first + 6);
    f.createdAt = st.int64(first + 7);
    return f;
}

// toName falls back from the recipient's display name to the room's name to "", so one column
// serves direct and room messages; the f.* columns are NULL when the message has no file.
const char *const kMessageColumns =
    "SELECT m.id, m.uuid, m.msg_type, m.flag, m.from_uid, m.to_uid, m.of_from, m.of_to, m.type,"
    " m.content, m.stime, m.atime, m.received_at, m.voice_time, m.charset, COALESCE(m.file_id, ''),"
    " COALESCE(fu.display_name, ''), COALESCE(tu.display_name, r.name, ''),"
    " f.id, f.name, f.size, f.picture, f.width, f.height, f.uploader_uid, f.created_at"
    " FROM messages m"
    " LEFT JOIN users fu ON fu.uid = m.from_uid"
    " LEFT JOIN users tu ON tu.uid = m.to_uid"
    " LEFT JOIN rooms r ON r.room_of = m.to_uid"
    " LEFT JOIN files f ON f.id = m.file_id ";

MessageRecord readMessage(const SqlStatement &st)
{
    MessageRecord m;
    m.id = st.int64(0);
    m.uuid = st.text(1);
    m.msgType = st.text(2);
    m.flag = int(st.int64(3));
    m.fromUid = st.text(4);
    m.toUid = st.text(5);
    m.ofFrom = st.text(6);
    m.ofTo = st.text(7);
    m.type = st.text(8);
    m.content = st.text(9);
    m.stime = st.int64(10);
    m.atime = st.int64(11);
    m.receivedAt = st.int64(12);
    m.voiceTime = st.text(13);
    m.charset = st.text(14);
    m.fileId = st.text(15);
    m.fromName = st.text(16);
    m.toName = st.text(17);
    // A NULL f.id means no file row was joined, and m.file stays as default-constructed.
    if (!st.isNull(18))
        m.file = readFile(st, 18);
    return m;
}

// The column order matches readFile with first = 0.
const char *const kFileColumns =
    "SELECT id, name, size, picture, width, height, uploader_uid, created_at FROM files ";


// A LIKE pattern that matches the text anywhere, with the pattern
// characters of the text itself taken literally (ESCAPE '\\').
QString containsPattern(const QString &text)
{
    // Each of \, % and _ gets a backslash, so "50%_a" becomes "%50\%\_a%". Empty text gives "%%",
    // which matches every value.
    QString escaped;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Equal-time comparison of two hash texts.
bool sameHash(const QString &a, const QString &b)
{
    // Only the length can end the comparison early; after that every character is XORed and ORed
    // into diff with no early exit, so timing does not reveal where the first difference lies.
    if (a.size() != b.size())
        return false;
    ushort diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= a.at(i).unicode() ^ b.at(i).unicode();
    return diff == 0;
}

} // namespace

QString randomHex(int bytes)
{
    // Produces 2 * bytes lowercase hex characters: 16 bytes give 32 characters, each byte drawn
    // from 0 to 255 by the system generator.
    QByteArray raw(bytes, Qt::Uninitialized);
    auto *gen = QRandomGenerator::system();
    for (int i = 0; i < bytes; ++i)
        raw[i] = static_cast<char>(gen->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

PortalDb::PortalDb() = default;

PortalDb::~PortalDb()
{
    // m_db is null when open() was never called or failed at sqlite3_open_v2.
    if (m_db)
        sqlite3_close(m_db);
}

QString PortalDb::lastError() const
{
    // Used to fill error texts right after a failed statement, while SQLite still holds that
    // statement's message.
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("database not open");
}

bool PortalDb::exec(const char *sql, QString *error)
{
    char *msg = nullptr;
    // sqlite3_exec can run several semicolon-separated statements. Its message buffer is allocated
    // by SQLite and must be freed with sqlite3_free even when error is null.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(msg ? msg : "unknown error");
        sqlite3_free(msg);
        return false;
    }
    return true;
}

bool PortalDb::open(const QString &path, const SeedDomains &domains, QString *error)
{
    // The lock is held through the whole upgrade, so no other method can see a half-built schema.
    std::lock_guard<std::mutex> lock(m_mutex);
    const QByteArray file = path.toUtf8();
    // FULLMUTEX opens the connection in serialized mode, on top of m_mutex.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        if (error)
            *error = lastError();
        // SQLite can hand back a handle even when opening fails, so it is closed and the pointer
        // reset before returning.
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    // Another connection holding a lock is waited on for up to 5000 ms instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 5000);
    // Foreign keys are off per connection by default, and the ON DELETE CASCADE and SET NULL rules
    // of the schema act only with this on.
    if (!exec("PRAGMA foreign_keys = ON", error))
        return false;

    const bool existing = hasSchema();
    const int version = existing ? schemaVersion() : 0;
    // A database already at the current version is left untouched; m_seeded is not set on this
    // path.
    if (version == kSchemaVersion)
        return true;
    if (version > kSchemaVersion) {
        if (error)
            *error = QStringLiteral("database schema %1 is newer than this program (%2)")
                         .arg(version).arg(kSchemaVersion);
        return false;
    }

    // IMMEDIATE takes the write lock before the first step, so the whole upgrade either lands
    // completely or not at all.
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    bool ok = true;
    // Trace of the steps: a new file (version 0) runs all three schema steps and all three seeds;
    // version 1 gains the messaging tables and their history plus empty mail tables; version 2
    // gains only the empty mail tables.
    if (!existing)
        ok = createSchema(error) && seed(error);
    // A database of the first version gains the messaging tables and the
    // demo history of the same seed accounts.
    if (ok && version < 2)
        ok = createImSchema(error) && seedIm(domains, error);
    // Older databases gain empty mail and reminder tables (their counts
    // stay); a new one gets the items behind the seeded counts.
    if (ok && version < 3)
        ok = createOfficeSchema(error) && (existing || seedOffice(error));
    // The final number overwrites the 1 written by createSchema inside the same transaction.
    if (ok)
        ok = setSchemaVersion(kSchemaVersion, error);
    // ROLLBACK undoes every table and seed row of this call; its own error is ignored, since the
    // first error is already in error.
    if (!ok) {
        exec("ROLLBACK", nullptr);
        return false;
    }
    if (!exec("COMMIT", error))
        return false;
    // True only for a file this call created and seeded.
    m_seeded = !existing;
    return true;
}

bool PortalDb::hasSchema()
{
    Statement st(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
    // A statement that fails to prepare counts as no schema.
    return st.ok() && st.step() == SQLITE_ROW;
}

int PortalDb::schemaVersion()
{
    Statement st(m_db, "SELECT value FROM meta WHERE key = 'schema_version'");
    // The version is stored as text; a missing row, or text toInt cannot parse, gives 0.
    return st.step() == SQLITE_ROW ? st.text(0).toInt() : 0;
}

bool PortalDb::setSchemaVersion(int version, QString *error)
{
    // An upsert, so the same call both creates the row and moves it to a later version.
    Statement st(m_db,
                 "INSERT INTO meta(key, value) VALUES ('schema_version', ?1)"
                 " ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    st.bind(1, QString::number(version));
    if (!st.run()) {
        if (error)
            *error = lastError();
        return false;
    }
    return true;
}

bool PortalDb::createSchema(QString *error)
{
    // Users have unique uid and login_name and a nullable dept_id; sessions and notice_counts rows
    // go with their user through ON DELETE CASCADE, and notice_counts holds at most one row per
    // user.
    static const char *const schema[] = {
        "CREATE TABLE meta ("
        "  key   TEXT PRIMARY KEY,"
        "  value TEXT NOT NULL)",

        "CREATE TABLE organisations ("
        "  oid        TEXT PRIMARY KEY,"
        "  name       TEXT NOT NULL,"
        "  title      TEXT NOT NULL,"
        "  sort_order INTEGER NOT NULL DEFAULT 0)",

        "CREATE TABLE departments ("
        "  id         INTEGER PRIMARY KEY,"
        "  org_oid    TEXT NOT NULL REFERENCES organisations(oid),"
        "  name       TEXT NOT NULL,"
        "  sort_order INTEGER NOT NULL DEFAULT 0)",

        "CREATE TABLE users ("
        "  id            INTEGER PRIMARY KEY,"
        "  uid           TEXT NOT NULL UNIQUE,"
        "  org_oid       TEXT NOT NULL REFERENCES organisations(oid),"
        "  login_name    TEXT NOT NULL UNIQUE,"
        "  display_name  TEXT NOT NULL,"
        "  priv_name     TEXT NOT NULL DEFAULT '',"
        "  dept_id       INTEGER REFERENCES departments(id),"
        "  sex           TEXT NOT NULL DEFAULT '0',"
        "  mobile        TEXT NOT NULL DEFAULT '',"
        "  signature     TEXT NOT NULL DEFAULT '',"
        "  avatar        TEXT NOT NULL DEFAULT '',"
        "  is_friends    TEXT NOT NULL DEFAULT '0',"
        "  password_salt TEXT NOT NULL,"
        "  password_hash TEXT NOT NULL)",

        "CREATE TABLE sessions ("
        "  id         TEXT PRIMARY KEY,"
        "  user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        "  created_at INTEGER NOT NULL,"
        "  expires_at INTEGER NOT NULL)",
        "CREATE INDEX sessions_user ON sessions(user_id)",

        "CREATE TABLE notice_counts ("
        "  user_id     INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        "  email_count INTEGER NOT NULL DEFAULT 0,"
        "  todo_count  INTEGER NOT NULL DEFAULT 0)",
    };
    for (const char *sql : schema) {
        // A failing statement stops the loop; open() then rolls back the tables already created.
        if (!exec(sql, error))
            return false;
    }
    return setSchemaVersion(1, error);
}

bool PortalDb::createImSchema(QString *error)
{
    // The two message indexes start with msg_type and one side of the conversation each, covering
    // both directions of the OR in kConversationWhere and the from_uid filter of roomsOf.
    static const char *const schema[] = {
        "CREATE TABLE files ("
        "  id           TEXT PRIMARY KEY,"
        "  name         TEXT NOT NULL,"
        "  size         INTEGER NOT NULL,"
        "  picture      INTEGER NOT NULL DEFAULT 0,"
        "  width        INTEGER NOT NULL DEFAULT 0,"
        "  height       INTEGER NOT NULL DEFAULT 0,"
        "  uploader_uid TEXT NOT NULL,"
        "  created_at   INTEGER NOT NULL)",

        // to_uid is the peer's uid (msg_type '0') or the room address ('1').
        "CREATE TABLE messages ("
        "  id          INTEGER PRIMARY KEY,"
        "  uuid        TEXT NOT NULL DEFAULT '',"
        "  msg_type    TEXT NOT NULL,"
        "  flag        INTEGER NOT NULL,"
        "  from_uid    TEXT NOT NULL,"
        "  to_uid      TEXT NOT NULL,"
        "  of_from     TEXT NOT NULL DEFAULT '',"
        "  of_to       TEXT NOT NULL DEFAULT '',"
        "  type        TEXT NOT NULL,"
        "  content     TEXT NOT NULL DEFAULT '',"
        "  stime       INTEGER NOT NULL,"
        "  atime       INTEGER NOT NULL DEFAULT 0,"
        "  received_at INTEGER NOT NULL,"
        "  voice_time  TEXT NOT NULL DEFAULT '',"
        "  charset     TEXT NOT NULL DEFAULT '',"
        "  file_id     TEXT REFERENCES files(id))",
        "CREATE INDEX messages_from ON messages(msg_type, from_uid, to_uid)",
        "CREATE INDEX messages_to ON messages(msg_type, to_uid, from_uid)",

        "CREATE TABLE rooms ("
        "  room_of     TEXT PRIMARY KEY,"
        "  name        TEXT NOT NULL,"
        "  creator_uid TEXT NOT NULL,"
        "  creator_of  TEXT NOT NULL DEFAULT '',"
        "  photo       TEXT NOT NULL DEFAULT '',"
        "  stime       INTEGER NOT NULL,"
        "  created_at  INTEGER NOT NULL)",
        "CREATE TABLE room_members ("
        "  room_of TEXT NOT NULL REFERENCES rooms(room_of) ON DELETE CASCADE,"
        "  uid     TEXT NOT NULL,"
        "  PRIMARY KEY (room_of, uid))",
        "CREATE INDEX room_members_uid ON room_members(uid)",

        // Stored in both directions.
        "CREATE TABLE friends ("
        "  user_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        "  friend_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        "  PRIMARY KEY (user_id, friend_id))",
    };
    for (const char *sql : schema) {
        if (!exec(sql, error))
            return false;
    }
    return true;
}

bool PortalDb::createOfficeSchema(QString *error)
{
    // The reminders index (user_id, done, id) serves the done = 0 filter of pendingReminders;
    // mails_to serves openMailbox's to_user_id filter.
    static const char *const schema[] = {
        // from_user_id NULL: a mail of the portal itself.
        "CREATE TABLE mails ("
        "  id           INTEGER PRIMARY KEY,"
        "  to_user_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        "  from_user_id INTEGER REFERENCES users(id) ON DELETE SET NULL,"
        "  from_name    TEXT NOT NULL,"
        "  subject      TEXT NOT NULL,"
        "  body         TEXT NOT NULL,"
        "  sent_at      INTEGER NOT NULL,"
        "  read         INTEGER NOT NULL DEFAULT 0)",
        "CREATE INDEX mails_to ON mails(to_user_id, id)",

        "CREATE TABLE reminders ("
        "  id         INTEGER PRIMARY KEY,"
        "  user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        "  title      TEXT NOT NULL,"
        "  created_at INTEGER NOT NULL,"
        "  done       INTEGER NOT NULL DEFAULT 0)",
        "CREATE INDEX reminders_user ON reminders(user_id, done, id)",
    };
    for (const char *sql : schema) {
        if (!exec(sql, error))
            return false;
    }
    return true;
}

QString PortalDb::hashPassword(const QString &salt, const QString &password)
{
    // Hashes the salt's hex text itself, not its decoded bytes, followed by the UTF-8 password;
    // the result is 64 lowercase hex characters that sameHash compares.
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(salt.toUtf8());
    h.addData(password.toUtf8());
    return QString::fromLatin1(h.result().toHex());
}

bool PortalDb::addUser(const UserRecord &u, qint64 deptId, const QString &password,
                       int email, int todo, QString *error)
{
    // Each user gets a fresh 16-byte salt, so two users with the same password store different
    // hashes.
    const QString salt = randomHex(16);
    Statement st(m_db,
                 "INSERT INTO users(id, uid, org_oid, login_name, display_name, priv_name, dept_id,"
                 " sex, mobile, signature, avatar, is_friends, password_salt, password_hash)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    st.bind(1, u.id).bind(2, u.uid).bind(3, u.orgOid).bind(4, u.loginName)
        .bind(5, u.displayName).bind(6, u.privName).bind(7, deptId).bind(8, u.sex)
        .bind(9, u.mobile).bind(10, u.signature).bind(11, u.avatar).bind(12, u.isFriends)
        .bind(13, salt).bind(14, hashPassword(salt, password));
    Statement counts(m_db,
                     "INSERT INTO notice_counts(user_id, email_count, todo_count) VALUES (?1, ?2, ?3)");
    counts.bind(1, u.id).bind(2, qint64(email)).bind(3, qint64(todo));
    // The counts row is written only after the user row succeeds; if it fails, the user row stays
    // until the enclosing transaction of open() is rolled back.
    if (!st.run() || !counts.run()) {
        if (error)
            *error = lastError();
        return false;
    }
    return true;
}

bool PortalDb::setPassword(const QString &loginName, const QString &password)
{
    const QString salt = randomHex(16);
    Statement st(m_db, "UPDATE users SET password_salt = ?1, password_hash = ?2 WHERE login_name = ?3");
    st.bind(1, salt).bind(2, hashPassword(salt, password)).bind(3, loginName);
    // True only when exactly one row changed, so an unknown login name returns false.
    return st.run() && sqlite3_changes(m_db) == 1;
}

bool PortalDb::seed(QString *error)
{
    struct Org { const char *oid, *name, *title; };
    const Org orgs[] = {
        {"1001", "演示科技有限公司", "演示科技协同办公平台"},
        {"1002", "演示科技华东分公司", "华东分公司协同办公平台"},
    };
    int order = 0;
    for (const Org &o : orgs) {
        Statement st(m_db, "INSERT INTO organisations(oid, name, title, sort_order) VALUES (?1, ?2, ?3, ?4)");
        st.bind(1, QString::fromUtf8(o.oid)).bind(2, QString::fromUtf8(o.name))
            .bind(3, QString::fromUtf8(o.title)).bind(4, qint64(++order));
        if (!st.run()) {
            if (error)
                *error = lastError();
            return false;
        }
    }

    struct Dept { qint64 id; const char *org, *name; };
    const Dept depts[] = {
        {1, "1001", "总经理办公室"}, {2, "1001", "研发部"}, {3, "1001", "市场部"},
        {4, "1001", "行政部"}, {5, "1002", "综合部"},
    };
    for (const Dept &d : depts) {
        // sort_order reuses ?1, so departments sort by their fixed id.
        Statement st(m_db, "INSERT INTO departments(id, org_oid, name, sort_order) VALUES (?1, ?2, ?3, ?1)");
        st.bind(1, d.id).bind(2, QString::fromUtf8(d.org)).bind(3, QString::fromUtf8(d.name));
        if (!st.run()) {
            if (error)
                *error = lastError();
            return false;
        }
    }

    struct Seed {
        qint64 id; const char *uid, *org, *login, *name, *priv; qint64 dept;
        const char *sex, *mobile, *signature, *avatar, *password; int email, todo;
    };
    // The accounts are listed in README.md.
    const Seed seeds[] = {
        {1, "10001", "1001", "zhangwei", "张伟", "总经理", 1, "0", "13800010001",
         "认真办公中/1.png", "zhangwei.png", "123456", 3, 2},
        {2, "10002", "1001", "lina", "李娜", "研发经理", 2, "1", "13800010002",
         "开会中/7.png", "", "123456", 0, 1},
        {3, "10003", "1001", "wangfang", "王芳", "行政专员", 4, "1", "13800010003",
         "", "0", "123456", 1, 0},
        {4, "10004", "1001", "liuyang", "刘洋", "软件工程师", 2, "0", "13800010004",
         "学习提高中/4.png", "", "123456", 0, 0},
        {5, "10005", "1001", "chenjing", "陈静", "市场专员", 3, "1", "",
         "出差办事中/3.png", "", "123456", 5, 3},
        {6, "10006", "1001", "zhaolei", "赵磊", "测试工程师", 2, "0", "13800010006",
         "总结报告中/6.png", "", "Pa&ss#w+rd=1", 0, 0},
        {7, "20001", "1002", "sunli", "孙丽", "综合部主管", 5, "1", "13800020001",
         "认真办公中/1.png", "", "123456", 0, 0},
    };
    for (const Seed &s : seeds) {
        UserRecord u;
        u.id = s.id;
        u.uid = QString::fromUtf8(s.uid);
        u.orgOid = QString::fromUtf8(s.org);
        u.loginName = QString::fromUtf8(s.login);
        u.displayName = QString::fromUtf8(s.name);
        u.privName = QString::fromUtf8(s.priv);
        u.sex = QString::fromUtf8(s.sex);
        u.mobile = QString::fromUtf8(s.mobile);
        u.signature = QString::fromUtf8(s.signature);
        u.avatar = QString::fromUtf8(s.avatar);
        // Every seed account starts with "0"; seedIm later changes it for uid 20001.
        u.isFriends = QStringLiteral("0");
        if (!addUser(u, s.dept, QString::fromUtf8(s.password), s.email, s.todo, error))
            return false;
    }
    return true;
}

std::vector<Organisation> PortalDb::organisations()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Organisation> out;
    // Ordered by sort_order, with oid breaking ties.
    Statement st(m_db, "SELECT oid, name, title FROM organisations ORDER BY sort_order, oid");
    while (st.step() == SQLITE_ROW)
        out.push_back({st.text(0), st.text(1), st.text(2)});
    return out;
}

std::optional<Organisation> PortalDb::organisation(const QString &oid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement st(m_db, "SELECT oid, name, title FROM organisations WHERE oid = ?1");
    st.bind(1, oid);
    if (st.step() != SQLITE_ROW)
        return std::nullopt;
    return Organisation{st.text(0), st.text(1), st.text(2)};
}

AuthResult PortalDb::authenticate(const QString &loginName, const QString &password,
                                  const QString &orgOid, UserRecord *user)
{
    // An unknown login, a wrong password and a wrong organisation all return BadCredentials, so
    // the caller cannot tell which check failed.
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement st(m_db,
                 "SELECT u.id, u.uid, u.org_oid, u.login_name, u.display_name, u.priv_name,"
                 " COALESCE(d.name, ''), u.sex, u.mobile, u.signature, u.avatar, u.is_friends,"
                 " COALESCE(u.dept_id, 0), u.password_salt, u.password_hash"
                 " FROM users u LEFT JOIN departments d ON d.id = u.dept_id"
                 " WHERE u.login_name = ?1");
    st.bind(1, loginName);
    if (st.step() != SQLITE_ROW)
        return AuthResult::BadCredentials;
    const UserRecord u = readUser(st);
    // The entered password is hashed with the stored salt (column 13) and compared with the stored
    // hash (column 14).
    if (!sameHash(hashPassword(st.text(13), password), st.text(14)))
        return AuthResult::BadCredentials;
    // An empty orgOid skips the organisation check.
    if (!orgOid.isEmpty() && orgOid != u.orgOid)
        return AuthResult::BadCredentials;
    // user is written only on success.
    if (user)
        *user = u;
    return AuthResult::Ok;
}

QString PortalDb::createSession(qint64 userId, qint64 lifetimeSecs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 t = now();
    // Drop sessions that ended long ago so the table stays small.
    Statement purge(m_db, "DELETE FROM sessions WHERE expires_at < ?1");
    // Sessions that expired more than 86400 seconds ago are deleted; the outcome is not checked,
    // so a failed purge does not stop the login.
    purge.bind(1, t - 86400);
    purge.run();

    // 16 random bytes give a 32-character upper-case hex id.
    const QString id = randomHex(16).toUpper();
    Statement st(m_db, "INSERT INTO sessions(id, user_id, created_at, expires_at) VALUES (?1, ?2, ?3, ?4)");
    st.bind(1, id).bind(2, userId).bind(3, t).bind(4, t + lifetimeSecs);
    // An empty string signals a failed insert to the caller.
    return st.run() ? id : QString();
}

std::optional<UserRecord> PortalDb::sessionUser(const QString &sessionId, qint64 lifetimeSecs)
{
    // An empty id returns before taking the lock.
    if (sessionId.isEmpty())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 t = now();
    Statement st(m_db, (std::string(kUserColumns)
                        + "JOIN sessions s ON s.user_id = u.id WHERE s.id = ?1 AND s.expires_at > ?2")
                           .c_str());
    st.bind(1, sessionId).bind(2, t);
    if (st.step() != SQLITE_ROW)
        return std::nullopt;
    UserRecord u = readUser(st);
    // The sliding expiry only moves forward: with t = 1000 and a lifetime of 7200, a session
    // expiring at 5000 becomes 8200, while one already expiring later is left alone.
    Statement touch(m_db, "UPDATE sessions SET expires_at = ?2 WHERE id = ?1 AND expires_at < ?2");
    touch.bind(1, sessionId).bind(2, t + lifetimeSecs);
    touch.run();
    return u;
}

bool PortalDb::endSession(const QString &sessionId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only a live session is deleted, so an unknown or expired id returns false.
    Statement st(m_db, "DELETE FROM sessions WHERE id = ?1 AND expires_at > ?2");
    st.bind(1, sessionId).bind(2, now());
    return st.run() && sqlite3_changes(m_db) > 0;
}

int PortalDb::expireSessions(const QString &uid, const QString &sessionId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Sets expires_at to 0 instead of deleting, so sessionUser and endSession treat the session as
    // ended while the row waits for createSession's purge.
    Statement st(m_db,
                 "UPDATE sessions SET expires_at = 0 WHERE expires_at > ?1"
                 " AND (?2 IS NULL OR user_id = (SELECT id FROM users WHERE uid = ?2))"
                 " AND (?3 IS NULL OR id = ?3)");
    st.bind(1, now());
    // An empty uid or session id is bound as NULL, meaning any; with both empty, every live
    // session is expired. An unknown uid makes the subquery NULL and matches no row.
    if (uid.isEmpty())
        st.bindNull(2);
    else
        st.bind(2, uid);
    if (sessionId.isEmpty())
        st.bindNull(3);
    else
        st.bind(3, sessionId);
    // Returns the number of sessions ended, or 0 when the statement fails.
    return st.run() ? sqlite3_changes(m_db) : 0;
}

std::optional<UserRecord> PortalDb::userByUid(const QString &uid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement st(m_db, (std::string(kUserColumns) + "WHERE u.uid = ?1").c_str());
    st.bind(1, uid);
    if (st.step() != SQLITE_ROW)
        return std::nullopt;
    return readUser(st);
}

std::vector<UserRecord> PortalDb::users()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<UserRecord> out;
    // Ordered by id, which colleagueGroups keeps within each group.
    Statement st(m_db, (std::string(kUserColumns) + "ORDER BY u.id").c_str());
    while (st.step() == SQLITE_ROW)
        out.push_back(readUser(st));
    return out;
}

NoticeCounts PortalDb::noticeCounts(qint64 userId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement st(m_db, "SELECT email_count, todo_count FROM notice_counts WHERE user_id = ?1");
    st.bind(1, userId);
    NoticeCounts c;
    // A user without a counts row gets a default-constructed NoticeCounts.
    if (st.step() == SQLITE_ROW) {
        c.email = int(st.int64(0));
        c.todo = int(st.int64(1));
    }
    return c;
}

bool PortalDb::setNoticeCounts(qint64 userId, int email, int todo)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Overwrites both counts at once, creating the row when missing.
    Statement st(m_db,
                 "INSERT INTO notice_counts(user_id, email_count, todo_count) VALUES (?1, ?2, ?3)"
                 " ON CONFLICT(user_id) DO UPDATE SET email_count = excluded.email_count,"
                 " todo_count = excluded.todo_count");
    st.bind(1, userId).bind(2, qint64(email)).bind(3, qint64(todo));
    return st.run();
}

// The demo conversation history: friends, one room and a few days of
// messages between the accounts of organisation 1001, with one file and one
// picture. Times are relative to the moment the data is created.
bool PortalDb::seedIm(const SeedDomains &domains, QString *error)
{
    // Captures the SQLite message right after the failing statement.
    auto fail = [this, error] {
        if (error)
            *error = lastError();
        return false;
    };
    const qint64 t0 = now();
    // The address is org + "pq" + uid + "@" + domain, so uid 10002 of organisation 1001 gives
    // "1001pq10002@" followed by the XMPP domain. An unknown uid leaves org empty and the address
    // starts with "pq".
    auto address = [this, &domains](const char *uid) {
        Statement st(m_db, "SELECT org_oid FROM users WHERE uid = ?1");
        st.bind(1, QString::fromLatin1(uid));
        const QString org = st.step() == SQLITE_ROW ? st.text(0) : QString();
        return org + QStringLiteral("pq") + QString::fromLatin1(uid) + QLatin1Char('@') + domains.xmppDomain;
    };

    // sunli of the branch office keeps a friends list instead of the tree.
    Statement friendsMode(m_db, "UPDATE users SET is_friends = '1' WHERE uid = '20001'");
    if (!friendsMode.run())
        return fail();
    // Pairs are user ids; each pair is written in both directions, as the friends table expects,
    // and OR IGNORE lets a repeated pair pass.
    const qint64 friendPairs[][2] = {{7, 1}, {7, 2}, {1, 2}, {1, 4}};
    for (const auto &pair : friendPairs) {
        for (int dir = 0; dir < 2; ++dir) {
            Statement st(m_db, "INSERT OR IGNORE INTO friends(user_id, friend_id) VALUES (?1, ?2)");
            st.bind(1, pair[dir]).bind(2, pair[1 - dir]);
            if (!st.run())
                return fail();
        }
    }

    // File rows; the bytes are written at start (SeedFiles), which also
    // fills in the real size and picture dimensions.
    const struct { const char *id, *name; bool picture; } files[] = {
        {SeedFiles::kMinutesId, SeedFiles::kMinutesName, false},
        {SeedFiles::kSketchId, SeedFiles::kSketchName, true},
    };
    // Size and dimensions start at 0, created_at is two days ago in milliseconds, and uploader uid
    // 10002 matches the sender of the seeded file messages.
    for (const auto &f : files) {
        Statement st(m_db,
                     "INSERT INTO files(id, name, size, picture, width, height, uploader_uid, created_at)"
                     " VALUES (?1, ?2, 0, ?3, 0, 0, '10002', ?4)");
        st.bind(1, QString::fromLatin1(f.id)).bind(2, QString::fromUtf8(f.name))
            .bind(3, qint64(f.picture ? 1 : 0)).bind(4, (t0 - 2 * 86400) * 1000);
        if (!st.run())
            return fail();
    }

    const qint64 roomTime = t0 - 3 * 86400;
    // The room's node is its creation time in seconds, giving "<seconds>@" plus the conference
    // domain; stime stays in seconds and created_at is in milliseconds.
    const QString roomOf = QString::number(roomTime) + QLatin1Char('@') + domains.conferenceDomain;
    {
        Statement st(m_db,
                     "INSERT INTO rooms(room_of, name, creator_uid, creator_of, photo, stime, created_at)"
                     " VALUES (?1, ?2, '10002', ?3, '/img/group/group.png', ?4, ?5)");
        st.bind(1, roomOf).bind(2, QStringLiteral("新版客户端项目组")).bind(3, address("10002"))
            .bind(4, roomTime).bind(5, roomTime * 1000);
        if (!st.run())
            return fail();
        // The creator is listed among the members like anyone else.
        for (const char *uid : {"10002", "10001", "10004", "10006"}) {
            Statement member(m_db, "INSERT INTO room_members(room_of, uid) VALUES (?1, ?2)");
            member.bind(1, roomOf).bind(2, QString::fromLatin1(uid));
            if (!member.run())
                return fail();
        }
    }

    struct SeedMessage {
        qint64 ago;             // seconds before now
        const char *from, *to;  // to == nullptr: the room
        const char *type;
        const char *content;
        const char *fileId;
    };
    std::vector<SeedMessage> seeds = {
        {3 * 86400 - 60, "10002", nullptr, "text",
         "大家好，新版客户端本周五提交测试，请各自确认负责的模块。", nullptr},
        {2 * 86400 + 3600, "10002", "10001", "text", "张总，本周例会纪要整理好了，发您看一下。", nullptr},
        {2 * 86400 + 3590, "10002", "10001", "file", SeedFiles::kMinutesName, SeedFiles::kMinutesId},
        {2 * 86400 + 3000, "10001", "10002", "text", "收到，写得很清楚。", nullptr},
        {86400 + 600, "10004", nullptr, "text", "收到，消息记录接口今天联调。", nullptr},
        {86400, "10004", "10002", "text", "李经理，接口文档已经更新到最新版本。", nullptr},
        {5 * 3600, "10005", "10001", "text", "张总，客户下周二上午来访，需要您出席。", nullptr},
        {70 * 60, "10002", "10001", "img", SeedFiles::kSketchName, SeedFiles::kSketchId},
        {65 * 60, "10001", "10002", "text", "原型图不错。\n明天上午请刘洋一起过一下细节。", nullptr},
        {60 * 60, "10002", "10001", "text", "好的，我通知他。", nullptr},
        {20 * 60, "10001", nullptr, "text", "辛苦了，周五下午我参加评审。", nullptr},
    };
    // Sorting by ago, largest first, inserts the oldest message first, so message ids rise with
    // time; messages() and latestConversations order by id. stable_sort keeps list order for equal
    // ages.
    std::stable_sort(seeds.begin(), seeds.end(),
                     [](const SeedMessage &a, const SeedMessage &b) { return a.ago > b.ago; });
    for (const SeedMessage &s : seeds) {
        const qint64 t = t0 - s.ago;
        // A null recipient means the room: msg_type "1" and both to_uid and of_to become the room
        // address; otherwise msg_type "0", with the peer's uid and address.
        const bool inRoom = s.to == nullptr;
        Statement st(m_db,
                     "INSERT INTO messages(uuid, msg_type, flag, from_uid, to_uid, of_from, of_to, type,"
                     " content, stime, atime, received_at, charset, file_id)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 'utf-8', ?13)");
        // File messages get flag 3, empty content, the file id and atime 0; others get flag 1,
        // their text and atime equal to received_at. Example: ago 3600 with t0 = 1000000 gives
        // stime 996400 and received_at 996400000.
        st.bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces))
            .bind(2, QString::fromLatin1(inRoom ? "1" : "0"))
            .bind(3, qint64(s.fileId ? 3 : 1))
            .bind(4, QString::fromLatin1(s.from))
            .bind(5, inRoom ? roomOf : QString::fromLatin1(s.to))
            .bind(6, address(s.from))
            .bind(7, inRoom ? roomOf : address(s.to))
            .bind(8, QString::fromLatin1(s.type))
            .bind(9, s.fileId ? QString() : QString::fromUtf8(s.content))
            .bind(10, t)
            .bind(11, s.fileId ? 0 : t * 1000)
            .bind(12, t * 1000);
        // file_id is set only for file messages; a NULL leaves the foreign key unchecked.
        if (s.fileId)
            st.bind(13, QString::fromLatin1(s.fileId));
        else
            st.bindNull(13);
        if (!st.run())
            return fail();
    }
    return true;
}

// The mails and reminders behind the seeded counts (README: zhangwei 3/2,
// lina 0/1, wangfang 1/0, chenjing 5/3). They are inserted directly: the
// counts are already set by seed().
bool PortalDb::seedOffice(QString *error)
{
    // Times in these tables are milliseconds.
    const qint64 t0 = nowMs();
    struct SeedMail { qint64 to, from; const char *subject, *body; qint64 agoMin; };
    const SeedMail mails[] = {
        {1, 2, "新版客户端测试计划", "张总：\n测试计划已整理完毕，周五提交测试，请审阅。\n李娜", 26 * 60},
        {1, 5, "客户来访安排", "客户下周二上午九点到公司，会议室已预订。", 5 * 60},
        {1, 3, "办公用品申领汇总", "本月办公用品申领已汇总，详见附表。", 40},
        {3, 1, "请准备评审会场", "周五下午的评审会请提前布置好三楼会议室。", 90},
        {5, 1, "市场活动预算", "预算方案已批，请按计划执行。", 3 * 24 * 60},
        {5, 2, "产品资料更新", "新版客户端的产品资料已更新到共享目录。", 2 * 24 * 60},
        {5, 3, "工牌领取通知", "新工牌已到，请到行政部领取。", 24 * 60},
        {5, 4, "演示环境地址", "演示环境已部署完毕，账号同办公平台。", 6 * 60},
        {5, 1, "出差审批已通过", "下周的出差申请已审批通过。", 30},
    };
    for (const SeedMail &m : mails) {
        // INSERT … SELECT copies the sender's display name into from_name; a sender id with no
        // user row inserts nothing and still succeeds.
        Statement st(m_db,
                     "INSERT INTO mails(to_user_id, from_user_id, from_name, subject, body, sent_at)"
                     " SELECT ?1, id, display_name, ?3, ?4, ?5 FROM users WHERE id = ?2");
        st.bind(1, m.to).bind(2, m.from).bind(3, QString::fromUtf8(m.subject)).bind(4, QString::fromUtf8(m.body))
            .bind(5, t0 - m.agoMin * 60 * 1000);
        if (!st.run()) {
            if (error)
                *error = lastError();
            return false;
        }
    }
    struct SeedReminder { qint64 user; const char *title; qint64 agoMin; };
    const SeedReminder reminders[] = {
        {1, "审批：李娜的差旅费报销单", 3 * 60},
        {1, "会议：周五下午新版客户端评审", 50},
        {2, "待办：整理新版客户端测试报告", 2 * 60},
        {5, "待办：客户来访接待方案", 8 * 60},
        {5, "审批：市场活动物料采购", 4 * 60},
        {5, "日程：周二上午客户来访", 20},
    };
    for (const SeedReminder &r : reminders) {
        Statement st(m_db, "INSERT INTO reminders(user_id, title, created_at) VALUES (?1, ?2, ?3)");
        // Reminders start undone (done defaults to 0) and are dated agoMin minutes back, in
        // milliseconds.
        st.bind(1, r.user).bind(2, QString::fromUtf8(r.title)).bind(3, t0 - r.agoMin * 60 * 1000);
        if (!st.run()) {
            if (error)
                *error = lastError();
            return false;
        }
    }
    return true;
}

// The caller holds m_mutex and a savepoint; a false return leaves the rollback to the caller. A
// zero sentAt becomes now in milliseconds, and a fromUserId of 0 or below stores NULL for a mail
// of the portal itself.
bool PortalDb::addMailLocked(const MailRecord &m, qint64 *id)
{
    Statement st(m_db,
                 "INSERT INTO mails(to_user_id, from_user_id, from_name, subject, body, sent_at)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    st.bind(1, m.toUserId).bind(3, m.fromName).bind(4, m.subject).bind(5, m.body)
        .bind(6, m.sentAt ? m.sentAt : nowMs());
    if (m.fromUserId > 0)
        st.bind(2, m.fromUserId);
    else
        st.bindNull(2);
    if (!st.run())
        return false;
    if (id)
        *id = sqlite3_last_insert_rowid(m_db);
    // Raises email_count by one, or creates the counts row with 1 and 0 when the user has none.
    Statement count(m_db,
                    "INSERT INTO notice_counts(user_id, email_count, todo_count) VALUES (?1, 1, 0)"
                    " ON CONFLICT(user_id) DO UPDATE SET email_count = email_count + 1");
    count.bind(1, m.toUserId);
    return count.run();
}

bool PortalDb::addReminderLocked(qint64 userId, const QString &title, qint64 createdAt)
{
    Statement st(m_db, "INSERT INTO reminders(user_id, title, created_at) VALUES (?1, ?2, ?3)");
    st.bind(1, userId).bind(2, title).bind(3, createdAt);
    if (!st.run())
        return false;
    Statement count(m_db,
                    "INSERT INTO notice_counts(user_id, email_count, todo_count) VALUES (?1, 0, 1)"
                    " ON CONFLICT(user_id) DO UPDATE SET todo_count = todo_count + 1");
    count.bind(1, userId);
    return count.run();
}

qint64 PortalDb::addMail(const MailRecord &mail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A savepoint works both alone and nested in a transaction, so the mail row and its count
    // change commit together.
    if (!exec("SAVEPOINT add_mail", nullptr))
        return -1;
    qint64 id = -1;
    // A failed insert or release rolls back to the savepoint and then releases it, so the
    // connection is not left inside the savepoint; -1 reports the failure.
    if (!addMailLocked(mail, &id) || !exec("RELEASE add_mail", nullptr)) {
        exec("ROLLBACK TO add_mail", nullptr);
        exec("RELEASE add_mail", nullptr);
        return -1;
    }
    return id;
}

std::vector<MailRecord> PortalDb::openMailbox(qint64 userId, int limit, int *unread)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<MailRecord> out;
    Statement count(m_db, "SELECT email_count FROM notice_counts WHERE user_id = ?1");
    count.bind(1, userId);
    // unread is the stored email_count read before it is zeroed below, not a count of rows with
    // read = 0.
    if (unread)
        *unread = count.step() == SQLITE_ROW ? int(count.int64(0)) : 0;
    Statement st(m_db,
                 "SELECT id, to_user_id, COALESCE(from_user_id, 0), from_name, subject, body, sent_at, read"
                 " FROM mails WHERE to_user_id = ?1 ORDER BY sent_at DESC, id DESC LIMIT ?2");
    // Newest first, with id breaking ties of equal sent_at; a negative limit becomes 0 and returns
    // no mails.
    st.bind(1, userId).bind(2, qint64(std::max(limit, 0)));
    while (st.step() == SQLITE_ROW) {
        MailRecord m;
        m.id = st.int64(0);
        m.toUserId = st.int64(1);
        // Portal mails, stored with a NULL sender, come back with fromUserId 0.
        m.fromUserId = st.int64(2);
        m.fromName = st.text(3);
        m.subject = st.text(4);
        m.body = st.text(5);
        m.sentAt = st.int64(6);
        m.read = st.int64(7) != 0;
        out.push_back(m);
    }
    // Every unread mail of the user is marked read, including those beyond the limit, and
    // email_count is reset to 0.
    Statement read(m_db, "UPDATE mails SET read = 1 WHERE to_user_id = ?1 AND read = 0");
    read.bind(1, userId);
    read.run();
    Statement zero(m_db, "UPDATE notice_counts SET email_count = 0 WHERE user_id = ?1");
    zero.bind(1, userId);
    zero.run();
    return out;
}

std::vector<ReminderRecord> PortalDb::pendingReminders(qint64 userId, int limit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ReminderRecord> out;
    Statement st(m_db,
                 "SELECT id, user_id, title, created_at FROM reminders WHERE user_id = ?1 AND done = 0"
                 " ORDER BY created_at DESC, id DESC LIMIT ?2");
    // Only undone reminders, newest first; a negative limit becomes 0.
    st.bind(1, userId).bind(2, qint64(std::max(limit, 0)));
    while (st.step() == SQLITE_ROW) {
        ReminderRecord r;
        r.id = st.int64(0);
        r.userId = st.int64(1);
        r.title = st.text(2);
        r.createdAt = st.int64(3);
        out.push_back(r);
    }
    return out;
}

bool PortalDb::finishReminder(qint64 userId, qint64 reminderId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!exec("SAVEPOINT finish_reminder", nullptr))
        return false;
    // The user_id and done = 0 conditions mean only the user's own open reminder can be finished.
    Statement st(m_db, "UPDATE reminders SET done = 1 WHERE id = ?1 AND user_id = ?2 AND done = 0");
    st.bind(1, reminderId).bind(2, userId);
    bool ok = st.run();
    const bool finished = ok && sqlite3_changes(m_db) == 1;
    if (finished) {
        // MAX keeps the count from going below 0: a count of 0 stays 0.
        Statement count(m_db, "UPDATE notice_counts SET todo_count = MAX(todo_count - 1, 0) WHERE user_id = ?1");
        count.bind(1, userId);
        ok = count.run();
    }
    if (!ok || !exec("RELEASE finish_reminder", nullptr)) {
        exec("ROLLBACK TO finish_reminder", nullptr);
        exec("RELEASE finish_reminder", nullptr);
        return false;
    }
    // True only when a reminder actually changed; an unknown id, another user's reminder or an
    // already finished one returns false with the counts untouched.
    return finished;
}

bool PortalDb::tickCounts(const QString &orgOid, bool mail)
{
    // One time text is formatted up front so every reminder and mail of this round carries the
    // same clock time.
    const QString at = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<qint64> ids;
    Statement users(m_db, "SELECT id FROM users WHERE org_oid = ?1 ORDER BY id");
    users.bind(1, orgOid);
    while (users.step() == SQLITE_ROW)
        ids.push_back(users.int64(0));
    if (!exec("SAVEPOINT tick_counts", nullptr))
        return false;
    const qint64 t = nowMs();
    bool ok = true;
    // Once ok is false, the remaining users are skipped and the savepoint rolls everything back,
    // so a round is written for all users of the organisation or none. An organisation with no
    // users returns true.
    for (const qint64 id : ids) {
        ok = ok && addReminderLocked(id, QStringLiteral("定时提醒（%1）：请查看今天的待办事项").arg(at), t);
        if (ok && mail) {
            MailRecord m;
            m.toUserId = id;
            m.fromName = QStringLiteral("协同办公平台");
            m.subject = QStringLiteral("定时通知（%1）").arg(at);
            m.body = QStringLiteral("这是演示门户定时发出的通知邮件。");
            m.sentAt = t;
            ok = addMailLocked(m, nullptr);
        }
    }
    if (!ok || !exec("RELEASE tick_counts", nullptr)) {
        exec("ROLLBACK TO tick_counts", nullptr);
        exec("RELEASE tick_counts", nullptr);
        return false;
    }
    return true;
}

bool PortalDb::setSignature(qint64 userId, const QString &signature)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement st(m_db, "UPDATE users SET signature = ?2 WHERE id = ?1");
    st.bind(1, userId).bind(2, signature);
    // SQLite counts a matched row as changed even when the value is the same, so only an unknown
    // user id returns false.
    return st.run() && sqlite3_changes(m_db) == 1;
}

std::vector<Department> PortalDb::departments(const QString &orgOid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Department> out;
    // Ordered by sort_order, then id; colleagueGroups uses this order for its groups.
    Statement st(m_db, "SELECT id, name FROM departments WHERE org_oid = ?1 ORDER BY sort_order, id");
    st.bind(1, orgOid);
    while (st.step() == SQLITE_ROW)
        out.push_back({st.int64(0), st.text(1)});
    return out;
}

std::vector<UserRecord> PortalDb::friendsOf(qint64 userId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<UserRecord> out;
    // Friendships are stored in both directions, so reading the user_id side lists every friend.
    Statement st(m_db, std::string(kUserColumns)
                           + "JOIN friends fr ON fr.friend_id = u.id WHERE fr.user_id = ?1 ORDER BY u.id");
    st.bind(1, userId);
    while (st.step() == SQLITE_ROW)
        out.push_back(readUser(st));
    return out;
}

std::vector<UserRecord> PortalDb::friendCandidates(qint64 userId, const QString &orgOid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<UserRecord> out;
    // Users of the organisation other than the user who are not yet friends.
    Statement st(m_db, std::string(kUserColumns)
                           + "WHERE u.org_oid = ?2 AND u.id <> ?1"
                             " AND u.id NOT IN (SELECT friend_id FROM friends WHERE user_id = ?1)"
                             " ORDER BY u.id");
    st.bind(1, userId).bind(2, orgOid);
    while (st.step() == SQLITE_ROW)
        out.push_back(readUser(st));
    return out;
}

bool PortalDb::addFriend(qint64 userId, qint64 friendId)
{
    // Befriending oneself fails before the lock is taken.
    if (userId == friendId)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement known(m_db, "SELECT COUNT(*) FROM users WHERE id IN (?1, ?2)");
    known.bind(1, userId).bind(2, friendId);
    // Both ids must belong to users; COUNT gives 2 only when both rows exist.
    if (known.step() != SQLITE_ROW || known.int64(0) != 2)
        return false;
    for (int dir = 0; dir < 2; ++dir) {
        // OR IGNORE makes an existing friendship return true as well.
        Statement st(m_db, "INSERT OR IGNORE INTO friends(user_id, friend_id) VALUES (?1, ?2)");
        st.bind(1, dir == 0 ? userId : friendId).bind(2, dir == 0 ? friendId : userId);
        if (!st.run())
            return false;
    }
    return true;
}

std::vector<UserRecord> PortalDb::searchUsers(const QString &text, qint64 userId,
                                              const QString &orgOid, int limit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<UserRecord> out;
    // The search covers the user's organisation plus the user's friends from any organisation,
    // matching the text anywhere in display name, login name, position, department name or mobile.
    // SQLite's LIKE ignores case only for ASCII letters.
    Statement st(m_db, std::string(kUserColumns)
                           + "WHERE (u.org_oid = ?1 OR u.id IN (SELECT friend_id FROM friends WHERE user_id = ?2))"
                             " AND (u.display_name LIKE ?3 ESCAPE '\\' OR u.login_name LIKE ?3 ESCAPE '\\'"
                             " OR u.priv_name LIKE ?3 ESCAPE '\\' OR COALESCE(d.name, '') LIKE ?3 ESCAPE '\\'"
                             " OR u.mobile LIKE ?3 ESCAPE '\\')"
                             " ORDER BY u.id LIMIT ?4");
    st.bind(1, orgOid).bind(2, userId).bind(3, containsPattern(text)).bind(4, qint64(limit));
    while (st.step() == SQLITE_ROW)
        out.push_back(readUser(st));
    return out;
}

bool PortalDb::addFile(const StoredFile &file)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement st(m_db,
                 "INSERT INTO files(id, name, size, picture, width, height, uploader_uid, created_at)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    // The id is chosen by the caller; a duplicate id fails the primary key and returns false.
    st.bind(1, file.id).bind(2, file.name).bind(3, file.size).bind(4, qint64(file.picture ? 1 : 0))
        .bind(5, qint64(file.width)).bind(6, qint64(file.height)).bind(7, file.uploaderUid)
        .bind(8, file.createdAt);
    return st.run();
}

bool PortalDb::updateFile(const QString &id, qint64 size, bool picture, int width, int height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement st(m_db, "UPDATE files SET size = ?2, picture = ?3, width = ?4, height = ?5 WHERE id = ?1");
    st.bind(1, id).bind(2, size).bind(3, qint64(picture ? 1 : 0)).bind(4, qint64(width))
        .bind(5, qint64(height));
    // True only when exactly one row was updated; an unknown id returns false.
    return st.run() && sqlite3_changes(m_db) == 1;
}

std::optional<StoredFile> PortalDb::file(const QString &id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement st(m_db, std::string(kFileColumns) + "WHERE id = ?1");
    st.bind(1, id);
    if (st.step() != SQLITE_ROW)
        return std::nullopt;
    // kFileColumns matches readFile with first = 0.
    return readFile(st);
}

qint64 PortalDb::addMessage(const MessageRecord &m)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement st(m_db,
                 "INSERT INTO messages(uuid, msg_type, flag, from_uid, to_uid, of_from, of_to, type, content,"
                 " stime, atime, received_at, voice_time, charset, file_id)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    // A zero receivedAt becomes now in milliseconds.
    st.bind(1, m.uuid).bind(2, m.msgType).bind(3, qint64(m.flag)).bind(4, m.fromUid).bind(5, m.toUid)
        .bind(6, m.ofFrom).bind(7, m.ofTo).bind(8, m.type).bind(9, m.content).bind(10, m.stime)
        .bind(11, m.atime).bind(12, m.receivedAt ? m.receivedAt : nowMs()).bind(13, m.voiceTime)
        .bind(14, m.charset).bindOptional(15, m.fileId);
    if (!st.run())
        return -1;
    // The new row id, or -1 when the insert fails.
    return sqlite3_last_insert_rowid(m_db);
}

namespace {

// WHERE clauses of a MessageQuery: ?1 and ?2 name the conversation (a room
// uses ?1 only), ?3 is the id bound.
const char *const kConversationWhere =
    "WHERE m.msg_type = '0'"
    " AND ((m.from_uid = ?1 AND m.to_uid = ?2) OR (m.from_uid = ?2 AND m.to_uid = ?1))"
    " AND (?3 <= 0 OR m.id < ?3) ";
// A ?3 of 0 or below means no bound; otherwise only ids below it match, for paging back from the
// oldest message shown.
const char *const kRoomWhere =
    "WHERE m.msg_type = '1' AND m.to_uid = ?1 AND (?3 <= 0 OR m.id < ?3) ";

void bindQuery(SqlStatement &st, const MessageQuery &q)
{
    // Only msg_type "1" is treated as a room; any other value is queried as a conversation between
    // uidA and uidB in either direction.
    if (q.msgType == QLatin1String("1"))
        st.bind(1, q.roomOf);
    else
        st.bind(1, q.uidA).bind(2, q.uidB);
    st.bind(3, q.beforeId);
}

} // namespace

std::vector<MessageRecord> PortalDb::messages(const MessageQuery &q)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<MessageRecord> out;
    const bool room = q.msgType == QLatin1String("1");
    Statement st(m_db, std::string(kMessageColumns) + (room ? kRoomWhere : kConversationWhere)
                           + "ORDER BY m.id DESC LIMIT ?4 OFFSET ?5");
    bindQuery(st, q);
    // Negative limit and offset become 0.
    st.bind(4, qint64(std::max(q.limit, 0))).bind(5, qint64(std::max(q.offset, 0)));
    while (st.step() == SQLITE_ROW)
        out.push_back(readMessage(st));
    return out;
}

int PortalDb::countMessages(const MessageQuery &q)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool room = q.msgType == QLatin1String("1");
    // The same WHERE clause, beforeId included, without limit or offset, gives the total that the
    // pages of messages() split.
    Statement st(m_db, std::string("SELECT COUNT(*) FROM messages m ") + (room ? kRoomWhere : kConversationWhere));
    bindQuery(st, q);
    return st.step() == SQLITE_ROW ? int(st.int64(0)) : 0;
}

std::vector<MessageRecord> PortalDb::latestConversations(const QString &uid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<MessageRecord> out;
    // For each other party of the uid's direct messages, the CTE keeps the highest message id.
    // Example: ids 5 (A to B), 9 (B to A) and 7 (A to C) for uid A give peers B with 9 and C with
    // 7, so rows 9 then 7 are returned.
    Statement st(m_db,
                 std::string("WITH conv AS ("
                             " SELECT CASE WHEN from_uid = ?1 THEN to_uid ELSE from_uid END AS peer,"
                             " MAX(id) AS last_id FROM messages"
                             " WHERE msg_type = '0' AND (from_uid = ?1 OR to_uid = ?1) GROUP BY peer) ")
                     + kMessageColumns + "JOIN conv ON conv.last_id = m.id ORDER BY m.id DESC");
    st.bind(1, uid);
    while (st.step() == SQLITE_ROW)
        out.push_back(readMessage(st));
    return out;
}

std::optional<MessageRecord> PortalDb::message(qint64 id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement st(m_db, std::string(kMessageColumns) + "WHERE m.id = ?1");
    st.bind(1, id);
    if (st.step() != SQLITE_ROW)
        return std::nullopt;
    return readMessage(st);
}

// The ...Locked helpers run no locking of their own; the caller holds m_mutex.
bool PortalDb::memberLocked(const QString &roomOf, const QString &uid)
{
    Statement st(m_db, "SELECT 1 FROM room_members WHERE room_of = ?1 AND uid = ?2");
    st.bind(1, roomOf).bind(2, uid);
    return st.step() == SQLITE_ROW;
}

bool PortalDb::roomExistsLocked(const QString &roomOf)
{
    Statement st(m_db, "SELECT 1 FROM rooms WHERE room_of = ?1");
    st.bind(1, roomOf);
    return st.step() == SQLITE_ROW;
}

bool PortalDb::addMemberLocked(const QString &roomOf, const QString &uid, bool *added)
{
    // Only uids of users become members.
    Statement st(m_db,
                 "INSERT OR IGNORE INTO room_members(room_of, uid) SELECT ?1, uid FROM users WHERE uid = ?2");
    // Selecting from users means an unknown uid inserts nothing, and OR IGNORE leaves an existing
    // member unchanged; both still return true.
    st.bind(1, roomOf).bind(2, uid);
    if (!st.run())
        return false;
    if (added)
        *added = sqlite3_changes(m_db) == 1;
    return true;
}

RoomWrite PortalDb::registerRoom(const RoomRecord &room, const std::vector<QString> &members)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!exec("SAVEPOINT register_room", nullptr))
        return RoomWrite::Failed;
    // Created and Updated release the savepoint, turning into Failed if the release fails; every
    // other outcome rolls back to the savepoint first, so nothing of this call remains.
    auto finish = [this](RoomWrite outcome) {
        if (outcome == RoomWrite::Created || outcome == RoomWrite::Updated)
            return exec("RELEASE register_room", nullptr) ? outcome : RoomWrite::Failed;
        exec("ROLLBACK TO register_room", nullptr);
        exec("RELEASE register_room", nullptr);
        return outcome;
    };

    RoomWrite outcome = RoomWrite::Created;
    if (roomExistsLocked(room.roomOf)) {
        // Only a current member may re-register an existing room; otherwise NotMember is returned
        // before anything is written.
        if (!memberLocked(room.roomOf, room.creatorUid))
            return finish(RoomWrite::NotMember);
        // A registration without a name keeps the name the room has.
        Statement st(m_db, "UPDATE rooms SET name = COALESCE(NULLIF(?2, ''), name) WHERE room_of = ?1");
        st.bind(1, room.roomOf).bind(2, room.name);
        if (!st.run())
            return finish(RoomWrite::Failed);
        outcome = RoomWrite::Updated;
    } else {
        Statement st(m_db,
                     "INSERT INTO rooms(room_of, name, creator_uid, creator_of, photo, stime, created_at)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        // Without a name the room is called by its node.
        st.bind(1, room.roomOf)
            .bind(2, room.name.isEmpty() ? room.roomOf.section(QLatin1Char('@'), 0, 0) : room.name)
            .bind(3, room.creatorUid).bind(4, room.creatorOf)
            .bind(5, room.photo).bind(6, room.stime).bind(7, room.createdAt ? room.createdAt : nowMs());
        // The creator always becomes a member of a new room.
        if (!st.run() || !addMemberLocked(room.roomOf, room.creatorUid, nullptr))
            return finish(RoomWrite::Failed);
    }
    // Listed uids that do not belong to users are skipped without error.
    for (const QString &uid : members) {
        if (!addMemberLocked(room.roomOf, uid, nullptr))
            return finish(RoomWrite::Failed);
    }
    return finish(outcome);
}

RoomWrite PortalDb::editRoom(const QString &roomOf, const QString &byUid, const RoomEdit &edit,
                             RoomEditResult *result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    RoomEditResult done;
    // Both checks run before the savepoint, so NoRoom and NotMember leave nothing to roll back;
    // any member may edit, not only the creator.
    if (!roomExistsLocked(roomOf))
        return RoomWrite::NoRoom;
    if (!memberLocked(roomOf, byUid))
        return RoomWrite::NotMember;
    if (!exec("SAVEPOINT edit_room", nullptr))
        return RoomWrite::Failed;
    bool ok = true;
    if (!edit.name.isEmpty()) {
        Statement st(m_db, "UPDATE rooms SET name = ?2 WHERE room_of = ?1");
        st.bind(1, roomOf).bind(2, edit.name);
        ok = st.run();
    }
    // Additions run before removals, so a uid in both lists ends up removed and appears in both
    // result lists.
    for (const QString &uid : edit.add) {
        bool added = false;
        ok = ok && addMemberLocked(roomOf, uid, &added);
        if (ok && added)
            done.added.push_back(uid);
    }
    // done lists only uids actually inserted or deleted, and result is written only after the
    // savepoint is released.
    for (const QString &uid : edit.remove) {
        if (!ok)
            break;
        Statement st(m_db, "DELETE FROM room_members WHERE room_of = ?1 AND uid = ?2");
        st.bind(1, roomOf).bind(2, uid);
        ok = st.run();
        if (ok && sqlite3_changes(m_db) == 1)
            done.removed.push_back(uid);
    }
    if (!ok || !exec("RELEASE edit_room", nullptr)) {
        exec("ROLLBACK TO edit_room", nullptr);
        exec("RELEASE edit_room", nullptr);
        return RoomWrite::Failed;
    }
    if (result)
        *result = done;
    return RoomWrite::Updated;
}

std::optional<RoomRecord> PortalDb::room(const QString &roomOf)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // lastMessageId is the highest id of the room's messages, or 0 when it has none.
    Statement st(m_db,
                 "SELECT room_of, name, creator_uid, creator_of, photo, stime, created_at,"
                 " COALESCE((SELECT MAX(id) FROM messages WHERE msg_type = '1' AND to_uid = rooms.room_of), 0)"
                 " FROM rooms WHERE room_of = ?1");
    st.bind(1, roomOf);
    if (st.step() != SQLITE_ROW)
        return std::nullopt;
    RoomRecord r;
    r.roomOf = st.text(0);
    r.name = st.text(1);
    r.creatorUid = st.text(2);
    r.creatorOf = st.text(3);
    r.photo = st.text(4);
    r.stime = st.int64(5);
    r.createdAt = st.int64(6);
    r.lastMessageId = st.int64(7);
    return r;
}

bool PortalDb::isRoomMember(const QString &roomOf, const QString &uid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return memberLocked(roomOf, uid);
}

std::vector<QString> PortalDb::roomMembers(const QString &roomOf)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<QString> out;
    // rowid follows insertion order, so in a room created by registerRoom the creator comes first.
    Statement st(m_db, "SELECT uid FROM room_members WHERE room_of = ?1 ORDER BY rowid");
    st.bind(1, roomOf);
    while (st.step() == SQLITE_ROW)
        out.push_back(st.text(0));
    return out;
}

std::vector<RoomRecord> PortalDb::roomsOf(const QString &uid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<RoomRecord> out;
    // Rooms the uid is a member of; the same correlated subquery as room() gives lastMessageId.
    Statement st(m_db,
                 "SELECT r.room_of, r.name, r.creator_uid, r.creator_of, r.photo, r.stime, r.created_at,"
                 " COALESCE((SELECT MAX(mm.id) FROM messages mm"
                 "           WHERE mm.msg_type = '1' AND mm.to_uid = r.room_of), 0)"
                 " FROM rooms r JOIN room_members rm ON rm.room_of = r.room_of AND rm.uid = ?1");
    st.bind(1, uid);
    while (st.step() == SQLITE_ROW) {
        RoomRecord r;
        r.roomOf = st.text(0);
        r.name = st.text(1);
        r.creatorUid = st.text(2);
        r.creatorOf = st.text(3);
        r.photo = st.text(4);
        r.stime = st.int64(5);
        r.createdAt = st.int64(6);
        r.lastMessageId = st.int64(7);
        out.push_back(r);
    }
    // Rooms the portal was never told about but the user has written to.
    Statement unknown(m_db,
                      "SELECT m.to_uid, MAX(m.id), MIN(m.stime), MIN(m.received_at) FROM messages m"
                      " WHERE m.msg_type = '1' AND m.from_uid = ?1"
                      " AND NOT EXISTS (SELECT 1 FROM rooms r WHERE r.room_of = m.to_uid)"
                      " GROUP BY m.to_uid");
    unknown.bind(1, uid);
    // Each such room is named by its node, takes its stime from the earliest message's stime
    // (seconds) and createdAt from the earliest received_at (milliseconds), and is marked
    // unregistered.
    while (unknown.step() == SQLITE_ROW) {
        RoomRecord r;
        r.roomOf = unknown.text(0);
        r.name = r.roomOf.section(QLatin1Char('@'), 0, 0);
        r.lastMessageId = unknown.int64(1);
        r.stime = unknown.int64(2);
        r.createdAt = unknown.int64(3);
        r.registered = false;
        out.push_back(r);
    }
    return out;
}
