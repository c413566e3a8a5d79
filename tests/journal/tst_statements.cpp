// The journal's .sql files as each database gets them: the variant for that database, the
// words it spells its own way, and the values' marks.

#include "journal/statements.h"

#include <QtTest>

using namespace kv;

// Checks how SQL text is adapted to each database: placeholder rewriting by bindMarks, and
// per-backend variants chosen by Statements::parse.
class TestStatements : public QObject
{
    Q_OBJECT

private slots:
    void marks_data();
    void marks();
    void variants();
    void everyFileLoads();
};

// The SQL uses numbered $n marks. The values columns list, for each mark in the output, the
// zero-based index of the value it takes.
void TestStatements::marks_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("sqlite");
    QTest::addColumn<QList<int>>("sqliteValues");
    QTest::addColumn<QString>("postgresql");
    QTest::addColumn<QList<int>>("postgresqlValues");

    QTest::newRow("in order") << "a = $1 AND b = $2"
                              << "a = ? AND b = ?" << QList<int> { 0, 1 } << "a = $1 AND b = $2"
                              << QList<int> { 0, 1 };
    // For SQLite each occurrence becomes its own '?', so $2 twice gives values [1, 1]. PostgreSQL
    // reuses one $1 for both, with values [1].
    QTest::newRow("a value twice")
        << "a = $2 OR b = $2"
        << "a = ? OR b = ?" << QList<int> { 1, 1 } << "a = $1 OR b = $1" << QList<int> { 1 };
    // PostgreSQL renumbers by first appearance, so $3 becomes $1 and takes value index 2.
    QTest::newRow("a part using later values")
        << "UPDATE t SET a = $3 WHERE b = $2"
        << "UPDATE t SET a = ? WHERE b = ?" << QList<int> { 2, 1 }
        << "UPDATE t SET a = $1 WHERE b = $2" << QList<int> { 2, 1 };
    // $10 is read as one number, not as $1 followed by 0.
    QTest::newRow("ten and more") << "x IN ($10, $1)"
                                  << "x IN (?, ?)" << QList<int> { 9, 0 } << "x IN ($1, $2)"
                                  << QList<int> { 9, 0 };
    // A $n inside single quotes, inside a double-quoted name or right after name characters is not
    // a mark; only $3 is rewritten.
    QTest::newRow("quoted text and names")
        << "a = '$1' AND \"b$2\" = $3 AND c$4 = 0"
        << "a = '$1' AND \"b$2\" = ? AND c$4 = 0" << QList<int> { 2 }
        << "a = '$1' AND \"b$2\" = $1 AND c$4 = 0" << QList<int> { 2 };
}

// QTEST compares each result with the named column of the current row.
void TestStatements::marks()
{
    QFETCH(QString, sql);
    const BoundSql lite = bindMarks(sql, JournalBackend::SQLite);
    QTEST(lite.text, "sqlite");
    QTEST(QList<int>(lite.values.begin(), lite.values.end()), "sqliteValues");
    const BoundSql pg = bindMarks(sql, JournalBackend::PostgreSQL);
    QTEST(pg.text, "postgresql");
    QTEST(QList<int>(pg.values.begin(), pg.values.end()), "postgresqlValues");
}

// An untagged "-- name:" block is the default, and a block tagged with a backend replaces it for
// that backend. {id} is filled from word.id, text is split at ';' into parts, and comment lines
// are dropped.
void TestStatements::variants()
{
    const QStringList files { QStringLiteral("-- name: word.id [sqlite]\nINTEGER\n"
                                             "-- name: word.id [postgresql]\nBIGINT\n"
                                             "-- name: begin\nBEGIN\n"
                                             "-- name: begin [sqlite]\nBEGIN IMMEDIATE\n"
                                             "-- name: nothing [sqlite]\n"),
        QStringLiteral("-- The table.\n-- name: make\n"
                       "-- A comment inside.\nCREATE TABLE t (id {id});\n"
                       "CREATE INDEX i ON t (id);\n") };
    const Statements lite = Statements::parse(files, JournalBackend::SQLite);
    const Statements pg = Statements::parse(files, JournalBackend::PostgreSQL);
    QCOMPARE(lite.text(QStringLiteral("begin")), QStringLiteral("BEGIN IMMEDIATE"));
    QCOMPARE(pg.text(QStringLiteral("begin")), QStringLiteral("BEGIN"));
    QCOMPARE(lite.parts(QStringLiteral("make")),
        (QStringList { QStringLiteral("CREATE TABLE t (id INTEGER)"),
            QStringLiteral("CREATE INDEX i ON t (id)") }));
    QCOMPARE(
        pg.parts(QStringLiteral("make")).first(), QStringLiteral("CREATE TABLE t (id BIGINT)"));
    // The SQLite-only block with no text exists for SQLite with no parts. For PostgreSQL it is
    // absent, and asking for its parts throws std::logic_error.
    QVERIFY(lite.parts(QStringLiteral("nothing")).isEmpty());
    QVERIFY(!pg.contains(QStringLiteral("nothing")));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, pg.parts(QStringLiteral("nothing")));
}

// For each backend, every named statement must be present in the built-in files, and no part of
// schema.create may keep an unfilled '{'.
void TestStatements::everyFileLoads()
{
    // The resources are in the program, and each database has the statements only it spells.
    for (const JournalBackend b : { JournalBackend::SQLite, JournalBackend::PostgreSQL }) {
        const Statements &s = Statements::of(b);
        for (const char *name : { "session", "begin", "schema.exists", "schema.create",
                 "sittings.list", "summary.most_missed", "classes.all" })
            QVERIFY2(!s.parts(QLatin1String(name)).isEmpty(), name);
        for (const QString &part : s.parts(QStringLiteral("schema.create")))
            QVERIFY2(!part.contains(QLatin1Char('{')), qPrintable(part));
    }
}

QTEST_GUILESS_MAIN(TestStatements)
#include "tst_statements.moc"
