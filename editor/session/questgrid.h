#pragma once

#include "editor/session/blockstore.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace kv {

// The question grid's contents: one question per row, the question, the right answer and
// three wrong answers. Rows are counted as the grid shows them, the header row being row 0,
// so a grid of rowCount() rows has question rows 1 .. rowCount() - 1; the item model's
// rows are the question rows (model row = grid row - 1).
//
// Cells hold the store's bytes. A text typed in that has no place in Windows-1251 is held
// as typed until the commit refuses it.
class QuestGrid : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int Columns = 5;
    static constexpr int InitialRows = 9;
    static constexpr int RefilledRows = 7;

    // A text the commit will not store, and where it stands.
    struct Refusal
    {
        int column = 0;
        int row = 0;
        QString text;
        // The first character the bank cannot hold; empty when the whole text is refused
        // (a line the bank reads as its own marker).
        QString character;
    };

    explicit QuestGrid(QObject *parent = nullptr);

    int gridRowCount() const { return int(m_rows.size()) + 1; }
    void setGridRowCount(int rows);
    void addRow() { setGridRowCount(gridRowCount() + 1); }

    QString cellText(int column, int row) const;
    QByteArray cellBytes(int column, int row) const;
    // Line breaks, tabs and zero characters become blanks.
    void setCellText(int column, int row, const QString &text);
    void clearCells();
    // Takes the rows out (grid rows, in any order, repeats ignored); the rows below move up.
    // The grid keeps its refilled size at least and two empty rows under the last question.
    // Returns how many rows went.
    int removeRows(std::vector<int> rows);
    // A grid that belongs to no node takes no typing (its columns can still be sized).
    void setEditable(bool editable) { m_editable = editable; }
    bool editable() const { return m_editable; }

    // The node's questions: the grid empties, takes 7 rows and fills from the block, five
    // cells a row, growing so that two empty rows stay below the last filled one. A node
    // without a block shows an empty grid.
    void refill(const BlockStore &store, QByteArrayView id);
    // The question lines the commit writes: the five cells of every row whose question cell
    // is not empty.
    std::vector<QByteArray> questionLines() const;
    // The first text of a stored row that would break the bank, or none.
    std::optional<Refusal> refusal() const;
    static bool breaksBank(const QString &text);
    // The first character (a whole surrogate pair) without a Windows-1251 form, or empty.
    static QString unstorableCharacter(const QString &text);
    // What can stand in for a character the bank cannot hold ("×" → "x"); empty when nothing
    // comes close.
    static QString standIn(const QString &character);

    // The cell after (column, row) that Enter moves to: the next to the right, or the first
    // of the next row. A row is added first when that one does not exist yet.
    std::pair<int, int> enterMove(int column, int row);
    // Growth while a cell of one of the last two rows is edited; true when a row was added.
    bool growForEdit(int row);

    // QAbstractItemModel
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // A cell's text changed through the model (typing, pasting).
    void edited();

private:
    using Row = std::array<QByteArray, Columns>;
    static quint64 key(int column, int row)
    {
        return (quint64(quint32(row)) << 8) | quint32(column);
    }
    bool inRange(int column, int row) const
    {
        return column >= 0 && column < Columns && row >= 1 && row < gridRowCount();
    }

    std::vector<Row> m_rows;
    bool m_editable = true;
    // Cells whose text has no Windows-1251 form, by key(column, row).
    QHash<quint64, QString> m_unencodable;
};

} // namespace kv
