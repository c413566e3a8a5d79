/*
 * Shows the kept copies in a read-only table that selects one row at a time, one row per entry in
 * the order given. A damaged row shows its problem across the count columns and cannot be
 * selected. The Restore button follows the selection through chosen(), which maps the selected row
 * back to m_copies, and the constructor preselects the first whole copy.
 */
#include "editor/restoredialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv {

RestoreDialog::RestoreDialog(std::vector<backups::Entry> copies, QWidget *parent)
    : QDialog(parent)
    , m_copies(std::move(copies))
{
    setWindowTitle(QStringLiteral("Восстановить из копии"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Банк, каким он был до сохранения:"), this));

    // Row r of the table is m_copies[r]; chosen() relies on this, so the rows must never be sorted
    // or reordered.
    Copies = new QTableWidget(int(m_copies.size()), 3, this);
    Copies->setHorizontalHeaderLabels(
        { QStringLiteral("Дата"), QStringLiteral("Предметов"), QStringLiteral("Вопросов") });
    Copies->verticalHeader()->hide();
    Copies->setSelectionBehavior(QAbstractItemView::SelectRows);
    Copies->setSelectionMode(QAbstractItemView::SingleSelection);
    Copies->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < int(m_copies.size()); ++r) {
        const backups::Entry &e = m_copies[size_t(r)];
        const QString date = e.when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        QStringList cells { date, QString::number(e.subjects), QString::number(e.questions) };
        // A damaged copy shows its problem in place of the two counts, and the third cell is left
        // empty.
        if (e.damaged)
            cells = { date, QStringLiteral("повреждена: ") + e.problem, QString() };
        for (int c = 0; c < 3; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            if (e.damaged) {
                // Shown, not pickable.
                item->setFlags(Qt::NoItemFlags);
                item->setToolTip(e.problem);
            }
            Copies->setItem(r, c, item);
        }
        if (e.damaged)
            Copies->setSpan(r, 1, 1, 2);
    }
    Copies->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Copies->horizontalHeader()->setStretchLastSection(true);
    Copies->setMinimumWidth(420);
    layout->addWidget(Copies);

    auto *buttons = new QDialogButtonBox(this);
    RestoreButton
        = buttons->addButton(QStringLiteral("Восстановить"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(Copies, &QTableWidget::itemSelectionChanged, this,
        [this] { RestoreButton->setEnabled(chosen() != nullptr); });
    // Disabled before the preselection below; selectRow then fires itemSelectionChanged, which
    // enables it. When every copy is damaged, or there are none, it stays disabled.
    RestoreButton->setEnabled(false);
    for (int r = 0; r < int(m_copies.size()); ++r) {
        if (!m_copies[size_t(r)].damaged) {
            choose(r);
            break;
        }
    }
}

void RestoreDialog::choose(int row)
{
    // A row out of range or a damaged one is ignored, and the selection stays as it was.
    if (row < 0 || row >= int(m_copies.size()) || m_copies[size_t(row)].damaged)
        return;
    Copies->selectRow(row);
}

const backups::Entry *RestoreDialog::chosen() const
{
    const QList<QTableWidgetItem *> selected = Copies->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    // With single row selection every selected item lies in one row, so the first item names it.
    const backups::Entry &e = m_copies[size_t(selected.front()->row())];
    return e.damaged ? nullptr : &e;
}

} // namespace kv
