// The journal window's "Настройки" page: journal.conf, checked and written.

#include "journalwindow/journalwindow.h"

#include "journalwindow/journalcontrols.h"
#include "journalwindow/journalsitting.h"
#include "platform/platform.h"
#include "widgets/shadowbutton.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

namespace kv {

// Builds the settings page's fields as members. showSettings fills them and settingsFromPage reads
// them, so the three must stay in step.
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
    // The empty first entry stands for no SSL mode; showSettings falls back to it.
    SslMode->addItems({ QString(), QStringLiteral("disable"), QStringLiteral("allow"),
        QStringLiteral("prefer"), QStringLiteral("require"), QStringLiteral("verify-ca"),
        QStringLiteral("verify-full") });
    Five = new QSpinBox(page);
    Four = new QSpinBox(page);
    Three = new QSpinBox(page);
    // Thresholds are percentages from 1 to 100. Their order is checked only in SaveSettingsClick.
    for (QSpinBox *s : { Five, Four, Three }) {
        s->setRange(1, 100);
        s->setSuffix(QStringLiteral(" %"));
    }
    AskNameBox = new QComboBox(page);
    // Index 0 maps to AskName::List and index 1 to AskName::Typed, both in showSettings and in
    // settingsFromPage.
    AskNameBox->addItems({ QStringLiteral("выбирает себя в списке класса"),
        QStringLiteral("вводит фамилию и имя") });
    CheckResult = new QLabel(page);
    CheckResult->setObjectName(QStringLiteral("CheckResult"));
    CheckResult->setWordWrap(true);
    CheckResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Radio buttons with one parent are auto-exclusive, so a switch either way toggles UseSqlite,
    // and this one connection covers both.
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
    // findText gives -1 for a mode not in the list; std::max turns that into index 0, the empty
    // entry.
    SslMode->setCurrentIndex(std::max(0, SslMode->findText(s.sslmode)));
    Five->setValue(s.marks.five);
    Four->setValue(s.marks.four);
    Three->setValue(s.marks.three);
    AskNameBox->setCurrentIndex(s.askName == AskName::Typed ? 1 : 0);
    // Called directly because setChecked emits no toggled signal when the state does not change,
    // and the fields' enabled state must still match the backend.
    BackendChange();
}

JournalSettings TJournalWindow::settingsFromPage() const
{
    JournalSettings s;
    s.enabled = Enabled->isChecked();
    // When neither button is checked, the backend reads as SQLite.
    s.backend = UseServer->isChecked() ? JournalBackend::PostgreSQL : JournalBackend::SQLite;
    s.path = Path->text().trimmed();
    s.host = Host->text().trimmed();
    s.port = Port->value();
    s.database = Database->text().trimmed();
    s.user = User->text().trimmed();
    // The password is not trimmed, so spaces in it are kept as typed.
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
    // Checks the values the page shows, whether saved or not, against the data folder.
    const JournalCheck check = checkJournal(settingsFromPage(), m_dataDir);
    CheckResult->setText(check.lines.join(QLatin1Char('\n')));
    QPalette pal = CheckResult->palette();
    pal.setColor(QPalette::WindowText, check.ok ? QColor(0, 255, 0) : QColor(255, 128, 128));
    CheckResult->setPalette(pal);
}

void TJournalWindow::SaveSettingsClick()
{
    const JournalSettings s = settingsFromPage();
    // The thresholds must fall strictly: 85, 70, 50 passes, while 70, 70, 50 is refused before
    // anything is written.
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
    // m_settings changes only after the file has been written.
    m_settings = s;
    say(QStringLiteral(
        "Настройки записаны в %1. Программа учеников прочтёт их при следующем запуске.")
            .arg(journalSettingsPath(m_dataDir)));
}

} // namespace kv
