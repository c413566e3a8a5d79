// The journal window's "Работы" page: the sittings of the filter, opening and deleting them.

#include "journalwindow/journalwindow.h"

#include "journal/outbox.h"
#include "journalwindow/journalcontrols.h"
#include "journalwindow/journalmodel.h"
#include "journalwindow/journalsitting.h"
#include "journalwindow/journalwords.h"
#include "platform/platform.h"
#include "widgets/shadowbutton.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

namespace kv {

namespace {
// Deleting is asked with "Нет" as the default: Enter alone deletes nothing.
const Platform::Choice kNoByDefault { Platform::Buttons::YesNo, Platform::Answer::No };
} // namespace

QWidget *TJournalWindow::buildSittingsPage()
{
    auto *page = new QWidget;
    // The model is parented to the window rather than the page; the destructor resets the reader
    // first, so no late answer reaches a deleted model.
    m_model = new JournalSittingsModel(this);
    // Decided once from the settings when the page is built; a later change of settings does not
    // reach the model through this line.
    m_model->setServerSittings(sittingsAt(m_settings) == SittingsAt::Server);
    Sittings = journalTable(page);
    Sittings->setObjectName(QStringLiteral("Sittings"));
    Sittings->setModel(m_model);
    Sittings->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Sittings->setSortingEnabled(true);
    // Newest sittings first when the window opens; the teacher can re-sort by clicking a header.
    Sittings->sortByColumn(JournalSittingsModel::Date, Qt::DescendingOrder);
    QHeaderView *header = Sittings->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // Starting widths in pixels, one per column in column order; the last section stretches over
    // whatever width is left.
    const int widths[] = { 130, 190, 60, 230, 60, 45, 60, 65, 170 };
    for (int c = 0; c < int(std::size(widths)); ++c)
        header->resizeSection(c, widths[c]);
    // The clicked index is ignored: OpenClick reads Sittings->currentIndex(), which the double
    // click has already moved to the clicked row.
    connect(
        Sittings, &QTableView::doubleClicked, this, [this](const QModelIndex &) { OpenClick(); });

    SittingsCount = new QLabel(page);
    SuspectOnly = new QCheckBox(QStringLiteral("только подозрительные"), page);
    SuspectOnly->setObjectName(QStringLiteral("SuspectOnly"));
    // Each box reruns the whole query; its checked state reaches the model only in setRows, when
    // the first batch of the new answer arrives.
    connect(SuspectOnly, &QCheckBox::toggled, this, &TJournalWindow::FilterChange);
    ServerOnly = new QCheckBox(QStringLiteral("только проверенные сервером"), page);
    ServerOnly->setObjectName(QStringLiteral("ServerOnly"));
    connect(ServerOnly, &QCheckBox::toggled, this, &TJournalWindow::FilterChange);
    Open = journalButton(QStringLiteral("Открыть"), page);
    Delete = journalButton(QStringLiteral("Удалить выбранные"), page);
    DeleteFiltered = journalButton(QStringLiteral("Удалить по фильтру"), page);
    DeleteOld = journalButton(QStringLiteral("Удалить старше"), page);
    OldDate = new QDateEdit(page);
    OldDate->setCalendarPopup(true);
    OldDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // Defaults to the start of the current school year, so "Удалить старше" offers to clear
    // earlier years and keeps this one.
    OldDate->setDate(schoolYearStart(QDate::currentDate()));
    connect(Open, &ShadowButton::clicked, this, &TJournalWindow::OpenClick);
    connect(Delete, &ShadowButton::clicked, this, &TJournalWindow::DeleteClick);
    connect(DeleteOld, &ShadowButton::clicked, this, &TJournalWindow::DeleteOldClick);
    connect(DeleteFiltered, &ShadowButton::clicked, this, &TJournalWindow::DeleteFilteredClick);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Open);
    buttons->addWidget(SittingsCount, 1);
    buttons->addWidget(SuspectOnly);
    buttons->addWidget(ServerOnly);
    buttons->addWidget(Delete);
    buttons->addWidget(DeleteFiltered);
    buttons->addWidget(DeleteOld);
    buttons->addWidget(OldDate);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(Sittings, 1);
    layout->addLayout(buttons);
    return page;
}

// Returns the text appended to the row count and puts the full details in the count's tooltip. The
// outbox is read on the GUI thread each time a new list arrives.
QString TJournalWindow::setAsideText(const std::vector<SetAsideSitting> &aside)
{
    // Sittings the journal would not take as they came, and those the database refused for
    // good on this computer: the teacher must see both, they are in no list.
    const SetAsideNote note
        = setAsideNote(aside, Outbox(Outbox::defaultFolder()).refusedFiles().size());
    SittingsCount->setToolTip(note.details);
    return note.text;
}

void TJournalWindow::openSitting(const QUuid &id)
{
    // The record is read on the reader's side. The window opens only when the answer comes back,
    // so a slow journal never blocks the table.
    run<std::optional<SittingRecord>>([id](Journal &journal) { return journal.sitting(id); },
        [this](const std::optional<SittingRecord> &record) {
            // The row was still listed, but the sitting had been deleted meanwhile. Rerunning the
            // filter drops the stale row.
            if (!record) {
                platform().messageBox(QStringLiteral("Журнал"),
                    QStringLiteral("Этой работы в журнале уже нет."), Platform::Icon::Information);
                FilterChange();
                return;
            }
            // The view gets its own copy of the record, the window's file-name dialog and the
            // model's reasons for suspicion, which it shows above the sitting.
            auto *view = new TJournalSitting(
                *record, m_askFileName, this, m_model->suspicions(*record));
            view->show();
        });
}

void TJournalWindow::OpenClick()
{
    // With no current cell the row is -1; rowAt then gives null, and the teacher is asked to pick
    // a row.
    const SittingRow *row = m_model->rowAt(Sittings->currentIndex().row());
    if (!row) {
        say(QStringLiteral("Выберите работу в таблице."));
        return;
    }
    openSitting(row->id);
}

void TJournalWindow::DeleteClick()
{
    std::vector<const SittingRow *> chosen;
    // selectedRows gives one index per fully selected row, so a multi-row selection made with Ctrl
    // or Shift yields each row once; rows the model cannot map are skipped.
    for (const QModelIndex &at : Sittings->selectionModel()->selectedRows()) {
        if (const SittingRow *row = m_model->rowAt(at.row()))
            chosen.push_back(row);
    }
    if (chosen.empty()) {
        say(QStringLiteral("Выберите работы в таблице (Ctrl или Shift и щелчок — несколько)."));
        return;
    }
    QString question
        = QStringLiteral("Удалить из журнала %1").arg(sittingsToDelete(qsizetype(chosen.size())));
    // A single sitting is named by pupil, class and local start time, so the teacher can check
    // which one before saying yes.
    if (chosen.size() == 1) {
        const SittingRow *row = chosen.front();
        question
            += QStringLiteral(": %1, %2, %3")
                   .arg(row->pupil, row->className,
                       row->started.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    }
    // kNoByDefault makes "Нет" the default button, so an accidental Enter cancels the deletion.
    if (platform().ask(QStringLiteral("Удалить работы"), question + QLatin1Char('?'), kNoByDefault)
        != Platform::Answer::Yes)
        return;
    // Only the ids are carried to the reader: the row pointers point into the model, which
    // FilterChange replaces afterwards.
    std::vector<QUuid> ids;
    for (const SittingRow *row : chosen)
        ids.push_back(row->id);
    deleteSittings(ids);
}

void TJournalWindow::DeleteFilteredClick()
{
    // The button is disabled while the journal is closed; the check also covers a call that does
    // not come through the button.
    if (!m_open)
        return;
    // Every row the filter gives, not only those that were there when the button was pressed.
    await(m_sittingsLoading);
    std::vector<QUuid> ids;
    for (const SittingRow &row : m_model->rows())
        ids.push_back(row.id);
    // Describes the filter in the question: the heading, plus the mode and the section when they
    // are not "Все" (index 0). For example: "5А, …, игра, раздел Дроби".
    QString what = heading().text();
    if (ModeBox->currentIndex() > 0)
        what += QStringLiteral(", ") + ModeBox->currentText().toLower();
    if (SectionBox->currentIndex() > 0)
        what += QStringLiteral(", раздел %1").arg(SectionBox->currentText());
    if (ids.empty()) {
        say(QStringLiteral("По фильтру нет работ: %1.").arg(what));
        return;
    }
    if (platform().ask(QStringLiteral("Удалить по фильтру"),
            QStringLiteral("Удалить %1 (%2)? Это все работы, которые показывает таблица.")
                .arg(sittingsToDelete(qsizetype(ids.size())), what),
            kNoByDefault)
        != Platform::Answer::Yes)
        return;
    deleteSittings(ids);
}

// Deletes the sittings on the reader's side. Only the ids that deleteSitting reports as removed
// are counted, so ids already gone add nothing. A JournalError stops the loop, and the remaining
// ids are not tried.
void TJournalWindow::deleteSittings(const std::vector<QUuid> &ids)
{
    struct Deleted
    {
        int count = 0;
        QString error;
    };
    // One by one: a refusal halfway says how many went before it.
    run<Deleted>(
        [ids](Journal &journal) {
            Deleted out;
            try {
                for (const QUuid &id : ids)
                    out.count += journal.deleteSitting(id) ? 1 : 0;
            } catch (const JournalError &error) {
                out.error = error.message();
            }
            return out;
        },
        [this, total = ids.size()](const Deleted &deleted) {
            // For example, with 5 ids where the third throws, the count is 2 and the message reads
            // "Удалено работ: 2 из 5." followed by the error.
            if (!deleted.error.isEmpty()) {
                platform().messageBox(QStringLiteral("Журнал"),
                    QStringLiteral("Удалено работ: %1 из %2. %3")
                        .arg(deleted.count)
                        .arg(total)
                        .arg(deleted.error),
                    Platform::Icon::Error);
            } else {
                say(QStringLiteral("Удалено работ: %1").arg(deleted.count));
            }
            // The list is refreshed whether or not a refusal occurred, since some sittings may be
            // gone in either case.
            FilterChange();
        });
}

// Makes two round trips: it counts the sittings first, asks the teacher with that number, then
// deletes. Both steps cover all classes, whatever the filter shows.
void TJournalWindow::DeleteOldClick()
{
    const QDate before = OldDate->date();
    run<int>([before](Journal &journal) { return journal.countSittingsBefore(before); },
        [this, before](int count) {
            const QString day = before.toString(QStringLiteral("dd.MM.yyyy"));
            if (count == 0) {
                platform().messageBox(QStringLiteral("Удалить старые работы"),
                    QStringLiteral("В журнале нет работ до %1.").arg(day),
                    Platform::Icon::Information);
                return;
            }
            if (platform().ask(QStringLiteral("Удалить старые работы"),
                    QStringLiteral("Удалить из журнала все работы до %1 (всех классов)? Их %2.")
                        .arg(day)
                        .arg(count),
                    kNoByDefault)
                != Platform::Answer::Yes)
                return;
            // Deletes in a second query, which runs only after the teacher's yes. The reported
            // number comes from this query, so it can differ from the count if the journal changed
            // between the two.
            run<int>([before](Journal &journal) { return journal.deleteSittingsBefore(before); },
                [this](int deleted) {
                    say(QStringLiteral("Удалено работ: %1").arg(deleted));
                    FilterChange();
                });
        });
}

} // namespace kv
