/*
 * Tests how makeGradebook turns a class's pupil list and sitting rows into a grid, how average
 * marks are written as text, and the CSV export. Helpers turn short "pupil|day|mark|extra" strings
 * into SittingRow records and '*'-marked names into hidden PupilInfo entries. The finished grid is
 * rendered back to one string per row. Each data-driven case then compares the column titles and
 * all cells, averages included, as plain text. The cases cover date and work columns, hidden and
 * unlisted pupils, unmarked sittings, Russian alphabetical order, rounding, and CSV quoting.
 */
#include "journal/gradebook.h"

#include <QTest>

using namespace kv;

namespace {

// "Пупкин Вася|3|4" a control work on the 3rd of December marked 4; "...|3|5|игра" a game;
// "...|3|4|Дроби" a control work over that section. Listed out of order on purpose.
std::vector<SittingRow> sittings(const QStringList &briefs)
{
    std::vector<SittingRow> rows;
    // Each brief starts one minute after the one before it, so no two sittings share a start time.
    int minute = 0;
    for (const QString &brief : briefs) {
        const QStringList f = brief.split(QLatin1Char('|'));
        SittingRow r;
        r.id = QUuid::createUuid();
        r.pupil = f[0];
        r.className = QStringLiteral("7Б");
        // Local time, so that the day is the one the teacher saw.
        r.started
            = QDateTime(QDate(2026, 12, f[1].toInt()), QTime(9, 0).addSecs(60 * minute++)).toUTC();
        r.finished = r.started.addSecs(300);
        r.mark = f[2].toInt();
        const QString extra = f.value(3);
        // "игра" makes a game with no sections. Any other fourth field becomes the sections text,
        // and a missing one becomes "Дроби".
        if (extra == QStringLiteral("игра"))
            r.mode = SittingMode::Game;
        else
            r.sections = extra.isEmpty() ? QStringLiteral("Дроби") : extra;
        rows.push_back(r);
    }
    // The rows are reversed, so the dates in the grid must be put in order by makeGradebook
    // itself.
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// "Сидоров Иван" on the list, "*Сидоров Иван" hidden.
std::vector<PupilInfo> pupils(const QStringList &names)
{
    std::vector<PupilInfo> list;
    for (const QString &n : names) {
        const bool hidden = n.startsWith(QLatin1Char('*'));
        list.push_back({ hidden ? n.mid(1) : n, hidden, 0 });
    }
    return list;
}

// A row as "Иванова Мария: 3 5|4|4,33", "(скрыт)" after a hidden pupil's name.
QStringList shown(const Gradebook &g)
{
    QStringList out;
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        QStringList cells;
        for (std::size_t c = 0; c < g.columns.size(); ++c)
            cells << g.cell(r, c);
        cells << g.average(r);
        out << g.rows[r].pupil + (g.rows[r].hidden ? QStringLiteral(" (скрыт)") : QString())
                + QStringLiteral(": ") + cells.join(QLatin1Char('|'));
    }
    return out;
}

QStringList titles(const Gradebook &g)
{
    QStringList out;
    for (const GradebookColumn &c : g.columns)
        out << c.title();
    return out;
}

} // namespace

class TestGradebook : public QObject
{
    Q_OBJECT

private slots:
    void grid_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QStringList>("sat");
        QTest::addColumn<bool>("byWork");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QStringList>("rows");

        const QString ivanova = QStringLiteral("Иванова Мария");
        const QString petrov = QStringLiteral("Петров Олег");

        // Petrov is listed first, yet Ivanova's row comes first, so rows are sorted by name. Her
        // columns come out in date order, and her average is (3+4+5)/3 = 4,00.
        QTest::newRow("days in order, a pupil with none")
            << QStringList { petrov, ivanova }
            << QStringList { ivanova + "|5|4", ivanova + "|1|3", ivanova + "|9|5" } << false
            << QStringList { "01.12", "05.12", "09.12" }
            << QStringList { "Иванова Мария: 3|4|5|4,00", "Петров Олег: |||" };
        // Both marks share one cell, joined by a space. The average counts each mark: (3+5)/2 =
        // 4,00.
        QTest::newRow("two sittings on one day share the day's cell")
            << QStringList { ivanova } << QStringList { ivanova + "|2|3", ivanova + "|2|5" }
            << false << QStringList { "02.12" } << QStringList { "Иванова Мария: 3 5|4,00" };
        QTest::newRow("by work, two sections of a day are two columns")
            << QStringList { ivanova }
            << QStringList { ivanova + "|2|3|Дроби", ivanova + "|2|5|Углы" } << true
            << QStringList { "02.12 Дроби", "02.12 Углы" }
            << QStringList { "Иванова Мария: 3|5|4,00" };
        QTest::newRow("by work, one work sat by two pupils is one column")
            << QStringList { ivanova, petrov }
            << QStringList { ivanova + "|2|3|Дроби", petrov + "|2|4|Дроби" } << true
            << QStringList { "02.12 Дроби" }
            << QStringList { "Иванова Мария: 3|3,00", "Петров Олег: 4|4,00" };
        QTest::newRow("games and control works never share a column")
            << QStringList { ivanova } << QStringList { ivanova + "|2|3|игра", ivanova + "|2|5" }
            << false << QStringList { "02.12", "02.12 игра" }
            << QStringList { "Иванова Мария: 5|3|4,00" };
        // Orlov is hidden and has no marks, so he gets no row. Petrov is hidden but has a mark, so
        // he appears with the hidden tag.
        QTest::newRow("a hidden pupil only with marks")
            << QStringList { ivanova, "*" + petrov, QStringLiteral("*Орлов Илья") }
            << QStringList { petrov + "|3|2" } << false << QStringList { "03.12" }
            << QStringList { "Иванова Мария: |", "Петров Олег (скрыт): 2|2,00" };
        // A pupil found only in a sitting still gets a row, sorted by name before Ivanova.
        QTest::newRow("a name on no list but in a sitting")
            << QStringList { ivanova } << QStringList { QStringLiteral("Гость Гостев|3|4") }
            << false << QStringList { "03.12" }
            << QStringList { "Гость Гостев: 4|4,00", "Иванова Мария: |" };
        // A mark of 0 produces no column and no average, leaving the row with only its name.
        QTest::newRow("a sitting with no mark is not a column")
            << QStringList { ivanova } << QStringList { ivanova + "|3|0" } << false
            << QStringList {} << QStringList { "Иванова Мария: " };
        // Code points would put Ё before А and lower case after Я.
        QTest::newRow("the Russian alphabet")
            << QStringList { QStringLiteral("Жуков Иван"), QStringLiteral("Ёлкин Пётр"),
                   QStringLiteral("Егоров Лев"), QStringLiteral("абрамов Ян"),
                   QStringLiteral("Яковлев Ян") }
            << QStringList {} << false << QStringList {}
            << QStringList {
                   "абрамов Ян: ", "Егоров Лев: ", "Ёлкин Пётр: ", "Жуков Иван: ", "Яковлев Ян: "
               };
    }

    void grid()
    {
        QFETCH(QStringList, list);
        QFETCH(QStringList, sat);
        QFETCH(bool, byWork);
        const Gradebook g = makeGradebook(QStringLiteral("7Б"), pupils(list), sittings(sat),
            byWork ? GradebookColumns::ByWork : GradebookColumns::ByDate);
        QTEST(titles(g), "columns");
        QTEST(shown(g), "rows");
    }

    void average_data()
    {
        QTest::addColumn<QList<int>>("marks");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QList<int> {} << QString();
        QTest::newRow("one") << QList<int> { 5 } << QStringLiteral("5,00");
        // 13/3 = 4,333… is written with a comma and two decimals, rounding down. 14/3 = 4,666…
        // rounds up to 4,67.
        QTest::newRow("thirds down") << QList<int> { 5, 4, 4 } << QStringLiteral("4,33");
        QTest::newRow("thirds up") << QList<int> { 5, 5, 4 } << QStringLiteral("4,67");
        QTest::newRow("a half") << QList<int> { 4, 5 } << QStringLiteral("4,50");
        // 4,125 exactly: the half goes up.
        QTest::newRow("half of a hundredth")
            << QList<int> { 5, 5, 4, 4, 4, 4, 4, 3 } << QStringLiteral("4,13");
    }

    void average()
    {
        QFETCH(QList<int>, marks);
        QTEST(averageMarkText(std::vector<int>(marks.begin(), marks.end())), "text");
    }

    // The CSV is the grid as shown: the header, a row a pupil, the average last; a cell the
    // spreadsheet would split is quoted.
    void csvHasTheGridsShape()
    {
        const QString ivanova = QStringLiteral("Иванова Мария");
        // In the work view, both sittings on the 2nd with the sections "Дроби; Углы" share one
        // column, shown as "3 5". The sitting on the 4th gets its own column. The average is
        // (3+5+4)/3 = 4,00.
        const Gradebook g = makeGradebook(QStringLiteral("7Б"),
            pupils({ ivanova, QStringLiteral("Петров Олег") }),
            sittings({ ivanova + "|2|3|Дроби; Углы", ivanova + "|2|5|Дроби; Углы",
                ivanova + "|4|4|Углы" }),
            GradebookColumns::ByWork);
        const QByteArray csv = gradebookCsv(g);
        // The file begins with the three UTF-8 byte-order-mark bytes, which are skipped before the
        // text is split.
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        // Rows end with CRLF, so the final row terminator leaves an empty last element. The title
        // that contains ';' is quoted, because ';' is the separator.
        QCOMPARE(QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n")),
            QStringList({ QStringLiteral("Ученик;\"02.12 Дроби; Углы\";04.12 Углы;Средний балл"),
                QStringLiteral("Иванова Мария;3 5;4;4,00"), QStringLiteral("Петров Олег;;;"),
                QString() }));
    }
};

QTEST_GUILESS_MAIN(TestGradebook)
#include "tst_gradebook.moc"
