// The teacher's journal window: the filter over its pages, the caption and the bottom row
// (export, print, PDF); each page lives in a file of its own.

#include "journalwindow/journalwindow.h"

#include "journal/csv.h"
#include "journalwindow/journalcontrols.h"
#include "journalwindow/journallive.h"
#include "journalwindow/journalmodel.h"
#include "journalwindow/journalprint.h"
#include "journalwindow/journalreader.h"
#include "journalwindow/journalsitting.h"
#include "journalwindow/journalwords.h"
#include "platform/platform.h"
#include "widgets/fonts.h"
#include "widgets/shadowbutton.h"
#include "widgets/shadowedlabel.h"
#include "widgets/windowplacement.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QTabWidget>

namespace kv {

namespace {
// The first item of each filter box. currentClass, currentPupil and filter treat index 0 as "no
// restriction" by its position, not by this text.
const QString kAll = QStringLiteral("Все");

// Installed as m_askFileName and passed on to each sitting window; an empty result means the
// teacher cancelled.
QString defaultAskFileName(const QString &caption, const QString &suggested, const QString &filter)
{
    // Qt's own dialog: the same on every desktop a classroom may have.
    return QFileDialog::getSaveFileName(
        nullptr, caption, suggested, filter, nullptr, QFileDialog::DontUseNativeDialog);
}

} // namespace

QDate TJournalWindow::schoolYearStart(const QDate &day)
{
    // Months September to December give this year's 1 September; January to August give the
    // previous year's. A day in May therefore yields 1 September of the year before.
    const int year = day.month() >= 9 ? day.year() : day.year() - 1;
    return QDate(year, 9, 1);
}

// Three ways to start. If a journal is given, the window opens at once. If there is no journal and
// openError is set, the window stays closed and shows the error. If there is neither but
// openReader is given, the journal is opened on the reader's thread.
TJournalWindow::TJournalWindow(std::unique_ptr<Journal> journal, QString dataDir,
    JournalSettings settings, QString openError, QWidget *parent, const QString &className,
    std::function<std::unique_ptr<Journal>()> openReader)
    : QWidget(parent, Qt::Window)
    , m_journal(std::move(journal))
    , m_dataDir(std::move(dataDir))
    , m_settings(std::move(settings))
    , m_askFileName(defaultAskFileName)
{
    setObjectName(QStringLiteral("JournalWindow"));
    setWindowTitle(QStringLiteral("Журнал результатов"));
    applyJournalColours(this);
    setMinimumSize(760, 520);
    // A classroom screen of 1024 x 768 holds it with the window manager's frame.
    resize(1000, 700);
    centreOnDesktop(this);

    Caption = new ShadowedLabel(QStringLiteral("Журнал результатов"), this);
    Caption->setFont(uiFont(QStringLiteral("Arial"), 20, true));
    Caption->setColor(QColor(255, 255, 0));
    Caption->setShadowColor(QColor(16, 24, 64));
    Caption->setShadowSize(2);
    Caption->setTransparent(true);
    Caption->setFixedHeight(30);

    ClassBox = new QComboBox(this);
    ClassBox->setObjectName(QStringLiteral("ClassBox"));
    ClassBox->setMinimumWidth(90);
    ClassBox->addItem(kAll); // the classes follow from the journal
    PupilBox = new QComboBox(this);
    PupilBox->setObjectName(QStringLiteral("PupilBox"));
    PupilBox->setMinimumWidth(150);
    PupilBox->addItem(kAll);
    FromDate = new QDateEdit(this);
    ToDate = new QDateEdit(this);
    for (QDateEdit *d : { FromDate, ToDate }) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    const QDate today = QDate::currentDate();
    FromDate->setDate(schoolYearStart(today));
    ToDate->setDate(today);
    ModeBox = new QComboBox(this);
    // The order of the items matters: filter() maps index 1 to ControlWork and index 2 to Game.
    ModeBox->addItems({ kAll, QStringLiteral("Контрольная работа"), QStringLiteral("Игра") });
    SectionBox = new QComboBox(this);
    SectionBox->setMinimumWidth(120);
    SectionBox->addItem(kAll);

    auto *filters = new QHBoxLayout;
    const auto addFilter = [this, filters](const QString &caption, QWidget *w) {
        filters->addSpacing(6);
        filters->addWidget(fieldLabel(caption, this));
        filters->addWidget(w);
    };
    addFilter(QStringLiteral("Класс"), ClassBox);
    addFilter(QStringLiteral("Ученик"), PupilBox);
    addFilter(QStringLiteral("с"), FromDate);
    addFilter(QStringLiteral("по"), ToDate);
    addFilter(QStringLiteral("Режим"), ModeBox);
    addFilter(QStringLiteral("Раздел"), SectionBox);
    filters->addStretch();

    // startLive finds the holder as Pages->widget(LivePage), and other code switches tabs by Page
    // value. The order of the addTab calls must therefore keep in step with those values.
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    auto *liveHolder = new QWidget(Pages);
    // An empty layout for now; startLive adds the live view into holder->layout() later.
    new QVBoxLayout(liveHolder);
    Pages->addTab(liveHolder, QStringLiteral("Сейчас"));
    Pages->addTab(buildSittingsPage(), QStringLiteral("Работы"));
    Pages->addTab(buildSummaryPage(), QStringLiteral("Сводка"));
    Pages->addTab(buildGradebookPage(), QStringLiteral("Оценки"));
    Pages->addTab(buildClassesPage(), QStringLiteral("Классы и ученики"));
    Pages->addTab(buildSettingsPage(), QStringLiteral("Настройки"));
    // The live tab stays hidden until startLive fills it.
    Pages->setTabVisible(LivePage, false);
    Pages->setCurrentIndex(SittingsPage);

    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setWordWrap(true);
    Busy = new QLabel(QStringLiteral("Загрузка из журнала…"), this);
    Busy->setObjectName(QStringLiteral("Busy"));
    Busy->hide();
    ExportCsv = journalButton(QStringLiteral("Экспорт CSV"), this);
    Print = journalButton(QStringLiteral("Печать"), this);
    SavePdf = journalButton(QStringLiteral("Сохранить PDF"), this);
    CloseButton = journalButton(QStringLiteral("Закрыть"), this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(ExportCsv);
    bottom->addWidget(Print);
    bottom->addWidget(SavePdf);
    bottom->addWidget(Busy);
    bottom->addWidget(Status, 1);
    bottom->addWidget(CloseButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Caption);
    layout->addLayout(filters);
    layout->addWidget(Pages, 1);
    layout->addLayout(bottom);

    connect(ClassBox, &QComboBox::currentIndexChanged, this, &TJournalWindow::ClassBoxChange);
    for (QComboBox *box : { PupilBox, ModeBox, SectionBox })
        connect(box, &QComboBox::currentIndexChanged, this, &TJournalWindow::FilterChange);
    for (QDateEdit *d : { FromDate, ToDate })
        connect(d, &QDateEdit::dateChanged, this, &TJournalWindow::FilterChange);
    connect(Pages, &QTabWidget::currentChanged, this, &TJournalWindow::PagesChange);
    connect(ExportCsv, &ShadowButton::clicked, this, &TJournalWindow::ExportClick);
    connect(Print, &ShadowButton::clicked, this, &TJournalWindow::PrintClick);
    connect(SavePdf, &ShadowButton::clicked, this, &TJournalWindow::SavePdfClick);
    connect(CloseButton, &ShadowButton::clicked, this, &QWidget::close);

    showSettings(m_settings);
    // True only when the journal still has to be opened in the background.
    const bool opening = !m_journal && openError.isEmpty() && openReader;
    if (!m_journal) {
        setOpen(false);
        // No journal, and no way to open one: m_reader is never created, so everything that uses
        // it must check m_open first.
        if (!opening) {
            say(QStringLiteral("Журнал не открыт: %1").arg(openError));
            return;
        }
    }
    // Without a given opener, the reader opens the journal from the settings and the data
    // directory.
    if (!openReader) {
        openReader
            = [settings = m_settings, dir = m_dataDir] { return openJournal(settings, dir); };
    }
    m_reader = std::make_unique<JournalReader>(std::move(openReader), this);
    // A journal was handed in: the window is open at once. The tabs and filter boxes stay enabled
    // as they were created.
    if (!opening) {
        m_open = true;
        // The first list is the class's the window opens on, not all classes'.
        fillClasses(true, className);
        return;
    }
    // The journal opens on the reader's thread: a server that never answers keeps only the
    // journal's pages waiting, never the window or the editor behind it.
    say(QStringLiteral("Журнал открывается…"));
    m_opening = true;
    updateBusy();
    // The call does nothing itself. It makes the reader open its journal, and a failure comes back
    // in the error string.
    m_reader->call<bool>([](Journal &) { return true; },
        [this, className](bool, const QString &error) {
            m_opening = false;
            updateBusy();
            if (!error.isEmpty()) {
                say(QStringLiteral("Журнал не открыт: %1").arg(error));
                return;
            }
            say({});
            setOpen(true);
            fillClasses(true, className);
        });
}

void TJournalWindow::showPage(Page page)
{
    // Remembered so setOpen can switch to this page once the journal opens; while the tab is
    // disabled, the switch waits.
    m_startPage = page;
    if (Pages->isTabEnabled(page))
        Pages->setCurrentIndex(page);
}

void TJournalWindow::setOpen(bool open)
{
    m_open = open;
    // A live view requested before the journal opened starts now.
    if (open && m_liveTeacher) {
        pq::ConnectOptions teacher = std::move(*m_liveTeacher);
        m_liveTeacher.reset();
        startLive(std::move(teacher));
    }
    for (int page : { SittingsPage, SummaryPage, GradebookPage, ClassesPage })
        Pages->setTabEnabled(page, open);
    // A closed journal leaves only the settings page reachable.
    Pages->setCurrentIndex(open ? m_startPage : SettingsPage);
    for (QWidget *w : std::initializer_list<QWidget *> {
             ExportCsv, Print, SavePdf, ClassBox, PupilBox, FromDate, ToDate, ModeBox, SectionBox })
        w->setEnabled(open);
}

TJournalWindow::~TJournalWindow()
{
    // Before the models its answers would fill; a query still running is left to end alone.
    m_reader.reset();
    // Overwrites the stored password so its characters do not linger in the string's memory after
    // the window goes.
    if (m_teacher)
        m_teacher->password.fill(QLatin1Char(' '));
}

void TJournalWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        platform().showHelp(QStringLiteral("Journal"));
        return;
    }
    // Delete on the sittings' table: the selected rows, after the same question as the button.
    if (event->key() == Qt::Key_Delete && m_open && Pages->currentIndex() == SittingsPage) {
        DeleteClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TJournalWindow::setSections(const std::vector<JournalSection> &sections)
{
    // Blocked so rebuilding the list does not fire FilterChange once per item. The choice falls
    // back to "Все", and each section's id rides as item data for filter().
    const QSignalBlocker quiet(SectionBox);
    SectionBox->clear();
    SectionBox->addItem(kAll);
    for (const JournalSection &s : sections)
        SectionBox->addItem(s.name, s.id);
}

void TJournalWindow::say(const QString &text)
{
    Status->setText(text);
}

void TJournalWindow::refused(const QString &error)
{
    platform().messageBox(QStringLiteral("Журнал"), error, Platform::Icon::Error);
}

QString TJournalWindow::currentClass() const
{
    return ClassBox->currentIndex() > 0 ? ClassBox->currentText() : QString();
}

QString TJournalWindow::currentPupil() const
{
    return PupilBox->currentIndex() > 0 ? PupilBox->currentText() : QString();
}

void TJournalWindow::fillClasses(bool refresh, const QString &choose)
{
    run<std::vector<ClassInfo>>([](Journal &journal) { return journal.classes(); },
        [this, refresh, choose](const std::vector<ClassInfo> &classes) {
            // Keeps the current class, or the one asked for. findText returns -1 for a name that
            // is gone, and std::max turns that into "Все".
            const QString before = currentClass();
            const QString keep = choose.isEmpty() ? before : choose;
            const bool was = m_filling;
            // While m_filling is set, the box's change signal reaches ClassBoxChange and
            // FilterChange and both return at once. The previous value is restored afterwards, so
            // nested fills stay blocked.
            m_filling = true;
            ClassBox->clear();
            ClassBox->addItem(kAll);
            for (const ClassInfo &c : classes)
                ClassBox->addItem(c.name);
            ClassBox->setCurrentIndex(std::max(0, ClassBox->findText(keep)));
            m_filling = was;
            const bool changed = currentClass() != before;
            // The old pupil belongs to another class, so the pupil list is emptied at once and
            // then fetched for the new class.
            if (changed) {
                setPupils({});
                fillPupils();
            }
            if (refresh || changed)
                FilterChange();
        });
}

void TJournalWindow::setPupils(const std::vector<PupilInfo> &pupils)
{
    // The same pupil stays chosen if the new list still has the name; otherwise the choice becomes
    // "Все".
    const QString keep = currentPupil();
    const bool was = m_filling;
    m_filling = true;
    PupilBox->clear();
    PupilBox->addItem(kAll);
    for (const PupilInfo &p : pupils)
        PupilBox->addItem(p.name);
    PupilBox->setCurrentIndex(std::max(0, PupilBox->findText(keep)));
    m_filling = was;
}

void TJournalWindow::fillPupils(bool refresh)
{
    const QString cls = currentClass();
    // Each call supersedes the previous one. An answer for an older request, or for a class no
    // longer chosen, is dropped.
    const quint64 ticket = ++m_pupilsTicket;
    if (cls.isEmpty()) {
        setPupils({});
        if (refresh)
            FilterChange();
        return;
    }
    run<std::vector<PupilInfo>>([cls](Journal &journal) { return journal.pupils(cls, true); },
        [this, cls, ticket, refresh](const std::vector<PupilInfo> &pupils) {
            // Another class chosen meanwhile has its own list on its way.
            if (ticket != m_pupilsTicket || cls != currentClass())
                return;
            const QString before = currentPupil();
            setPupils(pupils);
            // Without refresh, the sittings are queried again only when the pupil choice changed,
            // for example when the chosen pupil is missing from the new list.
            if (refresh || currentPupil() != before)
                FilterChange();
        });
}

SittingFilter TJournalWindow::filter() const
{
    // Built on the GUI thread from the boxes. For "Все", the mode stays unset and sectionId is
    // empty, because the first section item carries no data.
    SittingFilter f;
    f.className = currentClass();
    f.pupil = currentPupil();
    f.from = FromDate->date();
    f.to = ToDate->date();
    if (ModeBox->currentIndex() == 1)
        f.mode = SittingMode::ControlWork;
    else if (ModeBox->currentIndex() == 2)
        f.mode = SittingMode::Game;
    f.sectionId = SectionBox->currentData().toByteArray();
    return f;
}

void TJournalWindow::ClassBoxChange()
{
    if (m_filling)
        return;
    // The pupil list is cleared before querying, so the filter never pairs a pupil of the old
    // class with the new class. fillPupils then requeries only if its answer changes the pupil
    // choice.
    setPupils({});
    fillPupils();
    FilterChange();
}

void TJournalWindow::startLive(pq::ConnectOptions teacher)
{
    // The live view exists only for a PostgreSQL journal that keeps sittings on the server, and
    // only one is ever created.
    if (Live || m_settings.backend != JournalBackend::PostgreSQL
        || sittingsAt(m_settings) != SittingsAt::Server)
        return;
    if (!m_open) {
        m_liveTeacher = std::move(teacher); // started once the journal is open
        return;
    }
    QWidget *holder = Pages->widget(LivePage);
    Live = new TJournalLive(std::move(teacher), currentClass(), holder);
    holder->layout()->setContentsMargins(0, 0, 0, 0);
    holder->layout()->addWidget(Live);
    Pages->setTabVisible(LivePage, true);
    // On its first read, the window switches to the live tab if a sitting is running.
    connect(Live, &TJournalLive::firstRead, this, [this](bool running) {
        if (running)
            Pages->setCurrentIndex(LivePage);
    });
}

void TJournalWindow::FilterChange()
{
    if (m_filling || !m_open)
        return;
    if (Live)
        Live->setClassName(currentClass());
    // The table keeps what it shows until the new rows are there; a later filter's query
    // makes an earlier one's answer moot.
    const quint64 ticket = ++m_sittingsTicket;
    m_sittingsLoading = true;
    updateBusy();
    // The rows show as they come; the busy line stays until the last of them.
    m_reader->sittings(
        filter(),
        [this, ticket](JournalReader::Sittings answer) {
            if (ticket != m_sittingsTicket)
                return;
            // The first batch replaces the rows and sets the conflicts and the check-box filters.
            // Later batches of the same query are appended.
            if (answer.first) {
                QSet<QUuid> conflicts;
                for (const SetAsideSitting &a : answer.aside) {
                    if (a.kind == SetAsideKind::Conflict)
                        conflicts.insert(a.sitting.id);
                }
                m_asideNote = setAsideText(answer.aside);
                m_model->setRows(std::move(answer.rows), std::move(conflicts),
                    { SuspectOnly->isChecked(), ServerOnly->isChecked() });
            } else {
                m_model->appendRows(std::move(answer.rows));
            }
            // When a failure ends the stream, the error comes with the last batch and the partial
            // rows are dropped.
            if (answer.last) {
                m_sittingsLoading = false;
                updateBusy();
                if (!answer.error.isEmpty()) {
                    // A list cut short is never shown as if it were whole.
                    m_model->setRows({});
                    platform().messageBox(
                        QStringLiteral("Журнал"), answer.error, Platform::Icon::Error);
                }
            }
            // The count is rewritten after every batch, so it grows as rows arrive.
            SittingsCount->setText(
                QStringLiteral("Работ: %1").arg(m_model->rowCount()) + m_asideNote);
        },
        m_batches);
    // The summary and the gradebook are worked out when their page shows.
    m_summaryStale = true;
    m_gradebookStale = true;
    if (Pages->currentIndex() == SummaryPage)
        refreshSummary();
    if (Pages->currentIndex() == GradebookPage)
        refreshGradebook();
}

JournalHeading TJournalWindow::heading() const
{
    return { currentClass(), currentPupil(), FromDate->date(), ToDate->date() };
}

void TJournalWindow::PagesChange(int page)
{
    if (page == SummaryPage && m_summaryStale)
        refreshSummary();
    if (page == GradebookPage && m_gradebookStale)
        refreshGradebook();
    // The classes page is refreshed every time it is shown, with no stale flag.
    if (page == ClassesPage)
        refreshClassesPage();
}

void TJournalWindow::updateBusy()
{
    Busy->setVisible(busy());
}

void TJournalWindow::await(const bool &loading)
{
    // Runs a nested event loop until the answer's handler clears the flag. WaitForMoreEvents
    // sleeps between events instead of spinning, but other slots, such as button clicks, can run
    // while it waits.
    while (loading)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

QString TJournalWindow::askFile(
    const QString &caption, const QString &suggested, const QString &filter)
{
    return m_askFileName ? m_askFileName(caption, suggested, filter) : QString();
}

void TJournalWindow::ExportClick()
{
    if (!m_open)
        return;
    const int page = Pages->currentIndex();
    // gradebookReady may refuse, for example while the gradebook is still loading; the export is
    // then dropped before any file dialog.
    if (page == GradebookPage && !gradebookReady())
        return;
    const QString cls = currentClass().isEmpty() ? QStringLiteral("все классы") : currentClass();
    const QString suggested = (page == SummaryPage ? QStringLiteral("Сводка %1.csv")
            : page == GradebookPage                ? QStringLiteral("Оценки %1.csv")
                                                   : QStringLiteral("Журнал %1.csv"))
                                  .arg(cls);
    const QString path
        = askFile(QStringLiteral("Экспорт CSV"), suggested, QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    QByteArray bytes;
    // A stale summary is queried first, then awaited, so the file matches the current filter.
    if (page == SummaryPage) {
        if (m_summaryStale)
            refreshSummary();
        await(m_summaryLoading);
        bytes = summaryCsv(m_summary);
    } else if (page == GradebookPage) {
        bytes = gradebookCsv(m_gradebook->gradebook());
    } else {
        // Any other page exports the sittings of the filter, after the whole list has arrived.
        await(m_sittingsLoading);
        bytes = sittingsCsv(m_model->rows());
    }
    // Written whole or not at all: a failed export leaves an earlier file as it was.
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a short
    // write leaves any earlier file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        platform().messageBox(QStringLiteral("Экспорт CSV"),
            QStringLiteral("Не удалось записать %1: %2").arg(path, file.errorString()),
            Platform::Icon::Error);
        return;
    }
    say(QStringLiteral("Записано: %1").arg(path));
}

bool TJournalWindow::pageToPrint(QString *html, QPageLayout::Orientation *orientation)
{
    // The gradebook prints when its page is shown; from any other page, the summary is printed.
    if (Pages->currentIndex() == GradebookPage) {
        if (!gradebookReady())
            return false;
        // A term's days across: the page lies on its side.
        *html = gradebookHtml(m_gradebook->gradebook(), heading());
        *orientation = QPageLayout::Landscape;
        return true;
    }
    if (m_summaryStale)
        refreshSummary();
    await(m_summaryLoading);
    *html = summaryHtml(m_summary, heading());
    *orientation = QPageLayout::Portrait;
    return true;
}

void TJournalWindow::PrintClick()
{
    if (!m_open)
        return;
    QString html;
    QPageLayout::Orientation orientation {};
    if (!pageToPrint(&html, &orientation))
        return;
    // The orientation is set before the dialog, so the teacher sees the page already turned.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(orientation);
    QPrintDialog dialog(&printer, this);
    if (platform().execModal(dialog) == QDialog::Accepted)
        printHtml(html, printer, orientation);
}

void TJournalWindow::SavePdfClick()
{
    if (!m_open)
        return;
    const bool gradebook = Pages->currentIndex() == GradebookPage;
    if (gradebook && !gradebookReady())
        return;
    const QString cls = currentClass().isEmpty() ? QStringLiteral("все классы") : currentClass();
    // The name is asked before the page is built, so a cancel costs no query.
    const QString path = askFile(QStringLiteral("Сохранить PDF"),
        (gradebook ? QStringLiteral("Оценки %1.pdf") : QStringLiteral("Сводка %1.pdf")).arg(cls),
        QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    QString html;
    QPageLayout::Orientation orientation {};
    if (!pageToPrint(&html, &orientation))
        return;
    QString error;
    if (!saveHtmlAsPdf(html, path, &error, orientation)) {
        platform().messageBox(QStringLiteral("Сохранить PDF"),
            QStringLiteral("Не удалось записать %1: %2").arg(path, error), Platform::Icon::Error);
        return;
    }
    say(QStringLiteral("Записано: %1").arg(path));
}

} // namespace kv
