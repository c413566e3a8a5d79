#include "journalwindow/journalwindow.h"

#include "journal/outbox.h"

#include "journal/csv.h"
#include "journal/outbox.h"
#include "journalwindow/journalcharts.h"
#include "journalwindow/journalmodel.h"
#include "journalwindow/journalprint.h"
#include "journalwindow/journalsitting.h"
#include "platform/platform.h"
#include "widgets/fonts.h"
#include "widgets/shadowbutton.h"
#include "widgets/shadowedlabel.h"
#include "widgets/windowplacement.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>

namespace kv {

namespace {
const QString kAll = QStringLiteral("Все");

QString defaultAskFileName(const QString &caption, const QString &suggested, const QString &filter)
{
    // Qt's own dialog: the same on every desktop a classroom may have.
    return QFileDialog::getSaveFileName(
        nullptr, caption, suggested, filter, nullptr, QFileDialog::DontUseNativeDialog);
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 255, 255));
    label->setPalette(pal);
    return label;
}

QTableView *tableView(QWidget *parent)
{
    auto *view = new QTableView(parent);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(22);
    view->horizontalHeader()->setHighlightSections(false);
    QPalette pal = view->horizontalHeader()->palette();
    pal.setColor(QPalette::Button, QColor(16, 24, 64));
    pal.setColor(QPalette::ButtonText, QColor(255, 255, 0));
    pal.setColor(QPalette::Window, QColor(16, 24, 64));
    pal.setColor(QPalette::WindowText, QColor(255, 255, 0));
    view->horizontalHeader()->setPalette(pal);
    return view;
}

QString percentText(double percent)
{
    return QString::number(percent, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

// "1 работу", "3 работы", "5 работ": what "Удалить" takes.
QString sittingsToDelete(qsizetype n)
{
    const qsizetype tens = n % 100, ones = n % 10;
    const char *word = (tens >= 11 && tens <= 14) ? "работ"
        : ones == 1                               ? "работу"
        : (ones >= 2 && ones <= 4)                ? "работы"
                                                  : "работ";
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

// Deleting is asked with "Нет" as the default: Enter alone deletes nothing.
const Platform::Choice kNoByDefault { Platform::Buttons::YesNo, Platform::Answer::No };
} // namespace

QDate TJournalWindow::schoolYearStart(const QDate &day)
{
    const int year = day.month() >= 9 ? day.year() : day.year() - 1;
    return QDate(year, 9, 1);
}

TJournalWindow::TJournalWindow(std::unique_ptr<Journal> journal, QString dataDir,
    JournalSettings settings, QString openError, QWidget *parent, const QString &className)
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
    PupilBox = new QComboBox(this);
    PupilBox->setObjectName(QStringLiteral("PupilBox"));
    PupilBox->setMinimumWidth(150);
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

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    Pages->addTab(buildSittingsPage(), QStringLiteral("Работы"));
    Pages->addTab(buildSummaryPage(), QStringLiteral("Сводка"));
    Pages->addTab(buildGradebookPage(), QStringLiteral("Оценки"));
    Pages->addTab(buildClassesPage(), QStringLiteral("Классы и ученики"));
    Pages->addTab(buildSettingsPage(), QStringLiteral("Настройки"));

    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setWordWrap(true);
    ExportCsv = journalButton(QStringLiteral("Экспорт CSV"), this);
    Print = journalButton(QStringLiteral("Печать"), this);
    SavePdf = journalButton(QStringLiteral("Сохранить PDF"), this);
    CloseButton = journalButton(QStringLiteral("Закрыть"), this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(ExportCsv);
    bottom->addWidget(Print);
    bottom->addWidget(SavePdf);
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
    if (!m_journal) {
        for (int page : { SittingsPage, SummaryPage, GradebookPage, ClassesPage })
            Pages->setTabEnabled(page, false);
        Pages->setCurrentIndex(SettingsPage);
        for (QWidget *w : std::initializer_list<QWidget *> { ExportCsv, Print, SavePdf, ClassBox,
                 PupilBox, FromDate, ToDate, ModeBox, SectionBox })
            w->setEnabled(false);
        say(QStringLiteral("Журнал не открыт: %1").arg(openError));
        return;
    }
    fillClasses();
    if (!className.isEmpty()) {
        // Set before the first query: the window opens on the class, not on all of them.
        const QSignalBlocker quiet(ClassBox);
        ClassBox->setCurrentIndex(std::max(0, ClassBox->findText(className)));
        fillPupils();
    }
    FilterChange();
}

TJournalWindow::~TJournalWindow() = default;

void TJournalWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        platform().showHelp(QStringLiteral("Journal"));
        return;
    }
    // Delete on the sittings' table: the selected rows, after the same question as the button.
    if (event->key() == Qt::Key_Delete && m_journal && Pages->currentIndex() == SittingsPage) {
        DeleteClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget *TJournalWindow::buildSittingsPage()
{
    auto *page = new QWidget;
    m_model = new JournalSittingsModel(this);
    Sittings = tableView(page);
    Sittings->setObjectName(QStringLiteral("Sittings"));
    Sittings->setModel(m_model);
    Sittings->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Sittings->setSortingEnabled(true);
    Sittings->sortByColumn(JournalSittingsModel::Date, Qt::DescendingOrder);
    QHeaderView *header = Sittings->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    const int widths[] = { 130, 190, 60, 230, 60, 45, 60, 65 };
    for (int c = 0; c < int(std::size(widths)); ++c)
        header->resizeSection(c, widths[c]);
    connect(
        Sittings, &QTableView::doubleClicked, this, [this](const QModelIndex &) { OpenClick(); });

    SittingsCount = new QLabel(page);
    Open = journalButton(QStringLiteral("Открыть"), page);
    Delete = journalButton(QStringLiteral("Удалить выбранные"), page);
    DeleteFiltered = journalButton(QStringLiteral("Удалить по фильтру"), page);
    DeleteOld = journalButton(QStringLiteral("Удалить старше"), page);
    OldDate = new QDateEdit(page);
    OldDate->setCalendarPopup(true);
    OldDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    OldDate->setDate(schoolYearStart(QDate::currentDate()));
    connect(Open, &ShadowButton::clicked, this, &TJournalWindow::OpenClick);
    connect(Delete, &ShadowButton::clicked, this, &TJournalWindow::DeleteClick);
    connect(DeleteOld, &ShadowButton::clicked, this, &TJournalWindow::DeleteOldClick);
    connect(DeleteFiltered, &ShadowButton::clicked, this, &TJournalWindow::DeleteFilteredClick);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Open);
    buttons->addWidget(SittingsCount, 1);
    buttons->addWidget(Delete);
    buttons->addWidget(DeleteFiltered);
    buttons->addWidget(DeleteOld);
    buttons->addWidget(OldDate);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(Sittings, 1);
    layout->addLayout(buttons);
    return page;
}

QWidget *TJournalWindow::buildSummaryPage()
{
    auto *page = new QWidget;
    SummaryText = new QLabel(page);
    SummaryText->setObjectName(QStringLiteral("SummaryText"));
    SummaryText->setWordWrap(true);
    SummaryText->setFont(uiFont(QStringLiteral("Arial"), 14, true));
    QPalette lime = SummaryText->palette();
    lime.setColor(QPalette::WindowText, QColor(0, 255, 0));
    SummaryText->setPalette(lime);
    MarksChart = new MarksBarChart(page);
    Progress = new ProgressChart(page);

    m_pupilMarks = new QStandardItemModel(0, 5, this);
    m_pupilMarks->setHorizontalHeaderLabels({ QStringLiteral("Ученик"), QStringLiteral("Класс"),
        QStringLiteral("Работ"), QStringLiteral("Последняя"), QStringLiteral("Лучшая") });
    PupilMarksTable = tableView(page);
    PupilMarksTable->setObjectName(QStringLiteral("PupilMarks"));
    PupilMarksTable->setModel(m_pupilMarks);
    PupilMarksTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    PupilMarksTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    connect(PupilMarksTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &TJournalWindow::PupilMarksChange);

    m_missed = new QStandardItemModel(0, 3, this);
    m_missed->setHorizontalHeaderLabels({ QStringLiteral("Чаще всего отвечали неверно"),
        QStringLiteral("Неверно"), QStringLiteral("Доля") });
    MissedTable = tableView(page);
    MissedTable->setObjectName(QStringLiteral("Missed"));
    MissedTable->setModel(m_missed);
    MissedTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    MissedTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);

    auto *top = new QHBoxLayout;
    auto *facts = new QVBoxLayout;
    facts->addWidget(SummaryText);
    facts->addWidget(MarksChart, 1);
    top->addLayout(facts, 2);
    top->addWidget(Progress, 3);
    auto *tables = new QHBoxLayout;
    tables->addWidget(PupilMarksTable, 1);
    tables->addWidget(MissedTable, 1);
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(top, 2);
    layout->addLayout(tables, 3);
    return page;
}

QWidget *TJournalWindow::buildGradebookPage()
{
    auto *page = new QWidget;
    m_gradebook = new JournalGradebookModel(this);
    GradebookBy = new QComboBox(page);
    GradebookBy->setObjectName(QStringLiteral("GradebookBy"));
    GradebookBy->addItems({ QStringLiteral("по датам"), QStringLiteral("по работам") });
    GradebookHint = new QLabel(page);
    GradebookHint->setObjectName(QStringLiteral("GradebookHint"));
    GradebookTable = tableView(page);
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

QWidget *TJournalWindow::buildClassesPage()
{
    auto *page = new QWidget;
    ClassList = new QListWidget(page);
    ClassList->setObjectName(QStringLiteral("ClassList"));
    PupilList = new QListWidget(page);
    PupilList->setObjectName(QStringLiteral("PupilList"));
    ShowHidden = new QCheckBox(QStringLiteral("показать скрытых"), page);
    PasteText = new QPlainTextEdit(page);
    PasteText->setObjectName(QStringLiteral("PasteText"));
    PasteText->setPlaceholderText(QStringLiteral(
        "Вставьте сюда столбец фамилий и имён из таблицы, по одному ученику в строке"));
    connect(ClassList, &QListWidget::currentRowChanged, this, &TJournalWindow::ClassListChange);
    connect(ShowHidden, &QCheckBox::toggled, this, &TJournalWindow::ClassListChange);

    const auto button = [this, page](const QString &caption, void (TJournalWindow::*slot)()) {
        ShadowButton *b = journalButton(caption, page);
        connect(b, &ShadowButton::clicked, this, slot);
        return b;
    };
    auto *classButtons = new QVBoxLayout;
    classButtons->addWidget(button(QStringLiteral("Новый класс"), &TJournalWindow::AddClassClick));
    classButtons->addWidget(
        button(QStringLiteral("Переименовать"), &TJournalWindow::RenameClassClick));
    classButtons->addWidget(
        button(QStringLiteral("Удалить класс"), &TJournalWindow::DeleteClassClick));
    classButtons->addStretch();
    auto *pupilButtons = new QVBoxLayout;
    pupilButtons->addWidget(button(QStringLiteral("Новый ученик"), &TJournalWindow::AddPupilClick));
    pupilButtons->addWidget(
        button(QStringLiteral("Переименовать"), &TJournalWindow::RenamePupilClick));
    pupilButtons->addWidget(
        button(QStringLiteral("Убрать ученика"), &TJournalWindow::DeletePupilClick));
    pupilButtons->addWidget(ShowHidden);
    pupilButtons->addStretch();
    auto *paste = new QVBoxLayout;
    paste->addWidget(fieldLabel(QStringLiteral("Список из таблицы"), page));
    paste->addWidget(PasteText, 1);
    paste->addWidget(button(QStringLiteral("Добавить в класс"), &TJournalWindow::PasteClick));

    auto *classes = new QVBoxLayout;
    classes->addWidget(fieldLabel(QStringLiteral("Классы"), page));
    classes->addWidget(ClassList, 1);
    auto *pupils = new QVBoxLayout;
    pupils->addWidget(fieldLabel(QStringLiteral("Ученики класса"), page));
    pupils->addWidget(PupilList, 1);
    auto *layout = new QHBoxLayout(page);
    layout->addLayout(classes, 1);
    layout->addLayout(classButtons);
    layout->addLayout(pupils, 2);
    layout->addLayout(pupilButtons);
    layout->addLayout(paste, 2);
    return page;
}

QWidget *TJournalWindow::buildSettingsPage()
{
    auto *page = new QWidget;
    Enabled = new QCheckBox(QStringLiteral("Записывать результаты в журнал"), page);
    UseSqlite = new QRadioButton(
        QStringLiteral("Файл на этом компьютере или в общей папке (SQLite)"), page);
    UseServer = new QRadioButton(QStringLiteral("Сервер PostgreSQL"), page);
    Path = new QLineEdit(page);
    Path->setPlaceholderText(QStringLiteral("journal.sqlite в папке банка"));
    Host = new QLineEdit(page);
    Port = new QSpinBox(page);
    Port->setRange(1, 65535);
    Database = new QLineEdit(page);
    User = new QLineEdit(page);
    Password = new QLineEdit(page);
    Password->setEchoMode(QLineEdit::Password);
    SslMode = new QComboBox(page);
    SslMode->addItems({ QString(), QStringLiteral("disable"), QStringLiteral("allow"),
        QStringLiteral("prefer"), QStringLiteral("require"), QStringLiteral("verify-ca"),
        QStringLiteral("verify-full") });
    Five = new QSpinBox(page);
    Four = new QSpinBox(page);
    Three = new QSpinBox(page);
    for (QSpinBox *s : { Five, Four, Three }) {
        s->setRange(1, 100);
        s->setSuffix(QStringLiteral(" %"));
    }
    AskNameBox = new QComboBox(page);
    AskNameBox->addItems({ QStringLiteral("выбирает себя в списке класса"),
        QStringLiteral("вводит фамилию и имя") });
    CheckResult = new QLabel(page);
    CheckResult->setObjectName(QStringLiteral("CheckResult"));
    CheckResult->setWordWrap(true);
    CheckResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(UseSqlite, &QRadioButton::toggled, this, &TJournalWindow::BackendChange);

    for (QWidget *w : std::initializer_list<QWidget *> {
             Path, Host, Port, Database, User, Password, SslMode, Five, Four, Three, AskNameBox })
        w->setMaximumWidth(420);
    auto *form = new QFormLayout;
    form->addRow(Enabled);
    form->addRow(UseSqlite);
    form->addRow(fieldLabel(QStringLiteral("Файл журнала"), page), Path);
    form->addRow(UseServer);
    form->addRow(fieldLabel(QStringLiteral("Сервер"), page), Host);
    form->addRow(fieldLabel(QStringLiteral("Порт"), page), Port);
    form->addRow(fieldLabel(QStringLiteral("База данных"), page), Database);
    form->addRow(fieldLabel(QStringLiteral("Роль учеников"), page), User);
    form->addRow(fieldLabel(QStringLiteral("Пароль роли учеников"), page), Password);
    form->addRow(fieldLabel(QStringLiteral("SSL"), page), SslMode);
    form->addRow(fieldLabel(QStringLiteral("Оценка 5 от"), page), Five);
    form->addRow(fieldLabel(QStringLiteral("Оценка 4 от"), page), Four);
    form->addRow(fieldLabel(QStringLiteral("Оценка 3 от"), page), Three);
    form->addRow(fieldLabel(QStringLiteral("Перед работой ученик"), page), AskNameBox);

    ShadowButton *check = journalButton(QStringLiteral("Проверить"), page);
    ShadowButton *save = journalButton(QStringLiteral("Сохранить настройки"), page);
    connect(check, &ShadowButton::clicked, this, &TJournalWindow::CheckClick);
    connect(save, &ShadowButton::clicked, this, &TJournalWindow::SaveSettingsClick);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(check);
    buttons->addWidget(save);
    buttons->addStretch();

    auto *layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(CheckResult, 1);
    return page;
}

void TJournalWindow::setSections(const std::vector<JournalSection> &sections)
{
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

bool TJournalWindow::guarded(const std::function<void()> &call)
{
    try {
        call();
        return true;
    } catch (const JournalError &error) {
        platform().messageBox(QStringLiteral("Журнал"), error.message(), Platform::Icon::Error);
        return false;
    }
}

QString TJournalWindow::currentClass() const
{
    return ClassBox->currentIndex() > 0 ? ClassBox->currentText() : QString();
}

QString TJournalWindow::currentPupil() const
{
    return PupilBox->currentIndex() > 0 ? PupilBox->currentText() : QString();
}

void TJournalWindow::fillClasses()
{
    const QString keep = currentClass();
    std::vector<ClassInfo> classes;
    guarded([&] { classes = m_journal->classes(); });
    m_filling = true;
    ClassBox->clear();
    ClassBox->addItem(kAll);
    for (const ClassInfo &c : classes)
        ClassBox->addItem(c.name);
    ClassBox->setCurrentIndex(std::max(0, ClassBox->findText(keep)));
    fillPupils();
    m_filling = false;
}

void TJournalWindow::fillPupils()
{
    const QString keep = currentPupil();
    const bool was = m_filling;
    m_filling = true;
    PupilBox->clear();
    PupilBox->addItem(kAll);
    const QString cls = currentClass();
    if (!cls.isEmpty()) {
        std::vector<PupilInfo> pupils;
        guarded([&] { pupils = m_journal->pupils(cls, true); });
        for (const PupilInfo &p : pupils)
            PupilBox->addItem(p.name);
    }
    PupilBox->setCurrentIndex(std::max(0, PupilBox->findText(keep)));
    m_filling = was;
}

SittingFilter TJournalWindow::filter() const
{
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
    fillPupils();
    FilterChange();
}

void TJournalWindow::FilterChange()
{
    if (m_filling || !m_journal)
        return;
    std::vector<SittingRow> rows;
    guarded([&] { rows = m_journal->sittings(filter()); });
    m_model->setRows(std::move(rows));
    SittingsCount->setText(QStringLiteral("Работ: %1").arg(m_model->rowCount()) + setAsideText());
    // The summary and the gradebook are worked out when their page shows.
    m_summaryStale = true;
    m_gradebookStale = true;
    if (Pages->currentIndex() == SummaryPage)
        refreshSummary();
    if (Pages->currentIndex() == GradebookPage)
        refreshGradebook();
}

void TJournalWindow::GradebookChange()
{
    refreshGradebook();
}

void TJournalWindow::refreshGradebook()
{
    if (!m_journal)
        return;
    m_gradebookStale = false;
    const QString cls = currentClass();
    if (cls.isEmpty()) {
        m_gradebook->setGradebook({});
        GradebookHint->setText(
            QStringLiteral("Выберите класс вверху: оценки показываются по классу."));
        return;
    }
    // The whole class, whoever the pupil box names.
    SittingFilter f = filter();
    f.pupil.clear();
    std::vector<PupilInfo> pupils;
    std::vector<SittingRow> rows;
    guarded([&] {
        pupils = m_journal->pupils(cls, true);
        rows = m_journal->sittings(f);
    });
    m_gradebook->setGradebook(makeGradebook(cls, pupils, rows,
        GradebookBy->currentIndex() == 1 ? GradebookColumns::ByWork : GradebookColumns::ByDate));
    const Gradebook &g = m_gradebook->gradebook();
    GradebookHint->setText(QStringLiteral("Класс %1: учеников %2, столбцов %3")
                               .arg(cls)
                               .arg(g.rows.size())
                               .arg(g.columns.size()));
}

JournalHeading TJournalWindow::heading() const
{
    return { currentClass(), currentPupil(), FromDate->date(), ToDate->date() };
}

QString TJournalWindow::setAsideText()
{
    // Sittings the journal would not take as they came, and those the database refused for
    // good on this computer: the teacher must see both, they are in no list.
    std::vector<SetAsideSitting> aside;
    try {
        aside = m_journal->setAsideSittings();
    } catch (const JournalError &) {
        // The list above already told what fails; this count is a footnote to it.
    }
    const auto refused = std::count_if(aside.begin(), aside.end(),
        [](const SetAsideSitting &a) { return a.kind == SetAsideKind::Refused; });
    const auto conflicts = qsizetype(aside.size()) - refused;
    const auto refusedHere = Outbox(Outbox::defaultFolder()).refusedFiles().size();
    QStringList parts;
    QStringList details;
    if (refused)
        parts << QStringLiteral("не принято журналом: %1").arg(refused);
    if (conflicts)
        parts << QStringLiteral("конфликтов: %1").arg(conflicts);
    if (refusedHere)
        parts << QStringLiteral("не принято сервером с этого компьютера: %1").arg(refusedHere);
    for (const SetAsideSitting &a : aside) {
        if (details.size() == 20)
            break;
        details << QStringLiteral("%1 %2, %3: %4")
                       .arg(a.sitting.started.toLocalTime().toString(
                                QStringLiteral("dd.MM.yyyy HH:mm")),
                           a.sitting.pupil, a.sitting.className, a.reason);
    }
    SittingsCount->setToolTip(details.join(QLatin1Char('\n')));
    return parts.isEmpty() ? QString()
                           : QStringLiteral(" · отложено: ") + parts.join(QStringLiteral(", "));
}

void TJournalWindow::PagesChange(int page)
{
    if (page == SummaryPage && m_summaryStale)
        refreshSummary();
    if (page == GradebookPage && m_gradebookStale)
        refreshGradebook();
    if (page == ClassesPage)
        refreshClassesPage();
}

void TJournalWindow::refreshSummary()
{
    if (!m_journal)
        return;
    m_summaryStale = false;
    m_summary = {};
    guarded([&] { m_summary = m_journal->summary(filter()); });
    const JournalSummary &s = m_summary;
    SummaryText->setText(QStringLiteral("Работ: %1    Учеников: %2    Средний процент: %3")
                             .arg(QString::number(s.sittings), QString::number(s.pupils),
                                 percentText(s.averagePercent)));
    MarksChart->setMarks(s.marks);
    m_pupilMarks->setRowCount(0);
    for (const PupilMarks &p : s.perPupil) {
        QList<QStandardItem *> row { new QStandardItem(p.pupil), new QStandardItem(p.className),
            new QStandardItem(QString::number(p.sittings)),
            new QStandardItem(QString::number(p.lastMark)),
            new QStandardItem(QString::number(p.bestMark)) };
        row[3]->setForeground(markColour(p.lastMark));
        row[4]->setForeground(markColour(p.bestMark));
        m_pupilMarks->appendRow(row);
    }
    m_missed->setRowCount(0);
    for (const MissedQuestion &q : s.mostMissed)
        m_missed->appendRow({ new QStandardItem(q.question),
            new QStandardItem(QStringLiteral("%1 из %2").arg(q.wrong).arg(q.asked)),
            new QStandardItem(QStringLiteral("%1%").arg(qRound(q.share() * 100))) });
    PupilMarksChange();
}

void TJournalWindow::selectedPupil(QString *className, QString *pupil) const
{
    *className = currentClass();
    *pupil = currentPupil();
    const QModelIndex at = PupilMarksTable->currentIndex();
    if (at.isValid()) {
        *pupil = m_pupilMarks->item(at.row(), 0)->text();
        *className = m_pupilMarks->item(at.row(), 1)->text();
    } else if (pupil->isEmpty() && m_summary.perPupil.size() == 1) {
        *pupil = m_summary.perPupil.front().pupil;
        *className = m_summary.perPupil.front().className;
    }
}

void TJournalWindow::PupilMarksChange()
{
    QString cls, pupil;
    selectedPupil(&cls, &pupil);
    if (pupil.isEmpty()) {
        Progress->setProgress({}, {});
        return;
    }
    std::vector<ProgressPoint> points;
    guarded([&] { points = m_journal->progress(cls, pupil, filter()); });
    Progress->setProgress(QStringLiteral("Успехи: %1, %2").arg(pupil, cls), std::move(points));
}

TJournalSitting *TJournalWindow::openSitting(const QUuid &id)
{
    std::optional<SittingRecord> record;
    if (!guarded([&] { record = m_journal->sitting(id); }))
        return nullptr;
    if (!record) {
        platform().messageBox(QStringLiteral("Журнал"),
            QStringLiteral("Этой работы в журнале уже нет."), Platform::Icon::Information);
        FilterChange();
        return nullptr;
    }
    auto *view = new TJournalSitting(*record, m_askFileName, this);
    view->show();
    return view;
}

void TJournalWindow::OpenClick()
{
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
    if (chosen.size() == 1) {
        const SittingRow *row = chosen.front();
        question
            += QStringLiteral(": %1, %2, %3")
                   .arg(row->pupil, row->className,
                       row->started.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    }
    if (platform().ask(QStringLiteral("Удалить работы"), question + QLatin1Char('?'), kNoByDefault)
        != Platform::Answer::Yes)
        return;
    std::vector<QUuid> ids;
    for (const SittingRow *row : chosen)
        ids.push_back(row->id);
    deleteSittings(ids);
}

void TJournalWindow::DeleteFilteredClick()
{
    if (!m_journal)
        return;
    std::vector<QUuid> ids;
    for (const SittingRow &row : m_model->rows())
        ids.push_back(row.id);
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

void TJournalWindow::deleteSittings(const std::vector<QUuid> &ids)
{
    int deleted = 0;
    try {
        for (const QUuid &id : ids)
            deleted += m_journal->deleteSitting(id) ? 1 : 0;
    } catch (const JournalError &error) {
        platform().messageBox(QStringLiteral("Журнал"),
            QStringLiteral("Удалено работ: %1 из %2. %3")
                .arg(deleted)
                .arg(ids.size())
                .arg(error.message()),
            Platform::Icon::Error);
        FilterChange();
        return;
    }
    say(QStringLiteral("Удалено работ: %1").arg(deleted));
    FilterChange();
}

void TJournalWindow::DeleteOldClick()
{
    const QDate before = OldDate->date();
    int count = 0;
    if (!guarded([&] { count = m_journal->countSittingsBefore(before); }))
        return;
    const QString day = before.toString(QStringLiteral("dd.MM.yyyy"));
    if (count == 0) {
        platform().messageBox(QStringLiteral("Удалить старые работы"),
            QStringLiteral("В журнале нет работ до %1.").arg(day), Platform::Icon::Information);
        return;
    }
    if (platform().ask(QStringLiteral("Удалить старые работы"),
            QStringLiteral("Удалить из журнала все работы до %1 (всех классов)? Их %2.")
                .arg(day)
                .arg(count),
            kNoByDefault)
        != Platform::Answer::Yes)
        return;
    int deleted = 0;
    if (guarded([&] { deleted = m_journal->deleteSittingsBefore(before); })) {
        say(QStringLiteral("Удалено работ: %1").arg(deleted));
        FilterChange();
    }
}

QString TJournalWindow::askFile(
    const QString &caption, const QString &suggested, const QString &filter)
{
    return m_askFileName ? m_askFileName(caption, suggested, filter) : QString();
}

bool TJournalWindow::gradebookReady()
{
    if (m_gradebookStale)
        refreshGradebook();
    if (currentClass().isEmpty()) {
        say(QStringLiteral("Оценки показываются по классу: выберите класс вверху."));
        return false;
    }
    return true;
}

void TJournalWindow::ExportClick()
{
    if (!m_journal)
        return;
    const int page = Pages->currentIndex();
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
    if (page == SummaryPage) {
        if (m_summaryStale)
            refreshSummary();
        bytes = summaryCsv(m_summary);
    } else if (page == GradebookPage) {
        bytes = gradebookCsv(m_gradebook->gradebook());
    } else {
        bytes = sittingsCsv(m_model->rows());
    }
    // Written whole or not at all: a failed export leaves an earlier file as it was.
    QSaveFile file(path);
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
    *html = summaryHtml(m_summary, heading());
    *orientation = QPageLayout::Portrait;
    return true;
}

void TJournalWindow::PrintClick()
{
    if (!m_journal)
        return;
    QString html;
    QPageLayout::Orientation orientation {};
    if (!pageToPrint(&html, &orientation))
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(orientation);
    QPrintDialog dialog(&printer, this);
    if (platform().execModal(dialog) == QDialog::Accepted)
        printHtml(html, printer, orientation);
}

void TJournalWindow::SavePdfClick()
{
    if (!m_journal)
        return;
    const bool gradebook = Pages->currentIndex() == GradebookPage;
    if (gradebook && !gradebookReady())
        return;
    const QString cls = currentClass().isEmpty() ? QStringLiteral("все классы") : currentClass();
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

void TJournalWindow::refreshClassesPage()
{
    if (!m_journal)
        return;
    const QString keep
        = ClassList->currentItem() ? ClassList->currentItem()->text() : currentClass();
    std::vector<ClassInfo> classes;
    guarded([&] { classes = m_journal->classes(); });
    {
        const QSignalBlocker quiet(ClassList);
        ClassList->clear();
        for (const ClassInfo &c : classes)
            ClassList->addItem(c.name);
        const QList<QListWidgetItem *> found = ClassList->findItems(keep, Qt::MatchExactly);
        ClassList->setCurrentItem(found.isEmpty() ? ClassList->item(0) : found.front());
    }
    ClassListChange();
}

void TJournalWindow::ClassListChange()
{
    PupilList->clear();
    if (!ClassList->currentItem() || !m_journal)
        return;
    std::vector<PupilInfo> pupils;
    guarded([&] {
        pupils = m_journal->pupils(ClassList->currentItem()->text(), ShowHidden->isChecked());
    });
    for (const PupilInfo &p : pupils) {
        auto *item = new QListWidgetItem(p.name, PupilList);
        item->setData(Qt::UserRole, p.name);
        if (p.hidden) {
            item->setText(p.name + QStringLiteral(" (скрыт)"));
            item->setForeground(QColor(150, 160, 180));
        }
    }
}

QString TJournalWindow::askText(const QString &caption, const QString &label, const QString &text)
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Отмена"));
    if (platform().execModal(dialog) != QDialog::Accepted)
        return {};
    return dialog.textValue().simplified();
}

void TJournalWindow::AddClassClick()
{
    const QString name = askText(
        QStringLiteral("Новый класс"), QStringLiteral("Название класса, например 7Б:"), {});
    if (name.isEmpty())
        return;
    if (guarded([&] { m_journal->addClass(name); })) {
        fillClasses();
        refreshClassesPage();
        const QList<QListWidgetItem *> found = ClassList->findItems(name, Qt::MatchExactly);
        if (!found.isEmpty())
            ClassList->setCurrentItem(found.front());
    }
}

void TJournalWindow::RenameClassClick()
{
    if (!ClassList->currentItem())
        return;
    const QString old = ClassList->currentItem()->text();
    const QString name = askText(QStringLiteral("Переименовать класс"),
        QStringLiteral("Новое название класса %1:").arg(old), old);
    if (name.isEmpty() || name == old)
        return;
    if (guarded([&] { m_journal->renameClass(old, name); })) {
        fillClasses();
        refreshClassesPage();
        FilterChange();
    }
}

void TJournalWindow::DeleteClassClick()
{
    if (!ClassList->currentItem())
        return;
    const QString name = ClassList->currentItem()->text();
    if (platform().ask(QStringLiteral("Удалить класс"),
            QStringLiteral("Удалить класс %1 и его список? Работы учеников останутся в журнале.")
                .arg(name))
        != Platform::Answer::Yes)
        return;
    if (guarded([&] { m_journal->deleteClass(name); })) {
        fillClasses();
        refreshClassesPage();
        FilterChange();
    }
}

void TJournalWindow::AddPupilClick()
{
    if (!ClassList->currentItem()) {
        say(QStringLiteral("Сначала выберите или создайте класс."));
        return;
    }
    const QString cls = ClassList->currentItem()->text();
    const QString name = askText(QStringLiteral("Новый ученик"),
        QStringLiteral("Фамилия и имя ученика (класс %1):").arg(cls), {});
    if (name.isEmpty())
        return;
    if (guarded([&] { m_journal->addPupil(cls, name); })) {
        ClassListChange();
        fillPupils();
    }
}

void TJournalWindow::RenamePupilClick()
{
    if (!ClassList->currentItem() || !PupilList->currentItem())
        return;
    const QString cls = ClassList->currentItem()->text();
    const QString old = PupilList->currentItem()->data(Qt::UserRole).toString();
    const QString name
        = askText(QStringLiteral("Переименовать ученика"), QStringLiteral("Фамилия и имя:"), old);
    if (name.isEmpty() || name == old)
        return;
    if (guarded([&] { m_journal->renamePupil(cls, old, name); })) {
        ClassListChange();
        fillPupils();
        FilterChange();
    }
}

void TJournalWindow::DeletePupilClick()
{
    if (!ClassList->currentItem() || !PupilList->currentItem())
        return;
    const QString cls = ClassList->currentItem()->text();
    const QString name = PupilList->currentItem()->data(Qt::UserRole).toString();
    if (platform().ask(QStringLiteral("Убрать ученика"),
            QStringLiteral("Убрать ученика %1 из списка класса %2? Если у него есть работы, он "
                           "будет скрыт, а работы останутся.")
                .arg(name, cls))
        != Platform::Answer::Yes)
        return;
    PupilRemoval removal {};
    if (guarded([&] { removal = m_journal->removePupil(cls, name); })) {
        say(removal == PupilRemoval::Hidden
                ? QStringLiteral("%1 скрыт: его работы остаются в журнале.").arg(name)
                : QStringLiteral("%1 удалён из списка.").arg(name));
        ClassListChange();
        fillPupils();
    }
}

void TJournalWindow::PasteClick()
{
    if (!ClassList->currentItem()) {
        say(QStringLiteral("Сначала выберите или создайте класс."));
        return;
    }
    QString text = PasteText->toPlainText();
    if (text.trimmed().isEmpty())
        text = QGuiApplication::clipboard()->text();
    if (text.trimmed().isEmpty()) {
        say(QStringLiteral("Вставьте список: по одному ученику в строке."));
        return;
    }
    const QString cls = ClassList->currentItem()->text();
    PasteResult result;
    if (!guarded([&] { result = m_journal->pasteNames(cls, text); }))
        return;
    QString report = QStringLiteral("Добавлено: %1.").arg(result.added.size());
    if (!result.alreadyThere.isEmpty())
        report += QStringLiteral(" Уже были в классе: %1.").arg(result.alreadyThere.size());
    if (!result.refused.isEmpty())
        report += QStringLiteral(" Не похожи на фамилию и имя: %1.")
                      .arg(result.refused.join(QStringLiteral(", ")));
    say(report);
    // What was refused stays in the box, to be corrected.
    PasteText->setPlainText(result.refused.join(QLatin1Char('\n')));
    ClassListChange();
    fillPupils();
}

void TJournalWindow::showSettings(const JournalSettings &s)
{
    Enabled->setChecked(s.enabled);
    UseSqlite->setChecked(s.backend == JournalBackend::SQLite);
    UseServer->setChecked(s.backend == JournalBackend::PostgreSQL);
    Path->setText(s.path);
    Host->setText(s.host);
    Port->setValue(s.port);
    Database->setText(s.database);
    User->setText(s.user);
    Password->setText(s.password);
    SslMode->setCurrentIndex(std::max(0, SslMode->findText(s.sslmode)));
    Five->setValue(s.marks.five);
    Four->setValue(s.marks.four);
    Three->setValue(s.marks.three);
    AskNameBox->setCurrentIndex(s.askName == AskName::Typed ? 1 : 0);
    BackendChange();
}

JournalSettings TJournalWindow::settingsFromPage() const
{
    JournalSettings s;
    s.enabled = Enabled->isChecked();
    s.backend = UseServer->isChecked() ? JournalBackend::PostgreSQL : JournalBackend::SQLite;
    s.path = Path->text().trimmed();
    s.host = Host->text().trimmed();
    s.port = Port->value();
    s.database = Database->text().trimmed();
    s.user = User->text().trimmed();
    s.password = Password->text();
    s.sslmode = SslMode->currentText();
    s.marks = { Five->value(), Four->value(), Three->value() };
    s.askName = AskNameBox->currentIndex() == 1 ? AskName::Typed : AskName::List;
    return s;
}

void TJournalWindow::BackendChange()
{
    const bool server = UseServer->isChecked();
    Path->setEnabled(!server);
    for (QWidget *w :
        std::initializer_list<QWidget *> { Host, Port, Database, User, Password, SslMode })
        w->setEnabled(server);
}

void TJournalWindow::CheckClick()
{
    const JournalCheck check = checkJournal(settingsFromPage(), m_dataDir);
    CheckResult->setText(check.lines.join(QLatin1Char('\n')));
    QPalette pal = CheckResult->palette();
    pal.setColor(QPalette::WindowText, check.ok ? QColor(0, 255, 0) : QColor(255, 128, 128));
    CheckResult->setPalette(pal);
}

void TJournalWindow::SaveSettingsClick()
{
    const JournalSettings s = settingsFromPage();
    if (!(s.marks.five > s.marks.four && s.marks.four > s.marks.three)) {
        platform().messageBox(QStringLiteral("Настройки журнала"),
            QStringLiteral("Пороги оценок должны убывать: 5 выше 4, 4 выше 3."),
            Platform::Icon::Warning);
        return;
    }
    QString error;
    if (!writeJournalSettings(m_dataDir, s, &error)) {
        platform().messageBox(QStringLiteral("Настройки журнала"), error, Platform::Icon::Error);
        return;
    }
    m_settings = s;
    say(QStringLiteral(
        "Настройки записаны в %1. Программа учеников прочтёт их при следующем запуске.")
            .arg(journalSettingsPath(m_dataDir)));
}

} // namespace kv
