#include "PortalDb.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

#include <sqlite3.h>

namespace {

constexpr int kSchemaVersion = 1;

// A prepared statement that finalises itself. Text is bound as UTF-8 copies.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_stmt != nullptr; }

    Statement &bind(int index, const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(int index, qint64 value)
    {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    Statement &bindNull(int index)
    {
        sqlite3_bind_null(m_stmt, index);
        return *this;
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }
    bool run() { return step() == SQLITE_DONE; }

    QString text(int column) const
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
    }
    qint64 int64(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

const char *const kUserColumns =
    "SELECT u.id, u.uid, u.org_oid, u.login_name, u.display_name, u.priv_name, "
    "COALESCE(d.name, ''), u.sex, u.mobile, u.signature, u.avatar, u.is_friends "
    "FROM users u LEFT JOIN departments d ON d.id = u.dept_id ";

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
    return u;
}

QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    auto *gen = QRandomGenerator::system();
    for (int i = 0; i < bytes; ++i)
        raw[i] = static_cast<char>(gen->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

qint64 now() { return QDateTime::currentSecsSinceEpoch(); }

// Equal-time comparison of two hash texts.
bool sameHash(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    ushort diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= a.at(i).unicode() ^ b.at(i).unicode();
    return diff == 0;
}

} // namespace

PortalDb::PortalDb() = default;

PortalDb::~PortalDb()
{
    if (m_db)
        sqlite3_close(m_db);
}

QString PortalDb::lastError() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("database not open");
}

bool PortalDb::exec(const char *sql, QString *error)
{
    char *msg = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(msg ? msg : "unknown error");
        sqlite3_free(msg);
        return false;
    }
    return true;
}

bool PortalDb::open(const QString &path, QString *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QByteArray file = path.toUtf8();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        if (error)
            *error = lastError();
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, 5000);
    if (!exec("PRAGMA foreign_keys = ON", error))
        return false;
    if (hasSchema())
        return true;

    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    if (!createSchema(error) || !seed(error)) {
        exec("ROLLBACK", nullptr);
        return false;
    }
    if (!exec("COMMIT", error))
        return false;
    m_seeded = true;
    return true;
}

bool PortalDb::hasSchema()
{
    Statement st(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
    return st.ok() && st.step() == SQLITE_ROW;
}

bool PortalDb::createSchema(QString *error)
{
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
        if (!exec(sql, error))
            return false;
    }
    Statement st(m_db, "INSERT INTO meta(key, value) VALUES ('schema_version', ?1)");
    st.bind(1, QString::number(kSchemaVersion));
    if (!st.run()) {
        if (error)
            *error = lastError();
        return false;
    }
    return true;
}

QString PortalDb::hashPassword(const QString &salt, const QString &password)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(salt.toUtf8());
    h.addData(password.toUtf8());
    return QString::fromLatin1(h.result().toHex());
}

bool PortalDb::addUser(const UserRecord &u, qint64 deptId, const QString &password,
                       int email, int todo, QString *error)
{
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
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement st(m_db,
                 "SELECT u.id, u.uid, u.org_oid, u.login_name, u.display_name, u.priv_name,"
                 " COALESCE(d.name, ''), u.sex, u.mobile, u.signature, u.avatar, u.is_friends,"
                 " u.password_salt, u.password_hash"
                 " FROM users u LEFT JOIN departments d ON d.id = u.dept_id"
                 " WHERE u.login_name = ?1");
    st.bind(1, loginName);
    if (st.step() != SQLITE_ROW)
        return AuthResult::BadCredentials;
    const UserRecord u = readUser(st);
    if (!sameHash(hashPassword(st.text(12), password), st.text(13)))
        return AuthResult::BadCredentials;
    if (!orgOid.isEmpty() && orgOid != u.orgOid)
        return AuthResult::BadCredentials;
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
    purge.bind(1, t - 86400);
    purge.run();

    const QString id = randomHex(16).toUpper();
    Statement st(m_db, "INSERT INTO sessions(id, user_id, created_at, expires_at) VALUES (?1, ?2, ?3, ?4)");
    st.bind(1, id).bind(2, userId).bind(3, t).bind(4, t + lifetimeSecs);
    return st.run() ? id : QString();
}

std::optional<UserRecord> PortalDb::sessionUser(const QString &sessionId, qint64 lifetimeSecs)
{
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
    Statement touch(m_db, "UPDATE sessions SET expires_at = ?2 WHERE id = ?1 AND expires_at < ?2");
    touch.bind(1, sessionId).bind(2, t + lifetimeSecs);
    touch.run();
    return u;
}

bool PortalDb::endSession(const QString &sessionId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement st(m_db, "DELETE FROM sessions WHERE id = ?1 AND expires_at > ?2");
    st.bind(1, sessionId).bind(2, now());
    return st.run() && sqlite3_changes(m_db) > 0;
}

int PortalDb::expireSessions(const QString &uid, const QString &sessionId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement st(m_db,
                 "UPDATE sessions SET expires_at = 0 WHERE expires_at > ?1"
                 " AND (?2 IS NULL OR user_id = (SELECT id FROM users WHERE uid = ?2))"
                 " AND (?3 IS NULL OR id = ?3)");
    st.bind(1, now());
    if (uid.isEmpty())
        st.bindNull(2);
    else
        st.bind(2, uid);
    if (sessionId.isEmpty())
        st.bindNull(3);
    else
        st.bind(3, sessionId);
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
    if (st.step() == SQLITE_ROW) {
        c.email = int(st.int64(0));
        c.todo = int(st.int64(1));
    }
    return c;
}

bool PortalDb::setNoticeCounts(qint64 userId, int email, int todo)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement st(m_db,
                 "INSERT INTO notice_counts(user_id, email_count, todo_count) VALUES (?1, ?2, ?3)"
                 " ON CONFLICT(user_id) DO UPDATE SET email_count = excluded.email_count,"
                 " todo_count = excluded.todo_count");
    st.bind(1, userId).bind(2, qint64(email)).bind(3, qint64(todo));
    return st.run();
}
