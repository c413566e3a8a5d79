/*
 * Holds the question grid as rows of five byte cells and serves them as a Qt table model, where
 * the model row is the grid row minus one. A typed text that encodes to Windows-1251 is stored as
 * those bytes. Otherwise the cell gets its UTF-8 bytes and m_unencodable keeps the typed text
 * under key(column, row); cellText() prefers that text and refusal() reports it. Each change of
 * the row count has to keep those keys in step with the rows. refill() loads a node's block from a
 * BlockStore, and questionLines() hands back the rows to write.
 */
#include "editor/session/questgrid.h"

#include "store/banktext.h"
#include "store/cp1251.h"

#include <QColor>

#include <algorithm>

namespace kv {

QuestGrid::QuestGrid(QObject *parent)
    : QAbstractTableModel(parent)
{
    // m_rows holds only the question rows, so a grid shown with 9 rows stores 8.
    m_rows.resize(InitialRows - 1);
}

void QuestGrid::setGridRowCount(int rows)
{
    const int now = int(m_rows.size());
    // want counts stored rows; a request of 1 or less leaves the header row alone, with nothing
    // stored.
    const int want = qMax(1, rows) - 1;
    if (want > now) {
        beginInsertRows({}, now, want - 1);
        m_rows.resize(size_t(want));
        endInsertRows();
    } else if (want < now) {
        beginRemoveRows({}, want, now - 1);
        m_rows.resize(size_t(want));
        // The row sits in the key above the low 8 bits; after the shrink only grid rows 1 .. want
        // remain, so any key with a larger row goes.
        m_unencodable.removeIf([want](const auto &it) { return int(it.key() >> 8) > want; });
        endRemoveRows();
    }
}

QString QuestGrid::cellText(int column, int row) const
{
    if (!inRange(column, row))
        return {};
    // A held text takes precedence over the bytes, which for such a cell are UTF-8, not
    // Windows-1251.
    const auto odd = m_unencodable.constFind(key(column, row));
    if (odd != m_unencodable.cend())
        return *odd;
    return cp1251::decode(m_rows[size_t(row - 1)][size_t(column)]);
}

QByteArray QuestGrid::cellBytes(int column, int row) const
{
    if (!inRange(column, row))
        return {};
    return m_rows[size_t(row - 1)][size_t(column)];
}

void QuestGrid::setCellText(int column, int row, const QString &text)
{
    if (!inRange(column, row))
        return;
    const QString line = banktext::oneLine(text);
    QByteArray &cell = m_rows[size_t(row - 1)][size_t(column)];
    // The UTF-8 bytes keep an unencodable cell non-empty, so questionLines() and the checks on
    // cellBytes() still see it, while the typed text is held for display and for refusal().
    if (const std::optional<QByteArray> bytes = cp1251::encode(line)) {
        cell = *bytes;
        m_unencodable.remove(key(column, row));
    } else {
        cell = line.toUtf8();
        m_unencodable.insert(key(column, row), line);
    }
    // Model rows are grid rows minus one.
    const QModelIndex i = index(row - 1, column);
    emit dataChanged(i, i);
}

void QuestGrid::clearCells()
{
    for (Row &row : m_rows)
        row.fill(QByteArray());
    m_unencodable.clear();
    // Skipped when nothing is stored, since the range would end at model row -1.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, Columns - 1));
}

int QuestGrid::removeRows(std::vector<int> rows)
{
    // Sorted, deduplicated and cut to existing question rows, so the loop below can find runs of
    // consecutive numbers.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [this](int r) { return r < 1 || r >= gridRowCount(); });
    if (rows.empty())
        return 0;
    // From the bottom up, so that the rows still to go keep their numbers; each run of
    // neighbouring rows goes at once.
    for (auto end = rows.rbegin(); end != rows.rend();) {
        auto first = end;
        // Walks toward smaller numbers while each is one less than the last; rows {3,4,5,8} give
        // the run 8 first, then 3..5.
        while (std::next(first) != rows.rend() && *std::next(first) == *first - 1)
            ++first;
        const int top = *first, bottom = *end;
        beginRemoveRows({}, top - 1, bottom - 1);
        // Grid rows top..bottom are stored at indexes top - 1 .. bottom - 1, so the erase ends at
        // index bottom.
        m_rows.erase(m_rows.begin() + (top - 1), m_rows.begin() + bottom);
        const int gone = bottom - top + 1;
        QHash<quint64, QString> moved;
        for (auto it = m_unencodable.cbegin(); it != m_unencodable.cend(); ++it) {
            // Held texts of earlier rows keep their key, those of later rows move up by the run's
            // length, and those inside the run are dropped; removing rows 3..5 moves a text at row
            // 7 to row 4.
            const int row = int(it.key() >> 8), column = int(it.key() & 0xff);
            if (row < top)
                moved.insert(it.key(), it.value());
            else if (row > bottom)
                moved.insert(key(column, row - gone), it.value());
        }
        m_unencodable = std::move(moved);
        endRemoveRows();
        end = std::next(first);
    }
    // lastFilled is the last row with any non-empty cell, counting answers alone.
    int lastFilled = 0;
    for (int r = 1; r < gridRowCount(); ++r) {
        const Row &row = m_rows[size_t(r - 1)];
        if (std::any_of(row.begin(), row.end(), [](const QByteArray &c) { return !c.isEmpty(); }))
            lastFilled = r;
    }
    // The grid grows to at least RefilledRows rows and lastFilled + 3; a last filled row of 6
    // needs 9 rows, leaving 7 and 8 empty, while 3 filled rows still give 7.
    if (gridRowCount() < qMax(RefilledRows, lastFilled + 3))
        setGridRowCount(qMax(RefilledRows, lastFilled + 3));
    emit edited();
    return int(rows.size());
}

void QuestGrid::refill(const BlockStore &store, QByteArrayView id)
{
    // A full reset, since both the row count and every cell change.
    beginResetModel();
    m_unencodable.clear();
    m_rows.assign(RefilledRows - 1, Row());
    const BlockStore::Range range = store.find(id);
    if (range.found()) {
        int row = 1;
        int column = 0;
        // Lines fill the grid row by row, five to a row: after each line the position steps one
        // column right, or from column 4 to column 0 of the next row.
        for (qsizetype p = range.first; p < range.end; ++p) {
            m_rows[size_t(row - 1)][size_t(column)] = store.at(p);
            row += (column + 1) / Columns;
            column = (column + 1) % Columns;
            // The grid grows as the position nears the last rows; with 7 rows, the position
            // reaches row 6 after 25 lines and an eighth row is added, so the next write stays
            // inside m_rows.
            if (row > gridRowCount() - 2)
                m_rows.emplace_back();
        }
    }
    endResetModel();
}

std::vector<QByteArray> QuestGrid::questionLines() const
{
    std::vector<QByteArray> lines;
    lines.reserve(m_rows.size() * Columns);
    for (const Row &row : m_rows) {
        // Rows with an empty question cell are skipped, answers and all; each kept row gives
        // exactly five lines, empty answers included.
        if (row[0].isEmpty())
            continue;
        for (const QByteArray &cell : row)
            lines.push_back(cell);
    }
    return lines;
}

bool QuestGrid::breaksBank(const QString &text)
{
    return banktext::breaksBank(text);
}

QString QuestGrid::unstorableCharacter(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate is taken together with the unit after it, so a character beyond the
        // basic plane is tested and returned whole.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        if (!cp1251::encode(character))
            return character;
        // Steps over the second unit of a pair already tested.
        i += length - 1;
    }
    return {};
}

QString QuestGrid::standIn(const QString &character)
{
    static const QHash<QString, QString> table {
        { QStringLiteral("×"), QStringLiteral("x") },
        { QStringLiteral("⋅"), QStringLiteral("·") },
        { QStringLiteral("−"), QStringLiteral("-") },
        { QStringLiteral("‐"), QStringLiteral("-") },
        { QStringLiteral("÷"), QStringLiteral(":") },
        { QStringLiteral("∶"), QStringLiteral(":") },
        { QStringLiteral("≤"), QStringLiteral("<=") },
        { QStringLiteral("≥"), QStringLiteral(">=") },
        { QStringLiteral("≠"), QStringLiteral("<>") },
        { QStringLiteral("≈"), QStringLiteral("~") },
        { QStringLiteral("π"), QStringLiteral("пи") },
        { QStringLiteral("√"), QStringLiteral("корень") },
        { QStringLiteral("²"), QStringLiteral("^2") },
        { QStringLiteral("³"), QStringLiteral("^3") },
        { QStringLiteral("½"), QStringLiteral("1/2") },
        { QStringLiteral("¼"), QStringLiteral("1/4") },
        { QStringLiteral("¾"), QStringLiteral("3/4") },
        { QStringLiteral("∞"), QStringLiteral("бесконечность") },
        { QStringLiteral("α"), QStringLiteral("альфа") },
        { QStringLiteral("β"), QStringLiteral("бета") },
        { QStringLiteral("→"), QStringLiteral("->") },
        { QStringLiteral("←"), QStringLiteral("<-") },
        { QStringLiteral("′"), QStringLiteral("'") },
        { QStringLiteral("″"), QStringLiteral("\"") },
    };
    if (const auto it = table.constFind(character); it != table.cend())
        return *it;
    // A letter with a mark: the letter itself ("é" → "e").
    const QString plain = character.normalized(QString::NormalizationForm_D);
    // Decomposition splits a marked letter into its base and combining marks; the base is used
    // only when something followed it and it encodes by itself.
    if (plain.size() > 1 && plain != character && cp1251::encode(plain.left(1)))
        return plain.left(1);
    return {};
}

std::optional<QuestGrid::Refusal> QuestGrid::refusal() const
{
    // Only rows with a question are checked, the same rows questionLines() writes; the first cell
    // found in row order, then column order, is returned.
    for (int r = 1; r < gridRowCount(); ++r) {
        if (m_rows[size_t(r - 1)][0].isEmpty())
            continue;
        for (int c = 0; c < Columns; ++c) {
            const bool odd = m_unencodable.contains(key(c, r));
            const QString text = cellText(c, r);
            if (odd || breaksBank(text))
                return Refusal { c, r, text, odd ? unstorableCharacter(text) : QString() };
        }
    }
    return std::nullopt;
}

std::pair<int, int> QuestGrid::enterMove(int column, int row)
{
    // Enter in column 4 of row 3 moves to column 0 of row 4; in a grid of 4 rows, which has no row
    // 4, the grid first grows to 5.
    const int nextColumn = (column + 1) % Columns;
    const int nextRow = row + (column + 1) / Columns;
    if (nextRow > gridRowCount() - 1)
        setGridRowCount(nextRow + 1);
    return { nextColumn, nextRow };
}

bool QuestGrid::growForEdit(int row)
{
    // Only rows among the last two add one; in 9 rows, editing row 7 or 8 grows the grid and row 6
    // does not.
    if (row <= gridRowCount() - 3)
        return false;
    addRow();
    return true;
}

int QuestGrid::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invalid root index has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int QuestGrid::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant QuestGrid::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // The model row is shifted by one to get the grid row.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return cellText(index.column(), index.row() + 1);
    return {};
}

bool QuestGrid::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Edits are refused while the grid is not editable, in line with flags().
    if (!index.isValid() || role != Qt::EditRole || !m_editable)
        return false;
    const QString text = value.toString();
    // An unchanged text returns true without emitting edited(), so ending an edit with no change
    // signals nothing.
    if (text == cellText(index.column(), index.row() + 1))
        return true;
    setCellText(index.column(), index.row() + 1, text);
    emit edited();
    return true;
}

QVariant QuestGrid::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Narrow columns clip their caption's end, not both ends.
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case 0:
        return QStringLiteral("Вопрос");
    case 1:
        return QStringLiteral("Пр.Ответ");
    default:
        // Columns 2 to 4 are all wrong answers.
        return QStringLiteral("Непр.Ответ");
    }
}

Qt::ItemFlags QuestGrid::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (!m_editable)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

} // namespace kv
