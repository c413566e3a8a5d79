#pragma once

#include "journal/settings.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace kv {

// The journal's SQL, kept in the .sql files of journal/sql/ (compiled in as resources): each
// statement under its name, as one database runs it. Statements are written with $1, $2, ...
// for their values, whichever the database.
class Statements
{
public:
    // The statements as `backend` runs them, read from the resources once.
    static const Statements &of(JournalBackend backend);
    // The statement's parts, one SQL statement each; throws std::logic_error for a name no
    // file defines (a fault of the program, not of the database).
    const QStringList &parts(const QString &name) const;
    // The statement when it has one part.
    QString text(const QString &name) const;
    bool contains(const QString &name) const { return m_statements.contains(name); }

    // Reads the files' text; public for the test of the files themselves.
    static Statements parse(const QStringList &files, JournalBackend backend);

private:
    QHash<QString, QStringList> m_statements;
};

// One part made ready for a database: its text with the values' marks as that database wants
// them, and for each mark of the text the index of its value in the caller's list.
struct BoundSql
{
    QString text;
    std::vector<int> values;

    QVariantList pick(const QVariantList &all) const;
};

// SQLite: every $n becomes "?" (a value may be used twice). PostgreSQL: the marks used are
// numbered again from $1, so that a part of a statement gets only the values it uses.
BoundSql bindMarks(const QString &sql, JournalBackend backend);

// `sql` with its marks $n moved up by `offset`, for conditions put together in one statement.
QString shiftMarks(const QString &sql, int offset);

} // namespace kv
