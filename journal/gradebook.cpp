/*
 * Builds a class's gradebook grid from journal sittings and renders it as text. makeGradebook
 * gives each marked sitting a column key: the local day, control work before game, and the
 * sections when by work. It gives a row to every listed pupil and to anyone else with marks, files
 * the marks in the order sat, then sorts the rows in Russian collation. cell, average and
 * gradebookCsv only read that finished grid, whose rows each hold one mark list per column.
 */
#include "journal/gradebook.h"

#include "journal/csv.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <map>
#include <tuple>

namespace kv {

namespace {

// The mode's place in a column key: 0 for a control work and this for a game, so a day's
// control-work column comes before its game column.
const int kModeGame = 1;

// Columns sort by day, then control works before games, then sections.
using ColumnKey = std::tuple<QDate, int, QString>;

// The day is the local date of the UTC start. By date the sections part stays empty, so all
// control works of one day share a column, while a game that day still gets its own.
ColumnKey keyOf(const SittingRow &row, GradebookColumns by)
{
    return { row.started.toLocalTime().date(), row.mode == SittingMode::Game ? kModeGame : 0,
        by == GradebookColumns::ByWork ? row.sections : QString() };
}

} // namespace

QString GradebookColumn::title() const
{
    // Pieces are appended in a fixed order (day, sections, then the game suffix), so a game shown
    // by work reads like "05.12 Дроби игра".
    QString t = day.toString(QStringLiteral("dd.MM"));
    if (!sections.isEmpty())
        t += QLatin1Char(' ') + sections;
    if (mode == SittingMode::Game)
        t += QStringLiteral(" игра");
    return t;
}

std::vector<int> GradebookRow::allMarks() const
{
    std::vector<int> all;
    // Columns are taken left to right, and each column's marks in the order sat.
    for (const std::vector<int> &day : marks)
        all.insert(all.end(), day.begin(), day.end());
    return all;
}

QString Gradebook::cell(std::size_t row, std::size_t column) const
{
    QStringList out;
    // at() throws std::out_of_range for a row or column outside the grid.
    for (int mark : rows.at(row).marks.at(column))
        out << QString::number(mark);
    return out.join(QLatin1Char(' '));
}

QString Gradebook::average(std::size_t row) const
{
    return averageMarkText(rows.at(row).allMarks());
}

QString averageMarkText(const std::vector<int> &marks)
{
    // No marks gives an empty string rather than 0,00, and also keeps n from being zero in the
    // division below.
    if (marks.empty())
        return {};
    long long sum = 0;
    for (int m : marks)
        sum += m;
    const long long n = static_cast<long long>(marks.size());
    // In whole hundredths, so that 4,125 goes up as a teacher rounds, not as a double lands.
    const long long hundredths = (sum * 200 + n) / (2 * n);
    // Example: marks 4, 4, 5 give sum 13 and n 3, so (2600 + 3) / 6 = 433, shown as 4,33. Marks
    // summing 33 over 8 give (6600 + 8) / 16 = 413, shown as 4,13; the padded second field keeps
    // 405 as 4,05.
    return QStringLiteral("%1,%2")
        .arg(hundredths / 100)
        .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

Gradebook makeGradebook(const QString &className, const std::vector<PupilInfo> &pupils,
    const std::vector<SittingRow> &sittings, GradebookColumns by)
{
    Gradebook g;
    g.className = className;

    // Ordered map from column key to column index, so iteration yields keys by day, then mode,
    // then sections. A mark outside 2 to 5, such as 0, is skipped, and a day with only such
    // sittings gets no column.
    std::map<ColumnKey, std::size_t> columnOf;
    std::vector<const SittingRow *> marked;
    for (const SittingRow &s : sittings) {
        // A sitting without a mark (none was worked out) has nothing to put in the grid.
        if (s.mark < 2 || s.mark > 5)
            continue;
        marked.push_back(&s);
        columnOf.emplace(keyOf(s, by), 0);
    }
    // Indices are handed out in key order, so the columns vector and the map agree and the columns
    // come out in date order.
    for (auto &[key, index] : columnOf) {
        index = g.columns.size();
        g.columns.push_back({ std::get<0>(key),
            std::get<1>(key) == kModeGame ? SittingMode::Game : SittingMode::ControlWork,
            std::get<2>(key) });
    }

    std::map<QString, std::size_t> rowOf;
    // Finds or adds a pupil's row and returns its index; a name seen again keeps its first row and
    // its first hidden flag. Rows are made only after every column exists, so each row gets one
    // mark list per column.
    const auto addRow = [&](const QString &name, bool hidden) {
        const auto [at, added] = rowOf.emplace(name, g.rows.size());
        if (added)
            g.rows.push_back({ name, hidden, std::vector<std::vector<int>>(g.columns.size()) });
        return at->second;
    };
    // Every visible pupil gets a row even with no marks; hidden pupils get one only through a mark
    // below.
    for (const PupilInfo &p : pupils) {
        if (!p.hidden)
            addRow(p.name, false);
    }
    // Sorting by start before filling puts each cell's marks in the order sat, e.g. "3 5" for a 3
    // and then a 5 in one column.
    std::sort(marked.begin(), marked.end(),
        [](const SittingRow *a, const SittingRow *b) { return a->started < b->started; });
    for (const SittingRow *s : marked) {
        // A marked pupil who is hidden on the list gets a row flagged hidden; a name on no list
        // gets a visible row.
        const bool hidden = std::any_of(pupils.begin(), pupils.end(),
            [s](const PupilInfo &p) { return p.hidden && p.name == s->pupil; });
        g.rows[addRow(s->pupil, hidden)].marks[columnOf.at(keyOf(*s, by))].push_back(s->mark);
    }

    // Rows are ordered case-insensitively in Russian collation; stable_sort keeps names that
    // compare equal in the order they were added.
    QCollator russian { QLocale(QLocale::Russian, QLocale::Russia) };
    russian.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(
        g.rows.begin(), g.rows.end(), [&](const GradebookRow &a, const GradebookRow &b) {
            return russian.compare(a.pupil, b.pupil) < 0;
        });
    return g;
}

QByteArray gradebookCsv(const Gradebook &g)
{
    QByteArray out("\xEF\xBB\xBF");
    QStringList header { QStringLiteral("Ученик") };
    for (const GradebookColumn &c : g.columns)
        header << c.title();
    header << QStringLiteral("Средний балл");
    out += csvLine(header);
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        QStringList fields { g.rows[r].pupil };
        for (std::size_t c = 0; c < g.columns.size(); ++c)
            fields << g.cell(r, c);
        fields << g.average(r);
        out += csvLine(fields);
    }
    return out;
}

} // namespace kv
