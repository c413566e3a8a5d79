// The journal window's "Оценки" page: a class's marks by date or by work.

#include "journalwindow/journalwindow.h"

#include "journalwindow/journalcontrols.h"
#include "journalwindow/journalmodel.h"
#include "journalwindow/journalreader.h"
#include "platform/platform.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

namespace kv {

// Builds the page: a choice of column layout, a hint line and a table on JournalGradebookModel;
// changing the layout reloads at once. The table selects single cells instead of the whole rows
// journalTable sets, and its columns size to their contents.
QWidget *TJournalWindow::buildGradebookPage()
{
    auto *page = new QWidget;
    m_gradebook = new JournalGradebookModel(this);
    GradebookBy = new QComboBox(page);
    GradebookBy->setObjectName(QStringLiteral("GradebookBy"));
    GradebookBy->addItems({ QStringLiteral("по датам"), QStringLiteral("по работам") });
    GradebookHint = new QLabel(page);
    GradebookHint->setObjectName(QStringLiteral("GradebookHint"));
    GradebookTable = journalTable(page);
    GradebookTable->setObjectName(QStringLiteral("Gradebook"));
    GradebookTable->setModel(m_gradebook);
    GradebookTable->setSelectionBehavior(QAbstractItemView::SelectItems);
    GradebookTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(GradebookBy, &QComboBox::currentIndexChanged, this, &TJournalWindow::GradebookChange);

    auto *top = new QHBoxLayout;
    top->addWidget(fieldLabel(QStringLiteral("Столбцы"), page));
    top->addWidget(GradebookBy);
    top->addSpacing(12);
    top->addWidget(GradebookHint, 1);
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(GradebookTable, 1);
    return page;
}

void TJournalWindow::GradebookChange()
{
    refreshGradebook();
}

void TJournalWindow::refreshGradebook()
{
    if (!m_open)
        return;
    // Cleared at the start, so gradebookReady sees that a load is already under way and waits on
    // it rather than starting another.
    m_gradebookStale = false;
    const QString cls = currentClass();
    if (cls.isEmpty()) {
        // An answer still on its way for a class no longer chosen is moot.
        ++m_gradebookTicket;
        m_gradebookLoading = false;
        updateBusy();
        m_gradebook->setGradebook({});
        GradebookHint->setText(
            QStringLiteral("Выберите класс вверху: оценки показываются по классу."));
        return;
    }
    const quint64 ticket = ++m_gradebookTicket;
    m_gradebookLoading = true;
    updateBusy();
    m_reader->gradebook(cls, filter(),
        GradebookBy->currentIndex() == 1 ? GradebookColumns::ByWork : GradebookColumns::ByDate,
        [this, ticket, cls](JournalReader::Book answer) {
            // Each load takes a ticket. An answer whose ticket has since moved on, because of a
            // later load or a cleared class, is dropped without touching the table.
            if (ticket != m_gradebookTicket)
                return;
            m_gradebookLoading = false;
            updateBusy();
            // An error is shown, yet the answer's gradebook is still set, so the table shows
            // whatever came back and the hint counts its rows and columns.
            if (!answer.error.isEmpty())
                platform().messageBox(
                    QStringLiteral("Журнал"), answer.error, Platform::Icon::Error);
            m_gradebook->setGradebook(std::move(answer.gradebook));
            const Gradebook &g = m_gradebook->gradebook();
            GradebookHint->setText(QStringLiteral("Класс %1: учеников %2, столбцов %3")
                                       .arg(cls)
                                       .arg(g.rows.size())
                                       .arg(g.columns.size()));
        });
}

bool TJournalWindow::gradebookReady()
{
    // Reloads first if the page is marked stale, then awaits the loading flag. The class check
    // after it tells the user and returns false when no class is chosen, in which case the table
    // has been emptied.
    if (m_gradebookStale)
        refreshGradebook();
    await(m_gradebookLoading);
    if (currentClass().isEmpty()) {
        say(QStringLiteral("Оценки показываются по классу: выберите класс вверху."));
        return false;
    }
    return true;
}

} // namespace kv
