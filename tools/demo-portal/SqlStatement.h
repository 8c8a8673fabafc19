/*
 * Owns one SQLite prepared statement from preparation to finalisation. The constructor prepares
 * the SQL, the bind calls fill 1-based parameters and return *this so they chain, step() or run()
 * executes it, and text(), int64() and isNull() read columns of the current row. A failed prepare
 * leaves the handle null, which ok() reports and step() answers with SQLITE_MISUSE. Copying is
 * deleted, so one object finalises each handle.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

// A prepared statement that finalises itself. Text is bound as UTF-8 copies;
// every value reaches SQLite as a bound parameter.
class SqlStatement
{
public:
    SqlStatement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    SqlStatement(sqlite3 *db, const std::string &sql) : SqlStatement(db, sql.c_str()) {}
    ~SqlStatement() { sqlite3_finalize(m_stmt); }
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;

    bool ok() const { return m_stmt != nullptr; }

    SqlStatement &bind(int index, const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, which is required because utf8 is
        // destroyed when bind returns.
        sqlite3_bind_text(m_stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
        return *this;
    }
    SqlStatement &bind(int index, qint64 value)
    {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    SqlStatement &bindNull(int index)
    {
        sqlite3_bind_null(m_stmt, index);
        return *this;
    }
    // Empty text binds NULL.
    SqlStatement &bindOptional(int index, const QString &value)
    {
        return value.isEmpty() ? bindNull(index) : bind(index, value);
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }
    bool run() { return step() == SQLITE_DONE; }

    QString text(int column) const
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        // The byte count from sqlite3_column_bytes gives the exact length; a NULL column has no
        // text pointer and comes back as a null QString.
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
    }
    qint64 int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

private:
    sqlite3_stmt *m_stmt = nullptr;
};
