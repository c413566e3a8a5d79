#pragma once

// The journal window's table models: the sittings and the gradebook.

#include "journal/gradebook.h"
#include "journal/journal.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QUuid>

#include <vector>

namespace kv {

// Which rows the sittings table keeps of those the journal gives.
struct ShownSittings
{
    bool suspectOnly = false;
    bool serverOnly = false; // scored by the journal's server
};

// The sittings table: one row a sitting of the last query, sortable by any column.
class JournalSittingsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        Date,
        Pupil,
        Class,
        Sections,
        Right,
        Percent,
        Mark,
        Duration,
        Control,
        Scored,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    // The journal runs the sittings on its server: one scored on a pupil's computer there is
    // suspect. Elsewhere every sitting is scored on the pupil's computer, and that says nothing.
    void setServerSittings(bool on) { m_serverSittings = on; }
    // `conflicts`: the ids of sittings another of the same id was kept aside against.
    void setRows(
        std::vector<SittingRow> rows, QSet<QUuid> conflicts = {}, ShownSittings shown = {});
    // More rows of the same query, kept as setRows' `shown` says and put in the order the table
    // is sorted by; the rows shown and chosen stay as they were.
    void appendRows(std::vector<SittingRow> rows);
    const std::vector<SittingRow> &rows() const { return m_rows; }
    const SittingRow *rowAt(int row) const;
    bool conflict(const QUuid &id) const { return m_conflicts.contains(id); }
    // Why `row` is suspect (see kv::suspicions); `record` adds what the journal noted when
    // the sitting itself was read.
    QStringList suspicions(const SittingRow &row) const;
    QStringList suspicions(const SittingRecord &record) const;
    // Sent late, a name on no list, a conflict, scored off the server: marked "⚠" in the list.
    bool suspect(const SittingRow &row) const { return !suspicions(row).isEmpty(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // "12:05" or "1:02:05".
    static QString durationText(qint64 seconds);
    // The control column: control lost, a pupil on no list, a sitting sent late.
    static QString remarks(const SittingRow &row, bool conflict = false);
    // "7/10" for a control work; a game shows the rungs climbed of fifteen.
    static QString rightText(const SittingRow &row);

private:
    // Whether `a` goes above `b` in the sorted table.
    bool before(const SittingRow &a, const SittingRow &b) const;
    // The rows in `order` (the old row of each new one), the views' chosen rows moving along.
    void reorder(const std::vector<size_t> &order);

    std::vector<SittingRow> m_rows;
    QSet<QUuid> m_conflicts;
    ShownSittings m_shown;
    bool m_serverSittings = false;
    int m_sortColumn = Date;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
};

// The gradebook page: pupils down, the works or days across, the average mark last.
class JournalGradebookModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void setGradebook(Gradebook gradebook);
    const Gradebook &gradebook() const { return m_gradebook; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    Gradebook m_gradebook;
};

} // namespace kv
