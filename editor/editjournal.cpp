/*
 * Opens the results journal window from the editor, publishes a saved bank to the journal server,
 * and shows a first-steps hint over an empty question grid. JournalClick reads the journal
 * settings from the data folder and asks for a teacher login only for a PostgreSQL backend. It
 * hands the window a function that opens the journal, the live-page connection options and the
 * section list. publishSaved runs after a save or restore and keeps one BankPublisher for the
 * editor, which holds the teacher login between saves; awaitPublish blocks input until a publish
 * ends. Links in the first-steps hint and in help run editor actions through the names that
 * offerHelpActions registers.
 */
#include "editor/editbase.h"

#include "editor/bankpublish.h"
#include "journal/database.h"
#include "journal/journal.h"
#include "journalwindow/journallogin.h"
#include "journalwindow/journalwindow.h"
#include "platform/help.h"
#include "platform/platform.h"
#include "store/cp1251.h"
#include "store/sectiontree.h"
#include "widgets/sectiontreeview.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QUrl>

namespace kv {

namespace {
// Every node of the bank's tree, named with its parents, for the journal's section filter.
std::vector<JournalSection> bankSections(const SectionTree &tree)
{
    std::vector<JournalSection> sections;
    for (SectionNode *node = tree.GetFirstNode(); node; node = node->GetNext()) {
        // A node with an empty id gets no entry, but the walk still goes on to the nodes after it.
        if (node->id().isEmpty())
            continue;
        QString name = cp1251::decode(node->text());
        // Each ancestor's text is put in front, so a node "Fractions" under "Algebra" under "Grade
        // 7" becomes "Grade 7 / Algebra / Fractions".
        for (SectionNode *up = node->Parent(); up; up = up->Parent())
            name = cp1251::decode(up->text()) + QStringLiteral(" / ") + name;
        sections.push_back({ node->id(), name });
    }
    return sections;
}

// The class the window showed last: the next opening in this run starts there.
QString &lastClass()
{
    // A function-local static is made on first call and lives for the whole process, so every
    // window opened in this run shares it; an empty string means no class is remembered.
    static QString name;
    return name;
}
} // namespace

void TBase::JournalClick()
{
    // A journal window already found among this editor's children is brought forward and reused
    // instead of opening a second one.
    if (auto *open = findChild<TJournalWindow *>()) {
        open->showNormal();
        open->raise();
        open->activateWindow();
        return;
    }
    const QString dir = dataDirectory();
    const JournalSettingsRead read = readJournalSettings(dir);
    // A settings error is shown but does not stop the window: it still opens, with the error text
    // and with no function to open the journal.
    if (!read.error.isEmpty())
        platform().messageBox(QStringLiteral("Журнал"), read.error, Platform::Icon::Warning);
    // A journal that is off still opens: the teacher sets it up here.
    JournalSettings settings = read.settings;
    std::optional<JournalLogin> login;
    // The login is asked for only when the settings were read and name PostgreSQL; cancelling the
    // dialog opens no window. The role is stored for the next dialog, the password is not.
    if (read.error.isEmpty() && settings.backend == JournalBackend::PostgreSQL) {
        TJournalLogin dialog(
            QStringLiteral("%1:%2/%3").arg(settings.host).arg(settings.port).arg(settings.database),
            TJournalLogin::rememberedRole(), this);
        if (platform().execModal(dialog) != QDialog::Accepted)
            return;
        TJournalLogin::rememberRole(dialog.User->text().trimmed());
        login = JournalLogin { dialog.User->text().trimmed(), dialog.Pass->text() };
        dialog.Pass->clear();
    }
    // The window opens the journal on its reader's thread, over the connection that every read
    // and edit of the window goes over: a server that never answers keeps the editor live. The
    // reader drops its copy of the login once that connection is open.
    std::function<std::unique_ptr<Journal>()> openReader;
    // The lambda captures settings, dir and login by value, so it can still run on the reader's
    // thread after this method has returned.
    if (read.error.isEmpty())
        openReader = [settings, dir, login] { return openJournal(settings, dir, login); };
    // The live page listens and reads as the teacher too, and connects again after a break.
    std::optional<pq::ConnectOptions> live;
    // Live options exist only when a login was taken, that is, only for a readable PostgreSQL
    // setup.
    if (login)
        live = journalConnectOptions(settings, login->user, login->password);
    auto *window = new TJournalWindow(
        nullptr, dir, settings, read.error, this, lastClass(), std::move(openReader));
    if (login) {
        window->setTeacherLogin(*login); // for the pupils' codes, while the window is open
        // The lambda and the window already hold their own copies, so the local password is
        // overwritten with spaces.
        login->password.fill(QLatin1Char(' '));
    }
    if (live)
        window->startLive(std::move(*live));
    // Index 0 counts as no class and clears the remembered name; any other choice is kept for the
    // next window opened in this run.
    connect(window->ClassBox, &QComboBox::currentIndexChanged, window, [window] {
        lastClass()
            = window->ClassBox->currentIndex() > 0 ? window->ClassBox->currentText() : QString();
    });
    // The window deletes itself on close, so findChild no longer finds it and the next click
    // builds a new one.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The sections come from the tree as it is at the moment the window opens.
    window->setSections(bankSections(TreeView->Items()));
    window->show();
}

bool TBase::publishing() const
{
    // With no publisher yet, nothing has been published in this run, so nothing is busy.
    return m_publisher && m_publisher->busy();
}

void TBase::publishSaved(const QString &dir)
{
    const JournalSettingsRead read = readJournalSettings(dir);
    const JournalSettings &settings = read.settings;
    // Only an enabled PostgreSQL journal whose sittings are on the server gets the bank.
    // Unreadable settings, or any other setup, return silently.
    if (!read.error.isEmpty() || !settings.enabled || settings.backend != JournalBackend::PostgreSQL
        || sittingsAt(settings) != SittingsAt::Server)
        return;
    // Made on first use and kept with the editor as parent, so the teacher login it holds lasts
    // across saves and the dialog appears only while it has none.
    if (!m_publisher)
        m_publisher = new BankPublisher(this);
    const QString notPublished = QStringLiteral(
        "Банк сохранён, но в журнале не опубликован: ученики получают прежний банк.\r\n%1");
    if (!m_publisher->teacher()) {
        const QString server = QStringLiteral("%1:%2/%3")
                                   .arg(settings.host)
                                   .arg(settings.port)
                                   .arg(settings.database);
        TJournalLogin dialog(server, TJournalLogin::rememberedRole(), this);
        dialog.Prompt->setText(QStringLiteral("Банк сохранён. Чтобы ученики получили его, он "
                                              "публикуется в журнале на сервере %1.\nВведите "
                                              "роль и пароль учителя.")
                                   .arg(server));
        // A blank role counts as a refusal, just like Cancel. The bank stays saved on disk either
        // way, and the warning says that pupils keep the previous bank.
        const bool accepted = platform().execModal(dialog) == QDialog::Accepted
            && !dialog.User->text().trimmed().isEmpty();
        if (!accepted) {
            platform().messageBox(QStringLiteral("Внимание"),
                notPublished.arg(QStringLiteral("Роль и пароль учителя не введены.")),
                Platform::Icon::Warning);
            return;
        }
        TJournalLogin::rememberRole(dialog.User->text().trimmed());
        m_publisher->setTeacher({ dialog.User->text().trimmed(), dialog.Pass->text() });
        dialog.Pass->clear();
    }
    // The outcome comes back through the callback, and only an error is shown. notPublished is
    // captured by value because the callback may run after this method returns, while busy() is
    // true.
    m_publisher->publish(dir, settings, [notPublished](const BankPublisher::Outcome &outcome) {
        if (!outcome.error.isEmpty())
            platform().messageBox(QStringLiteral("Внимание"), notPublished.arg(outcome.error),
                Platform::Icon::Warning);
    });
}

void TBase::awaitPublish()
{
    if (!publishing())
        return;
    // The editor is disabled so that the teacher cannot act, while the event loop keeps running so
    // that the publish can finish. WaitForMoreEvents sleeps between events instead of spinning.
    setEnabled(false);
    while (publishing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    setEnabled(true);
}

void TBase::openJournalPage(int page)
{
    // If the teacher cancels the login here, no window exists, findChild returns null and no page
    // is shown.
    JournalClick();
    if (auto *window = findChild<TJournalWindow *>())
        window->showPage(TJournalWindow::Page(page));
}

void TBase::offerHelpActions(bool offer)
{
    // Each entry binds a help-link name to an editor action; with offer false, every name gets an
    // empty function instead.
    const std::pair<const char *, std::function<void()>> actions[] = {
        { "import", [this] { ImportClick(); } },
        { "print", [this] { PrintClick(); } },
        { "journal-settings", [this] { openJournalPage(TJournalWindow::SettingsPage); } },
        { "journal-classes", [this] { openJournalPage(TJournalWindow::ClassesPage); } },
    };
    for (const auto &[name, action] : actions)
        setHelpAction(QLatin1String(name), offer ? action : std::function<void()>());
}

void TBase::updateFirstSteps()
{
    // The label is made the first time the tree is found empty. After that it is only shown or
    // hidden, so a bank that loads with nodes never creates it.
    const bool empty = TreeView->Items().GetFirstNode() == nullptr;
    if (!FirstSteps) {
        if (!empty)
            return;
        FirstSteps = new QLabel(QuestDat->viewport());
        FirstSteps->setObjectName(QStringLiteral("FirstSteps"));
        FirstSteps->setWordWrap(true);
        FirstSteps->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        FirstSteps->setTextFormat(Qt::RichText);
        // On the grid's own colour, so that its lines do not run through the text.
        FirstSteps->setAutoFillBackground(true);
        QPalette palette = FirstSteps->palette();
        palette.setColor(QPalette::Window, QuestDat->palette().color(QPalette::Base));
        FirstSteps->setPalette(palette);
        FirstSteps->setText(QStringLiteral(
            "<b>Банк пуст.</b> С чего начать: <a href=\"korvanelith:import\">Импорт</a> "
            "вопросов из файла → Печать вариантов → Контрольная работа "
            "(<a href=\"help:Start\">справка «С чего начать»</a>).<br>Журнал результатов: "
            "<a href=\"korvanelith:journal-settings\">настройки</a>, "
            "<a href=\"korvanelith:journal-classes\">классы и ученики</a>."));
        // Laid out in the viewport, so that it follows the grid's size.
        auto *layout = new QVBoxLayout(QuestDat->viewport());
        layout->setContentsMargins(6, 4, 6, 4);
        layout->addWidget(FirstSteps);
        layout->addStretch();
        connect(FirstSteps, &QLabel::linkActivated, this, [](const QString &link) {
            const QUrl url(link);
            // Links in the action scheme run an action registered by name, such as those from
            // offerHelpActions; any other link, such as help:Start, opens the help topic named by
            // its path.
            if (url.scheme() == QLatin1String(HelpActionScheme))
                runHelpAction(url.path());
            else
                platform().showHelp(url.path());
        });
    }
    FirstSteps->setVisible(empty);
}

} // namespace kv
