/*
 * Shows the sittings of a class as they run: one table row per sitting with its clocks and state,
 * and a grid of the control work's answers with a last row of the share of right answers per
 * question. The feed's updated signal drives FeedUpdate, which refills the row texts, puts the
 * selection back by sitting id, then refreshes the clocks and the grid. A one-second timer redraws
 * the clocks and asks the feed to read again any running sitting close to silence. The three
 * buttons hand the selected sitting ids, or the whole class, to the feed, whose callbacks report
 * through done into the Link label. m_chosen and m_read make firstRead fire once per class choice,
 * after the model holds that class.
 */
#include "journalwindow/journallive.h"

#include "journalwindow/journalcontrols.h"
#include "journalwindow/journalsitting.h"
#include "platform/platform.h"
#include "widgets/shadowbutton.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelection>
#include <QLabel>
#include <QSplitter>
#include <QTableWidget>
#include <QTime>
#include <QTimer>

namespace kv {

namespace {

// Column indices of the Rows table; Columns is their count, used as the table's column count and,
// less one, as the last column of a selected row.
enum Column { Pupil, Class, Computer, Mode, Sections, Question, Left, Note, State, Columns };

const QColor RightColour(0, 0, 255); // as the review
const QColor WrongColour(255, 0, 0);
const QColor NotYetColour(160, 160, 160);

// Gives minutes and two-digit seconds without wrapping into hours, e.g. 125 gives "2:05" and 3725
// gives "62:05"; an empty optional gives a dash.
QString clock(std::optional<int> seconds)
{
    if (!seconds)
        return QStringLiteral("—");
    return QStringLiteral("%1:%2").arg(*seconds / 60).arg(*seconds % 60, 2, 10, QLatin1Char('0'));
}

// Setup shared by both tables: read-only cells and fixed 22-pixel rows.
QTableWidget *liveTable(QWidget *parent)
{
    auto *t = new QTableWidget(parent);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->setDefaultSectionSize(22);
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    return t;
}

// The cell's item, made once and then only changed: a repaint with thirty rows stays cheap.
QTableWidgetItem *cell(QTableWidget *table, int row, int column)
{
    QTableWidgetItem *item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    return item;
}

// Compares before assigning, so a cell whose text stays the same is left untouched; fillClocks
// rewrites every row each second through this.
void setText(QTableWidget *table, int row, int column, const QString &text)
{
    QTableWidgetItem *item = cell(table, row, column);
    if (item->text() != text)
        item->setText(text);
}

} // namespace

TJournalLive::TJournalLive(pq::ConnectOptions teacher, const QString &className, QWidget *parent)
    : QWidget(parent)
    , m_feed(std::make_unique<LiveFeed>(std::move(teacher), className))
    , m_className(className)
{
    setObjectName(QStringLiteral("LivePage"));
    Rows = liveTable(this);
    Rows->setObjectName(QStringLiteral("LiveRows"));
    Rows->setColumnCount(Columns);
    Rows->setHorizontalHeaderLabels(
        { QStringLiteral("Ученик"), QStringLiteral("Класс"), QStringLiteral("Компьютер"),
            QStringLiteral("Режим"), QStringLiteral("Разделы"), QStringLiteral("Вопрос"),
            QStringLiteral("Осталось"), QStringLiteral("Замечание"), QStringLiteral("Состояние") });
    Rows->setSelectionBehavior(QAbstractItemView::SelectRows);
    Rows->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Rows->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Rows->horizontalHeader()->setStretchLastSection(true);
    // Every column but State gets a start width; State, the last section, stretches to the table's
    // edge.
    for (const auto &[column, width] : { std::pair { Pupil, 150 }, { Class, 45 }, { Computer, 80 },
             { Mode, 90 }, { Sections, 120 }, { Question, 65 }, { Left, 115 }, { Note, 120 } })
        Rows->setColumnWidth(column, width);

    Grid = liveTable(this);
    Grid->setObjectName(QStringLiteral("LiveGrid"));
    Grid->setSelectionMode(QAbstractItemView::NoSelection);
    // One fixed 34-pixel column per question, so a wide test stays compact.
    Grid->horizontalHeader()->setDefaultSectionSize(34);
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    End = journalButton(QStringLiteral("Завершить"), this);
    EndAll = journalButton(QStringLiteral("Завершить у всех"), this);
    AddTime = journalButton(QStringLiteral("Добавить время…"), this);
    Link = new QLabel(this);
    Link->setObjectName(QStringLiteral("LiveLink"));
    Counts = new QLabel(this);
    Counts->setObjectName(QStringLiteral("LiveCounts"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(End);
    buttons->addWidget(EndAll);
    buttons->addWidget(AddTime);
    buttons->addWidget(Counts);
    buttons->addStretch();
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(Rows);
    auto *gridBox = new QWidget(split);
    auto *gridLayout = new QVBoxLayout(gridBox);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(fieldLabel(
        QStringLiteral("Контрольная работа: ответы по вопросам (синий — верно, красный — "
                       "неверно, серый — ещё нет); внизу — доля верных"),
        gridBox));
    gridLayout->addWidget(Grid);
    split->addWidget(gridBox);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addWidget(Link);
    layout->addLayout(buttons);

    // Started only after every connection below is made; the first tick comes a second later.
    Sec = new QTimer(this);
    Sec->setInterval(1000);
    connect(Sec, &QTimer::timeout, this, &TJournalLive::SecTimer);
    connect(End, &ShadowButton::clicked, this, &TJournalLive::EndClick);
    connect(EndAll, &ShadowButton::clicked, this, &TJournalLive::EndAllClick);
    connect(AddTime, &ShadowButton::clicked, this, &TJournalLive::AddTimeClick);
    connect(m_feed.get(), &LiveFeed::updated, this, &TJournalLive::FeedUpdate);
    // Failures and connection news write to Link, the same label done writes to, so the latest
    // message replaces the earlier one.
    connect(m_feed.get(), &LiveFeed::failed, this, [this](const QString &error) {
        Link->setText(QStringLiteral("Не удалось прочитать работы: %1").arg(error));
    });
    connect(m_feed.get(), &LiveFeed::connectionLost, this, [this](const QString &reason) {
        Link->setText(QStringLiteral("Связь с сервером журнала прервана (%1); соединяюсь снова…")
                          .arg(reason));
    });
    connect(m_feed.get(), &LiveFeed::reconnected, this, [this] {
        Link->setText(QStringLiteral("Связь с сервером журнала восстановлена в %1: страница "
                                     "прочитана заново.")
                          .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
    });
    Sec->start();
}

TJournalLive::~TJournalLive() = default;

// After the first choice, choosing the same class again does nothing; the first call always goes
// through, even with the constructor's class. A new choice clears m_read so the next FeedUpdate
// holding that class emits firstRead.
void TJournalLive::setClassName(const QString &className)
{
    if (m_chosen && className == m_className)
        return;
    m_chosen = true;
    m_className = className;
    m_read = false;
    m_feed->setClassName(className);
}

// Turns selected table rows into the model's sitting ids by row number; a selected row with no
// model row behind it is skipped.
QStringList TJournalLive::selectedIds() const
{
    QStringList ids;
    for (const QModelIndex &index : Rows->selectionModel()->selectedRows()) {
        const int row = index.row();
        if (row < int(m_feed->model().rows().size()))
            ids << m_feed->model().rows()[row].sittingId;
    }
    return ids;
}

// Common end of the feed's actions: an error shows a message box and leaves Link as it was;
// otherwise Link gets the action's name and how many sittings it changed.
void TJournalLive::done(const QString &what, int changed, const QString &error)
{
    if (!error.isEmpty()) {
        platform().messageBox(what, error, Platform::Icon::Error);
        return;
    }
    Link->setText(QStringLiteral("%1: работ — %2.").arg(what).arg(changed));
}

// Needs at least one selected row; the confirmation defaults to No, so only an explicit Yes ends
// the sittings.
void TJournalLive::EndClick()
{
    const QStringList ids = selectedIds();
    if (ids.isEmpty()) {
        platform().messageBox(QStringLiteral("Завершить"),
            QStringLiteral("Выберите в таблице работы, которые нужно завершить."),
            Platform::Icon::Information);
        return;
    }
    if (platform().ask(QStringLiteral("Завершить"),
            QStringLiteral("Завершить выбранные работы (%1) сейчас? Ученики увидят результат, "
                           "как по истечении времени.")
                .arg(ids.size()),
            { Platform::Buttons::YesNo, Platform::Answer::No })
        != Platform::Answer::Yes)
        return;
    m_feed->end(ids, [this](int changed, const QString &error) {
        done(QStringLiteral("Завершить"), changed, error);
    });
}

// Ignores the selection; the question names the chosen class, or all classes when the class name
// is empty.
void TJournalLive::EndAllClick()
{
    if (platform().ask(QStringLiteral("Завершить у всех"),
            QStringLiteral("Завершить все идущие работы %1 сейчас? Ученики увидят "
                           "результат, как по истечении времени.")
                .arg(m_className.isEmpty() ? QStringLiteral("всех классов")
                                           : QStringLiteral("класса %1").arg(m_className)),
            { Platform::Buttons::YesNo, Platform::Answer::No })
        != Platform::Answer::Yes)
        return;
    m_feed->endAll([this](int changed, const QString &error) {
        done(QStringLiteral("Завершить у всех"), changed, error);
    });
}

// Needs a selection; the dialog allows 1 to 600 minutes, starting at 5, and cancelling sends
// nothing to the feed.
void TJournalLive::AddTimeClick()
{
    const QStringList ids = selectedIds();
    if (ids.isEmpty()) {
        platform().messageBox(QStringLiteral("Добавить время"),
            QStringLiteral("Выберите в таблице работы, которым нужно добавить время."),
            Platform::Icon::Information);
        return;
    }
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Добавить время"));
    dialog.setLabelText(
        QStringLiteral("Сколько минут добавить выбранным работам (%1)?").arg(ids.size()));
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setIntRange(1, 600);
    dialog.setIntValue(5);
    dialog.setOkButtonText(QStringLiteral("Добавить"));
    dialog.setCancelButtonText(QStringLiteral("Отмена"));
    if (platform().execModal(dialog) != QDialog::Accepted)
        return;
    m_feed->addMinutes(ids, dialog.intValue(), [this](int changed, const QString &error) {
        done(QStringLiteral("Добавить время"), changed, error);
    });
}

// Rewrites only the row texts that do not change every second; the Left and State columns are left
// to fillClocks.
void TJournalLive::FeedUpdate()
{
    const LiveModel &m = m_feed->model();
    const int n = int(m.rows().size());
    // The selection follows the sittings, not the row numbers.
    const QStringList selected = selectedIds();
    // Growing or shrinking the row count keeps the existing items, which cell and setText then
    // reuse.
    Rows->setRowCount(n);
    for (int r = 0; r < n; ++r) {
        const LiveRow &row = m.rows()[r];
        setText(Rows, r, Pupil, row.pupil);
        setText(Rows, r, Class, row.className);
        setText(Rows, r, Computer, row.host);
        setText(Rows, r, Mode,
            row.mode == SittingMode::Game ? QStringLiteral("Игра") : QStringLiteral("Контрольная"));
        setText(Rows, r, Sections, row.sections);
        setText(Rows, r, Question, m.questionText(r));
        setText(Rows, r, Note, row.lastNote);
        // The note may be longer than its 120-pixel column, so the full text is also the tooltip.
        cell(Rows, r, Note)->setToolTip(row.lastNote);
    }
    QItemSelection keep;
    for (const QString &id : selected) {
        const int r = m.rowOf(id);
        if (r >= 0)
            keep.select(Rows->model()->index(r, 0), Rows->model()->index(r, Columns - 1));
    }
    // Each kept id selects its whole row, from column 0 to the last; ids no longer in the model
    // are dropped, and ClearAndSelect drops any stale selection.
    Rows->selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect);
    fillClocks();
    fillGrid();
    // Only a model already read for the chosen class counts, so an update still holding the
    // previous class does not answer the new choice.
    if (m_chosen && !m_read && m.className() == m_className) {
        m_read = true;
        emit firstRead(m.anyRunning());
    }
}

void TJournalLive::SecTimer()
{
    // A program that only keeps in touch (no step) sends no notification: before this page's
    // clock would call it silent, the server says whether it still calls.
    const LiveModel &m = m_feed->model();
    const qint64 now = LiveFeed::nowMs();
    QStringList ask;
    // A running sitting whose silence has reached LiveSilenceSeconds minus two seconds is read
    // again, so the server's answer can arrive before fillClocks would show it as silent.
    for (int r = 0; r < int(m.rows().size()); ++r)
        if (m.rows()[r].state == LiveState::Running
            && m.silentSeconds(r, now) >= LiveSilenceSeconds - 2)
            ask << m.rows()[r].sittingId;
    if (!ask.isEmpty())
        m_feed->reread(ask);
    fillClocks();
}

// Redraws the time-dependent cells each second and on every update. The loop stops at the shorter
// of the model and the table, since the model can hold rows the table has not been sized for yet.
void TJournalLive::fillClocks()
{
    const LiveModel &m = m_feed->model();
    const qint64 now = LiveFeed::nowMs();
    int running = 0;
    for (int r = 0; r < int(m.rows().size()) && r < Rows->rowCount(); ++r) {
        const LiveState state = m.state(r, now);
        // Silent sittings still count as running, so the buttons stay enabled for a program that
        // stopped answering.
        running += state == LiveState::Running || state == LiveState::Silent;
        QString left = clock(m.secondsLeft(r, now));
        // Added time is shown beside the clock, e.g. "12:00 (+5 мин)".
        if (m.rows()[r].addedMinutes > 0)
            left += QStringLiteral(" (+%1 мин)").arg(m.rows()[r].addedMinutes);
        setText(Rows, r, Left, left);
        setText(Rows, r, State, m.stateText(r, now));
        // Silent rows turn red; every other state is reset to the palette's text colour, so a row
        // that stops being silent loses the red.
        cell(Rows, r, State)
            ->setForeground(state == LiveState::Silent ? WrongColour : palette().text().color());
    }
    // The total counts every model row, finished ones included.
    Counts->setText(QStringLiteral("Идёт: %1, всего: %2").arg(running).arg(m.rows().size()));
    End->setEnabled(running > 0);
    EndAll->setEnabled(running > 0);
    AddTime->setEnabled(running > 0);
}

// The grid has one row per control-work sitting, one column per question and an extra last row of
// shares. For example, three control-work sittings and five questions give a grid of four rows and
// five columns, the shares in row 3.
void TJournalLive::fillGrid()
{
    const LiveModel &m = m_feed->model();
    std::vector<int> rows; // the control work's sittings
    for (int r = 0; r < int(m.rows().size()); ++r)
        if (m.rows()[r].mode == SittingMode::ControlWork)
            rows.push_back(r);
    const int columns = int(m.questions().size());
    Grid->setColumnCount(columns);
    Grid->setRowCount(int(rows.size()) + 1);
    QStringList heads;
    for (int c = 0; c < columns; ++c)
        heads << QString::number(c + 1);
    Grid->setHorizontalHeaderLabels(heads);
    // Headers show only the question's number; its text is in the tooltip.
    for (int c = 0; c < columns; ++c)
        Grid->horizontalHeaderItem(c)->setToolTip(m.questions()[c].text);
    QStringList names;
    for (int i = 0; i < int(rows.size()); ++i) {
        names << m.rows()[rows[i]].pupil;
        for (int c = 0; c < columns; ++c) {
            QTableWidgetItem *item = cell(Grid, i, c);
            // A row that held the shares before the grid grew keeps no figure of them.
            item->setText(QString());
            switch (m.mark(rows[i], c)) {
            case LiveMark::Right:
                item->setBackground(RightColour);
                break;
            case LiveMark::Wrong:
                item->setBackground(WrongColour);
                break;
            case LiveMark::NotYet:
                item->setBackground(NotYetColour);
                break;
            // No mark clears the background instead of leaving an earlier colour.
            case LiveMark::None:
                item->setBackground(QBrush());
                break;
            }
        }
    }
    names << QStringLiteral("Верно, %");
    const int last = int(rows.size());
    for (int c = 0; c < columns; ++c) {
        const auto share = m.percentRight(c);
        QTableWidgetItem *item = cell(Grid, last, c);
        // This row may have held a pupil's colours when the grid was larger, so its background is
        // cleared.
        item->setBackground(QBrush());
        // A question without a share shows an empty cell rather than zero.
        item->setText(share ? QString::number(*share) : QString());
        item->setTextAlignment(Qt::AlignCenter);
    }
    // Vertical headers name the pupils in grid order, then the share row.
    Grid->setVerticalHeaderLabels(names);
}

} // namespace kv
