/*
 * Provides a flat table model over SittingRow records, one row per sitting. setRows swaps in the
 * whole list and re-applies the last sort, so a refresh keeps the order the user chose. data
 * renders each column as text, right-aligns the numeric columns, colours the control remarks red
 * when a sitting lost control or the pupil is unlisted, and shows the full sections as a tooltip.
 * sort reorders the rows in place with a three-way comparison per column and reports the change as
 * a layout change rather than a reset.
 */
#include "editor/journalmodel.h"

#include <QColor>
#include <QLocale>

#include <algorithm>

namespace kv {

void JournalSittingsModel::setRows(std::vector<SittingRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    // Sorting right after the reset applies the stored column and order to the new rows.
    sort(m_sortColumn, m_sortOrder);
}

const SittingRow *JournalSittingsModel::rowAt(int row) const
{
    // An out-of-range row gives null, which data turns into an empty QVariant.
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[size_t(row)] : nullptr;
}

int JournalSittingsModel::rowCount(const QModelIndex &parent) const
{
    // The model is flat: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int JournalSittingsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString JournalSittingsModel::durationText(qint64 seconds)
{
    // Negative durations show as 0:00. For example, 3725 seconds gives h 1, m 2, s 5, shown as
    // 1:02:05, and 125 seconds gives 2:05.
    seconds = std::max<qint64>(seconds, 0);
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString JournalSittingsModel::remarks(const SittingRow &row)
{
    QStringList out;
    // Each remark that applies is listed and joined with commas. A row with none gives an empty
    // string.
    if (row.lostControl > 0)
        out << QStringLiteral("потерян (%1)").arg(row.lostControl);
    if (row.unlisted)
        out << QStringLiteral("нет в списке класса");
    if (row.late)
        out << QStringLiteral("прислана позже");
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
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Date:
            return row->started.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        case Pupil:
            return row->pupil;
        case Class:
            return row->className;
        case Sections:
            // Game sittings show a prefix before their sections.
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
            return remarks(*row);
        default:
            return {};
        }
    }
    // Right through Duration are right-aligned, which relies on those columns lying next to each
    // other in the column enum.
    if (role == Qt::TextAlignmentRole && index.column() >= Right && index.column() <= Duration)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // Only lost control or an unlisted pupil turn the cell red. A late sitting is listed without
    // colour.
    if (role == Qt::ForegroundRole && index.column() == Control
        && (row->lostControl > 0 || row->unlisted))
        return QColor(255, 96, 96);
    // The tooltip shows the sections without the game prefix, in full even where the column cuts
    // them off.
    if (role == Qt::ToolTipRole && index.column() == Sections)
        return row->sections;
    return {};
}

QVariant JournalSittingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and roles other than display go to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const names[ColumnCount] = { "Дата и время", "Ученик", "Класс", "Разделы",
        "Верно", "%", "Оценка", "Время", "Контроль" };
    // The names are UTF-8 literals, converted on each call. A section out of range gets no name.
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(names[section]) : QVariant();
}

void JournalSittingsModel::sort(int column, Qt::SortOrder order)
{
    // Stored so that setRows can re-apply the same sort.
    m_sortColumn = column;
    m_sortOrder = order;
    const auto key = [column](const SittingRow &a, const SittingRow &b) -> int {
        // Builds a three-way result, -1, 0 or 1, from operator< alone.
        const auto cmp = [](const auto &x, const auto &y) { return x < y ? -1 : (y < x ? 1 : 0); };
        switch (column) {
        case Pupil:
            return QString::localeAwareCompare(a.pupil, b.pupil);
        case Class:
            return QString::localeAwareCompare(a.className, b.className);
        case Sections:
            return QString::localeAwareCompare(a.sections, b.sections);
        case Right:
            // Right sorts by right answers first, then by question count, so 3/10 comes before
            // 4/5.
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
        // Date and any other column sort by start time.
        default:
            return cmp(a.started, b.started);
        }
    };
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // stable_sort keeps tied rows in their previous order, so sorting by class after date keeps
    // the dates ordered within each class. Descending order tests c > 0 instead of reversing the
    // list, so ties stay stable that way too.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const SittingRow &a, const SittingRow &b) {
        const int c = key(a, b);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace kv
