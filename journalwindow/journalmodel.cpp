/*
 * Holds the two table models of the journal window: the list of sittings and the gradebook. The
 * sittings model keeps only the rows its ShownSittings filter lets through and keeps them in the
 * current sort order: appendRows sorts the new rows and merges them in, sort reorders everything,
 * and both go through reorder, which moves persistent indexes so selections follow their rows. Row
 * flags and the conflict set give the warning mark, the remarks and the suspicion list. The
 * gradebook model shows a Gradebook as a pupil column, one column per gradebook column and an
 * average.
 */
#include "journalwindow/journalmodel.h"

#include "journal/csv.h"
#include "journalwindow/journalcharts.h"
#include "journalwindow/journalwords.h"

#include <QColor>
#include <QLocale>

#include <algorithm>
#include <iterator>
#include <numeric>

namespace kv {

// The filter and the conflicts are set inside the reset, before appendRows, so the new rows are
// filtered by the new settings.
void JournalSittingsModel::setRows(
    std::vector<SittingRow> rows, QSet<QUuid> conflicts, ShownSittings shown)
{
    beginResetModel();
    m_rows.clear();
    m_conflicts = std::move(conflicts);
    m_shown = shown;
    endResetModel();
    appendRows(std::move(rows));
}

void JournalSittingsModel::appendRows(std::vector<SittingRow> rows)
{
    // suspectOnly drops rows without suspicion and serverOnly drops rows not scored on the server;
    // with both set, a row must pass both.
    std::erase_if(rows, [&](const SittingRow &row) {
        return (m_shown.suspectOnly && !suspect(row))
            || (m_shown.serverOnly && !row.scoredOnServer);
    });
    // With nothing left, no insert is announced; an empty range would have its last row before its
    // first.
    if (rows.empty())
        return;
    const size_t had = m_rows.size();
    // New rows are first appended at the end, then moved into place by reorder.
    beginInsertRows({}, int(had), int(had + rows.size() - 1));
    m_rows.insert(
        m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
    // The rows shown are in order already: the new ones sorted, then merged in, equal rows
    // keeping the order the journal gave them.
    std::vector<size_t> added(m_rows.size() - had);
    // added holds the indexes of the new rows, had to size minus one.
    std::iota(added.begin(), added.end(), had);
    std::stable_sort(added.begin(), added.end(),
        [&](size_t a, size_t b) { return before(m_rows[a], m_rows[b]); });
    std::vector<size_t> order;
    order.reserve(m_rows.size());
    size_t i = 0;
    auto j = added.begin();
    // A merge of the old order with the sorted new rows; on a tie the old row goes first. For
    // example, old rows A, C and a new B between them give order 0, 2, 1.
    while (i < had || j != added.end()) {
        if (j == added.end() || (i < had && !before(m_rows[*j], m_rows[i])))
            order.push_back(i++);
        else
            order.push_back(*j++);
    }
    reorder(order);
}

// order[k] is the old index of the row placed at k, and must name every row once; placeOf is its
// inverse, used to move each persistent index to its row's new place in the same column.
void JournalSittingsModel::reorder(const std::vector<size_t> &order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<SittingRow> rows;
    rows.reserve(order.size());
    std::vector<int> placeOf(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        rows.push_back(std::move(m_rows[order[k]]));
        placeOf[order[k]] = int(k);
    }
    m_rows = std::move(rows);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &at : from)
        to << index(placeOf[size_t(at.row())], at.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Returns null outside the rows, so callers need no range check.
const SittingRow *JournalSittingsModel::rowAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[size_t(row)] : nullptr;
}

int JournalSittingsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int JournalSittingsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Negative durations show as zero; hours appear only from one hour on, e.g. 3725 gives "1:02:05"
// and 125 gives "2:05".
QString JournalSittingsModel::durationText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

// The last flag is raised only when the journal's sittings run on the server and this one was not
// scored there.
QStringList JournalSittingsModel::suspicions(const SittingRow &row) const
{
    return kv::suspicions(
        row.late, row.unlisted, conflict(row.id), m_serverSittings && !row.scoredOnServer);
}

// A flag raised on any list row with the same id is added to the record's own.
QStringList JournalSittingsModel::suspicions(const SittingRecord &record) const
{
    // The list's row carries what the journal found on receiving the sitting.
    bool late = record.late, unlisted = record.unlisted;
    for (const SittingRow &row : m_rows) {
        if (row.id == record.id) {
            late = late || row.late;
            unlisted = unlisted || row.unlisted;
        }
    }
    return kv::suspicions(
        late, unlisted, conflict(record.id), m_serverSittings && !record.scoredOnServer);
}

// Joins the remarks with commas; a row without any gives an empty string.
QString JournalSittingsModel::remarks(const SittingRow &row, bool conflict)
{
    QStringList out;
    if (row.interrupted)
        out << QStringLiteral("прервана");
    if (row.lostControl > 0)
        out << QStringLiteral("потерян (%1)").arg(row.lostControl);
    if (row.unlisted)
        out << QStringLiteral("нет в списке класса");
    if (row.late)
        out << QStringLiteral("прислана позже");
    if (conflict)
        out << QStringLiteral("конфликт");
    return out.join(QStringLiteral(", "));
}

QString JournalSittingsModel::rightText(const SittingRow &row)
{
    return QStringLiteral("%1/%2").arg(row.rightCount).arg(row.questionCount);
}

QVariant JournalSittingsModel::data(const QModelIndex &index, int role) const
{
    const SittingRow *row = rowAt(index.row());
    if (!row)
        return {};
    // A suspect row's date is prefixed with a warning sign; a game's sections are prefixed with
    // "Игра: ".
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Date: {
            const QString when
                = row->started.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
            return suspect(*row) ? QStringLiteral("⚠ ") + when : when;
        }
        case Pupil:
            return row->pupil;
        case Class:
            return row->className;
        case Sections:
            return row->mode == SittingMode::Game ? QStringLiteral("Игра: ") + row->sections
                                                  : row->sections;
        case Right:
            return rightText(*row);
        case Percent:
            return row->percent;
        case Mark:
            return row->mark;
        case Duration:
            return durationText(row->durationSeconds());
        case Control:
            return remarks(*row, conflict(row->id));
        case Scored:
            return scoredWhere(row->scoredOnServer);
        default:
            return {};
        }
    }
    // Right alignment covers the columns from Right to Duration, so it depends on their order in
    // the column enum.
    if (role == Qt::TextAlignmentRole && index.column() >= Right && index.column() <= Duration)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ForegroundRole && index.column() == Control
        && (row->lostControl > 0 || suspect(*row)))
        return QColor(255, 96, 96);
    if (role == Qt::ForegroundRole && index.column() == Date && suspect(*row))
        return QColor(255, 96, 96);
    if (role == Qt::ForegroundRole && index.column() == Scored && m_serverSittings
        && !row->scoredOnServer)
        return QColor(255, 96, 96);
    if (role == Qt::ToolTipRole && index.column() == Date)
        return suspicionLine(suspicions(*row));
    if (role == Qt::ToolTipRole && index.column() == Sections)
        return row->sections;
    return {};
}

QVariant JournalSittingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The names must stay in the order of the column enum; other orientations and roles fall to
    // the base class.
    static const char *const names[ColumnCount] = { "Дата и время", "Ученик", "Класс", "Разделы",
        "Верно", "%", "Оценка", "Время", "Контроль", "Проверено" };
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(names[section]) : QVariant();
}

// A three-way comparison on the sort column; the Date column and any unknown column compare start
// times. Descending order flips the sign, and equal rows are never before each other, so the
// stable sorts keep their existing order.
bool JournalSittingsModel::before(const SittingRow &a, const SittingRow &b) const
{
    const auto cmp = [](const auto &x, const auto &y) { return x < y ? -1 : (y < x ? 1 : 0); };
    const int c = [&] {
        switch (m_sortColumn) {
        case Pupil:
            return QString::localeAwareCompare(a.pupil, b.pupil);
        case Class:
            return QString::localeAwareCompare(a.className, b.className);
        case Sections:
            return QString::localeAwareCompare(a.sections, b.sections);
        case Right:
            return cmp(
                std::pair(a.rightCount, a.questionCount), std::pair(b.rightCount, b.questionCount));
        case Percent:
            return cmp(a.percent, b.percent);
        case Mark:
            return cmp(a.mark, b.mark);
        case Duration:
            return cmp(a.durationSeconds(), b.durationSeconds());
        case Control:
            return cmp(a.lostControl, b.lostControl);
        case Scored:
            return cmp(a.scoredOnServer, b.scoredOnServer);
        default:
            return cmp(a.started, b.started);
        }
    }();
    return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

// The column and order are kept, so later appendRows merges use the same order.
void JournalSittingsModel::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    std::vector<size_t> rows(m_rows.size());
    std::iota(rows.begin(), rows.end(), size_t(0));
    std::stable_sort(
        rows.begin(), rows.end(), [&](size_t a, size_t b) { return before(m_rows[a], m_rows[b]); });
    reorder(rows);
}

void JournalGradebookModel::setGradebook(Gradebook gradebook)
{
    beginResetModel();
    m_gradebook = std::move(gradebook);
    endResetModel();
}

int JournalGradebookModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_gradebook.rows.size());
}

// Display and colour take cell column minus one as the gradebook column; the first and the last
// cell columns are the pupil and the average.
int JournalGradebookModel::columnCount(const QModelIndex &parent) const
{
    // The pupil, the columns, the average.
    return parent.isValid() ? 0 : int(m_gradebook.columns.size()) + 2;
}

QVariant JournalGradebookModel::data(const QModelIndex &index, int role) const
{
    // Only the row is checked; the column is assumed to be within columnCount.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto row = size_t(index.row());
    const int last = columnCount() - 1;
    const GradebookRow &pupil = m_gradebook.rows[row];
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == 0)
            return pupil.hidden ? pupil.pupil + QStringLiteral(" (скрыт)") : pupil.pupil;
        if (index.column() == last)
            return m_gradebook.average(row);
        return m_gradebook.cell(row, size_t(index.column() - 1));
    case Qt::TextAlignmentRole:
        return index.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignCenter);
    case Qt::ForegroundRole: {
        if (index.column() == 0)
            return pupil.hidden ? QVariant(QColor(150, 160, 180)) : QVariant();
        if (index.column() == last)
            return {};
        const std::vector<int> &marks = pupil.marks[size_t(index.column() - 1)];
        // Two marks of a day are drawn in the colour of the last.
        return marks.empty() ? QVariant() : QVariant(markColour(marks.back()));
    }
    default:
        return {};
    }
}

QVariant JournalGradebookModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole) {
        if (section == 0)
            return QStringLiteral("Ученик");
        if (section == columnCount() - 1)
            return QStringLiteral("Средний балл");
        return m_gradebook.columns[size_t(section - 1)].title();
    }
    if (role == Qt::ToolTipRole && section > 0 && section < columnCount() - 1) {
        const GradebookColumn &c = m_gradebook.columns[size_t(section - 1)];
        // The tooltip gives the day in Russian with the month as a word, then ", игра" for a game
        // and the sections when there are any.
        return QLocale(QLocale::Russian).toString(c.day, QStringLiteral("d MMMM yyyy"))
            + (c.mode == SittingMode::Game ? QStringLiteral(", игра") : QString())
            + (c.sections.isEmpty() ? QString() : QStringLiteral(", ") + c.sections);
    }
    return {};
}

} // namespace kv
