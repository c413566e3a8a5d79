#pragma once

#include "editor/session/bankbackups.h"

#include <QDialog>

#include <vector>

class QPushButton;
class QTableWidget;

namespace kv {

// "Восстановить из копии…": the bank's kept copies, newest first, with their date, subjects
// and questions; a damaged copy is shown as such and cannot be picked.
class RestoreDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RestoreDialog(std::vector<backups::Entry> copies, QWidget *parent = nullptr);

    // The copy picked, or none.
    const backups::Entry *chosen() const;
    // Picks the row (tests, and the first whole copy at the start).
    void choose(int row);

    QTableWidget *Copies;
    QPushButton *RestoreButton;

private:
    std::vector<backups::Entry> m_copies;
};

} // namespace kv
