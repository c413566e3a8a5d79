#include "editor/editbase.h"

#include "journal/database.h"
#include "journal/journal.h"
#include "journalwindow/journallogin.h"
#include "journalwindow/journalwindow.h"
#include "platform/platform.h"
#include "store/cp1251.h"
#include "store/sectiontree.h"
#include "widgets/sectiontreeview.h"

#include <QComboBox>
#include <QLineEdit>

namespace kv {

namespace {
// Every node of the bank's tree, named with its parents, for the journal's section filter.
std::vector<JournalSection> bankSections(const SectionTree &tree)
{
    std::vector<JournalSection> sections;
    for (SectionNode *node = tree.GetFirstNode(); node; node = node->GetNext()) {
        if (node->id().isEmpty())
            continue;
        QString name = cp1251::decode(node->text());
        for (SectionNode *up = node->Parent(); up; up = up->Parent())
            name = cp1251::decode(up->text()) + QStringLiteral(" / ") + name;
        sections.push_back({ node->id(), name });
    }
    return sections;
}

// The class the window showed last: the next opening in this run starts there.
QString &lastClass()
{
    static QString name;
    return name;
}
} // namespace

void TBase::JournalClick()
{
    if (auto *open = findChild<TJournalWindow *>()) {
        open->showNormal();
        open->raise();
        open->activateWindow();
        return;
    }
    const QString dir = dataDirectory();
    const JournalSettingsRead read = readJournalSettings(dir);
    if (!read.error.isEmpty())
        platform().messageBox(QStringLiteral("Журнал"), read.error, Platform::Icon::Warning);
    // A journal that is off still opens: the teacher sets it up here.
    JournalSettings settings = read.settings;
    std::optional<JournalLogin> login;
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
    std::unique_ptr<Journal> journal;
    QString openError;
    if (read.error.isEmpty()) {
        try {
            journal = openJournal(settings, dir, login);
        } catch (const JournalError &error) {
            openError = error.message();
        }
    } else {
        openError = read.error;
    }
    // The window reads its lists over a second connection as the same role; the reader drops
    // its copy of the login once that connection is open.
    auto openReader = [settings, dir, login] { return openJournal(settings, dir, login); };
    // The live page listens and reads as the teacher too, and connects again after a break.
    std::optional<pq::ConnectOptions> live;
    if (login)
        live = journalConnectOptions(settings, login->user, login->password);
    if (login)
        login->password.fill(QLatin1Char(' '));
    auto *window = new TJournalWindow(
        std::move(journal), dir, settings, openError, this, lastClass(), std::move(openReader));
    if (live)
        window->startLive(std::move(*live));
    connect(window->ClassBox, &QComboBox::currentIndexChanged, window, [window] {
        lastClass()
            = window->ClassBox->currentIndex() > 0 ? window->ClassBox->currentText() : QString();
    });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setSections(bankSections(TreeView->Items()));
    window->show();
}

} // namespace kv
