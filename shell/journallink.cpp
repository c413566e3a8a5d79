#include "shell/journallink.h"

#include "journal/journal.h"
#include "journal/offthread.h"
#include "journal/writer.h"
#include "platform/platform.h"
#include "shell/main.h"
#include "shell/pupilform.h"
#include "store/cp1251.h"
#include "widgets/shadowedlabel.h"
#include "widgets/treecombo.h"

namespace kv {

namespace {
// The class lists as the journal had them when the picker opened; a journal that cannot be
// reached has none, and the pupil types the class and the name.
struct ClassLists
{
    bool reached = false;
    QStringList classes;
    QList<QStringList> pupils;
};

// Runs on a worker thread: the connection is made, used and dropped there.
ClassLists readClassLists(const JournalSettings &settings, const QString &dataDir)
{
    ClassLists lists;
    try {
        auto journal = openJournal(settings, dataDir);
        for (const ClassInfo &c : journal->classes()) {
            QStringList names;
            for (const PupilInfo &p : journal->pupils(c.name))
                if (!p.hidden)
                    names << p.name;
            lists.classes << c.name;
            lists.pupils << names;
        }
        lists.reached = true;
    } catch (const JournalError &) {
        return {};
    }
    return lists;
}

class RosterSnapshot : public ClassRoster
{
public:
    explicit RosterSnapshot(ClassLists lists)
        : m_lists(std::move(lists))
    {
    }

    QStringList classNames() const override { return m_lists.classes; }
    QStringList pupilNames(const QString &className) const override
    {
        const qsizetype at = m_lists.classes.indexOf(className);
        return at < 0 ? QStringList() : m_lists.pupils.at(at);
    }

private:
    ClassLists m_lists;
};

SectionRef sectionRef(const SectionNode &node, const QString &subject)
{
    return { node.id(), subject, cp1251::decode(node.text()) };
}

SectionNode *findById(const SectionTree &tree, const QByteArray &id)
{
    for (SectionNode *n = tree.GetFirstNode(); n; n = n->GetNext())
        if (n->id() == id)
            return n;
    return nullptr;
}
} // namespace

std::vector<SectionRef> sittingSections(const TMainForm &main)
{
    std::vector<SectionRef> sections;
    if (main.Test->isHidden()) {
        // The control work: every chosen node, named with its parent's name.
        for (const QByteArray &id : main.chosenIds().split(';')) {
            if (id.isEmpty())
                continue;
            if (const SectionNode *node = findById(main.Tree, id)) {
                const SectionNode *parent = node->Parent();
                sections.push_back(
                    sectionRef(*node, parent ? cp1251::decode(parent->text()) : QString()));
            } else {
                sections.push_back({ id, {}, {} });
            }
        }
        return sections;
    }
    // The game: the picked section of the subject the main window names.
    if (const SectionNode *node = main.Test->SelectedNode())
        sections.push_back(sectionRef(*node, main.TestName->text()));
    return sections;
}

JournalLink::JournalLink(QString dataDir, QString outboxFolder, QObject *parent)
    : QObject(parent)
    , m_dataDir(std::move(dataDir))
    , m_outboxFolder(std::move(outboxFolder))
{
}

JournalLink::~JournalLink()
{
    delete m_form;
}

void JournalLink::start()
{
    const JournalSettingsRead read = readJournalSettings(m_dataDir);
    m_settings = read.settings;
    m_writer.reset();
    if (!read.error.isEmpty()) {
        // A pupil can always sit the work: the journal is off for this run.
        platform().messageBox(QStringLiteral("Журнал"), read.error, Platform::Icon::Warning);
        return;
    }
    if (!m_settings.enabled)
        return;
    m_writer = std::make_unique<JournalWriter>(m_settings, m_dataDir, m_outboxFolder);
    m_writer->sendOutbox([](int, int, const QString &) {});
}

struct JournalLink::Loads
{
    std::atomic<int> running { 0 };
};

bool JournalLink::pickPupil()
{
    if (!enabled())
        return true;
    if (!m_form)
        m_form = new TPupilForm;
    if (!m_loads)
        m_loads = std::make_shared<Loads>();
    const bool typed = m_settings.askName == AskName::Typed;
    m_form->showLoading();
    const int asked = ++m_listsAsked;
    std::function<ClassLists()> work = [settings = m_settings, dataDir = m_dataDir] {
        return readClassLists(settings, dataDir);
    };
    auto arrive = [this, asked, typed](const ClassLists &lists) {
        // A late answer for a picker closed meanwhile changes nothing.
        if (asked != m_listsAsked || !m_form->loading())
            return;
        m_roster = std::make_unique<RosterSnapshot>(lists);
        m_form->prepare(*m_roster, typed);
        if (!lists.reached)
            m_form->say(QStringLiteral("Журнал недоступен: введите класс, фамилию и имя."));
    };
    runOffThread<ClassLists>(
        this, m_loads, JournalWriter::Timeout, std::move(work), std::move(arrive), ClassLists {});
    const int result = platform().execModal(*m_form);
    ++m_listsAsked;
    if (result != QDialog::Accepted || !m_form->choice())
        return false;
    m_pupil = m_form->choice()->pupil;
    m_className = m_form->choice()->className;
    return true;
}

void JournalLink::progress(SittingRecord sitting, std::vector<SectionRef> sections)
{
    if (!enabled())
        return;
    sitting.pupil = m_pupil;
    sitting.className = m_className;
    if (sitting.sections.empty())
        sitting.sections = std::move(sections);
    if (!m_open) {
        m_writer->begin(sitting);
        m_open = sitting;
        return;
    }
    sitting.id = m_open->id;
    sitting.host = m_open->host;
    sitting.account = m_open->account;
    sitting.started = m_open->started;
    m_writer->progress(sitting);
}

void JournalLink::record(SittingRecord sitting, std::vector<SectionRef> sections,
    std::function<void(const QString &)> line, std::function<void(int)> mark)
{
    if (!enabled())
        return;
    sitting.pupil = m_pupil;
    sitting.className = m_className;
    if (sitting.sections.empty())
        sitting.sections = std::move(sections);
    if (m_open) {
        // The same sitting as its start and its outbox file.
        sitting.id = m_open->id;
        sitting.host = m_open->host;
        sitting.account = m_open->account;
        sitting.started = m_open->started;
        m_open.reset();
    }
    const bool control = sitting.mode == SittingMode::ControlWork;
    m_writer->write(std::move(sitting),
        [line = std::move(line), mark = std::move(mark), control](const WriteOutcome &outcome) {
            if (line)
                line(outcome.line());
            if (mark && control)
                mark(outcome.mark);
        });
}

} // namespace kv
