/*
 * Turns the compiled-in .sql resources into named statements for each database, and rewrites their
 * $n value marks into the form that database binds. of() reads every *.sql file of the resource
 * folder once per backend and hands them to parse(). parse() splits them at "-- name:" headers
 * into parts ending in ";", where a ";" inside a $$ function body ends no part. A variant tagged
 * for the backend wins over an untagged one, and {id} and {clustered} are replaced by the word.*
 * statements. bindMarks and shiftMarks both go through forEachMark, which leaves quoted text
 * alone.
 */
#include "journal/statements.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <stdexcept>

// Registers the journalsql resource so that SqlFolder can be listed; the load in of() calls it
// before its first read.
static void initJournalSql()
{
    Q_INIT_RESOURCE(journalsql);
}

namespace kv {

namespace {

const QString SqlFolder = QStringLiteral(":/journal/sql");

// Calls `mark` for every $n outside quotes with the text before it, and returns the rest.
template <typename F> QString forEachMark(const QString &sql, F &&mark)
{
    QString out;
    out.reserve(sql.size());
    // Holds the opening quote while inside a quoted span and is null outside one, so a $n written
    // inside '...' or "..." is copied unchanged.
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
            continue;
        }
        // A $ right after a letter, digit or underscore is part of a name, as in col$1, and is not
        // a mark. A $$ is never taken for a mark, because the character after the $ must be a
        // digit.
        const bool afterName = i > 0 && (sql[i - 1].isLetterOrNumber() || sql[i - 1] == u'_');
        if (c == u'$' && !afterName && i + 1 < sql.size() && sql[i + 1].isDigit()) {
            qsizetype end = i + 1;
            while (end < sql.size() && sql[end].isDigit())
                ++end;
            out += mark(sql.mid(i + 1, end - i - 1).toInt());
            // For "a = $12 and", mark(12) is called, and i is set on the last digit so that the
            // loop's ++i lands on the space.
            i = end - 1;
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

QVariantList BoundSql::pick(const QVariantList &all) const
{
    QVariantList out;
    out.reserve(qsizetype(values.size()));
    // Each mark's index picks its value, so values {1, 0} with all = {x, y} gives {y, x}. An index
    // past the end means the text uses a $n beyond the values passed.
    for (int index : values) {
        if (index < 0 || index >= all.size())
            throw std::logic_error("a statement uses a value it was not given");
        out << all[index];
    }
    return out;
}

BoundSql bindMarks(const QString &sql, JournalBackend backend)
{
    BoundSql bound;
    if (backend == JournalBackend::SQLite) {
        // Every occurrence becomes its own "?", so "$2 or $2" yields values {1, 1}, and the second
        // value is bound twice.
        bound.text = forEachMark(sql, [&](int n) {
            bound.values.push_back(n - 1);
            return QStringLiteral("?");
        });
    } else {
        bound.text = forEachMark(sql, [&](int n) {
            // Marks are numbered again in order of first use, so "$3 and $1 and $3" becomes "$1
            // and $2 and $1" with values {2, 0}.
            auto it = std::find(bound.values.begin(), bound.values.end(), n - 1);
            if (it == bound.values.end())
                it = bound.values.insert(bound.values.end(), n - 1);
            return QStringLiteral("$%1").arg(it - bound.values.begin() + 1);
        });
    }
    return bound;
}

QString shiftMarks(const QString &sql, int offset)
{
    // With offset 2, "$1" becomes "$3"; marks inside quotes keep their numbers.
    return forEachMark(sql, [&](int n) { return QStringLiteral("$%1").arg(n + offset); });
}

Statements Statements::parse(const QStringList &files, JournalBackend backend)
{
    // captured(2) is empty for a statement that serves both databases, and holds the database's
    // name for a variant meant for one of them.
    static const QRegularExpression header(
        QStringLiteral(R"(^--\s*name:\s*([\w.]+)\s*(?:\[(sqlite|postgresql)\])?\s*$)"));
    static const QRegularExpression partEnd(QStringLiteral(R"(;\s*$)"));
    const QString mine = backend == JournalBackend::SQLite ? QStringLiteral("sqlite")
                                                           : QStringLiteral("postgresql");
    Statements out;
    QHash<QString, bool> ownVariant; // a statement given for this database in particular
    for (const QString &file : files) {
        QString name;
        // Lines before a file's first header are dropped, because the name is still empty; skip is
        // true under a header tagged for the other database.
        bool skip = true;
        bool own = false;
        QStringList parts;
        QString current;
        bool inBody = false; // between the $$ of a function's body, whose ";" end no part
        auto finish = [&] {
            // Text after the last ";" of a statement still becomes a part of its own.
            if (!current.trimmed().isEmpty())
                parts << current.trimmed();
            // A variant tagged for this database is never replaced by an untagged one of the same
            // name, whichever file comes first. Otherwise a later definition replaces an earlier
            // one.
            if (!skip && (own || !ownVariant.value(name))) {
                out.m_statements.insert(name, parts);
                ownVariant.insert(name, own);
            }
            parts.clear();
            current.clear();
        };
        for (const QString &line : file.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = header.match(line);
            if (m.hasMatch()) {
                if (!name.isEmpty())
                    finish();
                name = m.captured(1);
                own = !m.captured(2).isEmpty();
                skip = own && m.captured(2) != mine;
                continue;
            }
            // Only whole comment lines are dropped; a "--" after code on the same line stays in
            // the text.
            if (name.isEmpty() || line.trimmed().startsWith(QLatin1String("--")))
                continue;
            current += line + QLatin1Char('\n');
            // An odd number of $$ on a line opens or closes a function body. A line with both of
            // its $$ leaves the state as it was.
            if (line.count(QLatin1String("$$")) % 2 == 1)
                inBody = !inBody;
            if (!inBody && partEnd.match(line).hasMatch()) {
                // A line ending in ";" (with trailing blanks allowed) ends the part, and its ";"
                // is chopped.
                current = current.trimmed();
                current.chop(1);
                parts << current.trimmed();
                current.clear();
            }
        }
        if (!name.isEmpty())
            finish();
    }
    // The words that differ between the databases go into the statements that use them.
    static const QRegularExpression word(QStringLiteral(R"(\{(id|clustered)\})"));
    for (QStringList &parts : out.m_statements) {
        for (QString &part : parts) {
            QRegularExpressionMatch m;
            // The match starts again from the beginning after each replacement. text() throws when
            // word.id or word.clustered is missing or has several parts.
            while ((m = word.match(part)).hasMatch())
                part.replace(m.capturedStart(), m.capturedLength(),
                    out.text(QStringLiteral("word.") + m.captured(1)));
        }
    }
    return out;
}

const Statements &Statements::of(JournalBackend backend)
{
    // Both backends are loaded on the first call, whichever one is asked for, and function-local
    // statics are initialised only once. Files are read in name order, which decides which of two
    // untagged definitions of one name is kept.
    static const auto load = [](JournalBackend b) {
        initJournalSql();
        QStringList files;
        for (const QString &name :
            QDir(SqlFolder).entryList({ QStringLiteral("*.sql") }, QDir::Files, QDir::Name)) {
            QFile f(SqlFolder + QLatin1Char('/') + name);
            // A resource that will not open is a fault of the program, so it is reported as
            // std::logic_error rather than JournalError.
            if (!f.open(QIODevice::ReadOnly))
                throw std::logic_error("the journal's SQL is missing from the program");
            files << QString::fromUtf8(f.readAll());
        }
        return parse(files, b);
    };
    static const Statements sqlite = load(JournalBackend::SQLite);
    static const Statements postgres = load(JournalBackend::PostgreSQL);
    return backend == JournalBackend::SQLite ? sqlite : postgres;
}

const QStringList &Statements::parts(const QString &name) const
{
    const auto it = m_statements.constFind(name);
    if (it == m_statements.constEnd())
        throw std::logic_error("no journal statement " + name.toStdString());
    return *it;
}

QString Statements::text(const QString &name) const
{
    const QStringList &p = parts(name);
    if (p.size() > 1)
        throw std::logic_error("journal statement " + name.toStdString() + " has several parts");
    return p.value(0);
}

} // namespace kv
