/*
 * Links the windows to the pupil journal. start reads journal.conf once and sets up one of two
 * modes: a ServerSittingRunner when sittings run on the server, or else a JournalWriter, which is
 * asked to send its outbox. pickPupil shows the pupil picker modally and fills it asynchronously
 * from the journal's class lists or the server's pupil list; a request counter makes answers that
 * come after the picker closed do nothing. progress and record put the chosen pupil on each
 * sitting, and the identity kept from the first progress write makes the final record match it.
 * sittingSections names the chosen sections from the main window's tree.
 */
#include "shell/journallink.h"

#include "journal/database.h"
#include "journal/journal.h"
#include "journal/livewatch.h"
#include "journal/offthread.h"
#include "journal/writer.h"
#include "platform/platform.h"
#include "shell/main.h"
#include "shell/pupilform.h"
#include "store/cp1251.h"
#include "widgets/shadowedlabel.h"
#include "widgets/treecombo.h"

#include <QSet>
#include <QSysInfo>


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
    // Any JournalError gives an empty ClassLists with reached false, even when some classes were
    // read before it.
    try {
        auto journal = openJournal(settings, dataDir);
        for (const ClassInfo &c : journal->classes()) {
            QStringList names;
            for (const PupilInfo &p : journal->pupils(c.name))
                if (!p.hidden)
                    names << p.name;
            lists.classes << c.name;
            // pupils stays parallel to classes: entry i holds the names of class i.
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
        // The lookup depends on the two lists being parallel; an unknown class gives an empty
        // list.
        const qsizetype at = m_lists.classes.indexOf(className);
        return at < 0 ? QStringList() : m_lists.pupils.at(at);
    }

private:
    ClassLists m_lists;
};

SectionRef sectionRef(const SectionNode &node, const QString &subject)
{
    // Node text is stored in CP1251 and is decoded for the record.
    return { node.id(), subject, cp1251::decode(node.text()) };
}

SectionNode *findById(const SectionTree &tree, const QByteArray &id)
{
    // Walks the whole tree in GetNext order; the first node with that id is returned.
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
            // An id no longer in the tree still gives a section that carries only its id, so it is
            // kept in the record.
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
    // Empty when no section is selected in the game's tree.
    return sections;
}

QString serverUnavailableText()
{
    return QStringLiteral("Сервер журнала недоступен: работу начать нельзя. Обратитесь к учителю.");
}

JournalLink::JournalLink(QString dataDir, QString outboxFolder, QObject *parent)
    : QObject(parent)
    , m_dataDir(std::move(dataDir))
    , m_outboxFolder(std::move(outboxFolder))
{
}

JournalLink::~JournalLink()
{
    // The picker is created without a parent, so the link deletes it itself.
    delete m_form;
}

void JournalLink::startOnce()
{
    // Later calls do nothing, since both the queued start and the outline load may ask for it.
    if (!m_started)
        start();
}

void JournalLink::start()
{
    // Set before the read, so a failed read is not tried again through startOnce.
    m_started = true;
    const JournalSettingsRead read = readJournalSettings(m_dataDir);
    m_settings = read.settings;
    // Any writer, watch or runner from an earlier start goes before the new settings are used.
    m_writer.reset();
    m_watch.reset();
    m_runner.reset();
    if (!read.error.isEmpty()) {
        // A pupil can always sit the work: the journal is off for this run.
        platform().messageBox(QStringLiteral("Журнал"), read.error, Platform::Icon::Warning);
        return;
    }
    if (!m_settings.enabled)
        return;
    // After an enabled start without errors, one of m_runner and m_writer is set; progress and
    // record return early when there is no writer.
    if (sittingsAt(m_settings) == SittingsAt::Server) {
        // The pupils' role may only call the sitting's functions: no outbox, no writes.
        m_runner = std::make_unique<ServerSittingRunner>(m_settings);
        return;
    }
    m_writer = std::make_unique<JournalWriter>(m_settings, m_dataDir, m_outboxFolder);
    // The outbox is sent with a callback that ignores its counts and message.
    m_writer->sendOutbox([](int, int, const QString &) {});
}

struct JournalLink::Loads
{
    std::atomic<int> running { 0 };
};

LiveWatch *JournalLink::watchLive()
{
    // The earlier watch goes first, so at most one watch exists.
    stopWatching();
    m_watch = std::make_unique<LiveWatch>(
        m_runner.get(), journalConnectOptions(m_settings, m_settings.user, m_settings.password));
    return m_watch.get();
}

void JournalLink::stopWatching()
{
    // Its own signal may be what ends the sitting: it goes once that has returned.
    if (m_watch)
        m_watch.release()->deleteLater();
}

void JournalLink::loadOutline(std::function<void(const StepOutcome<ServerOutline> &)> done)
{
    // m_runner must be set here: the outline exists only with server sittings.
    m_runner->run<ServerOutline>([](ServerSitting &s) { return s.outline(); }, std::move(done));
}

bool JournalLink::pickPupil()
{
    // With the journal off, no pupil needs to be named and the start goes on.
    if (!enabled())
        return true;
    if (m_runner)
        return pickOnServer();
    // The picker is created once and reused by later calls.
    if (!m_form)
        m_form = new TPupilForm;
    if (!m_loads)
        m_loads = std::make_shared<Loads>();
    const bool typed = m_settings.askName == AskName::Typed;
    m_form->showLoading();
    // Each request gets a new number, and the increment after execModal makes any answer still on
    // its way stale: asked is 3, the picker closes, m_listsAsked becomes 4, and the answer for 3
    // is ignored.
    const int asked = ++m_listsAsked;
    // The settings and folder are copied into the work, which runs on another thread and does not
    // touch this object.
    std::function<ClassLists()> work = [settings = m_settings, dataDir = m_dataDir] {
        return readClassLists(settings, dataDir);
    };
    auto arrive = [this, asked, typed](const ClassLists &lists) {
        // A late answer for a picker closed meanwhile changes nothing.
        if (asked != m_listsAsked || !m_form->loading())
            return;
        m_roster = std::make_unique<RosterSnapshot>(lists);
        m_form->prepare(*m_roster, typed);
        // Lists that were not reached still prepare the picker, empty, so the pupil can type the
        // class and the name.
        if (!lists.reached)
            m_form->say(QStringLiteral("Журнал недоступен: введите класс, фамилию и имя."));
    };
    runOffThread<ClassLists>(
        this, m_loads, JournalWriter::Timeout, std::move(work), std::move(arrive), ClassLists {});
    const int result = platform().execModal(*m_form);
    ++m_listsAsked;
    // A cancel, or acceptance with no choice, means the start does not go on.
    if (result != QDialog::Accepted || !m_form->choice())
        return false;
    m_pupil = m_form->choice()->pupil;
    m_className = m_form->choice()->className;
    return true;
}

namespace {
// The pupils whose class signs in with codes, as "class\npupil".
using Coded = QSet<QString>;
QString codedKey(const QString &className, const QString &pupil)
{
    // The newline joins the class and the pupil into one set key.
    return className + QLatin1Char('\n') + pupil;
}

struct SignedIn
{
    bool resumed = false;
    SittingMode mode = SittingMode::ControlWork;
};
} // namespace

bool JournalLink::pickOnServer()
{
    if (!m_form)
        m_form = new TPupilForm;
    if (!m_loads)
        m_loads = std::make_shared<Loads>();
    const bool typed = m_settings.askName == AskName::Typed;
    m_form->showLoading();
    // Both flags are cleared before each pick, so an earlier pick's state cannot carry over.
    m_serverDown = false;
    m_resumed = false;
    const int asked = ++m_listsAsked;
    // Shared by the list answer and the code check, both of which may run during the modal loop.
    auto coded = std::make_shared<Coded>();
    m_runner->run<std::vector<ServerPupil>>([](ServerSitting &s) { return s.pupils(); },
        [this, asked, typed, coded](const StepOutcome<std::vector<ServerPupil>> &o) {
            if (asked != m_listsAsked || !m_form->loading())
                return;
            if (!o.ok()) {
                // No server: "Begin" says so once the picker is gone.
                m_serverDown = true;
                m_form->say(serverUnavailableText());
                // Rejecting ends the modal loop; the message box after it repeats the reason.
                m_form->reject();
                return;
            }
            ClassLists lists;
            lists.reached = true;
            for (const ServerPupil &p : *o.value) {
                // Pupils arrive in one flat list, and each new class name gets a slot: (A,x),
                // (B,y), (A,z) give classes [A,B] with pupils [[x,z],[y]].
                qsizetype at = lists.classes.indexOf(p.className);
                if (at < 0) {
                    lists.classes << p.className;
                    lists.pupils << QStringList();
                    at = lists.classes.size() - 1;
                }
                lists.pupils[at] << p.pupil;
                // Only pupils the server marks with a code are asked for one at sign-in.
                if (p.withCode)
                    coded->insert(codedKey(p.className, p.pupil));
            }
            m_roster = std::make_unique<RosterSnapshot>(lists);
            m_form->prepare(*m_roster, typed);
        });
    m_form->setCodeAsked(
        [coded](const PupilChoice &c) { return coded->contains(codedKey(c.className, c.pupil)); });
    m_form->setSignIn([this, asked](const PupilChoice &c, const QString &code) {
        // As the program claims them; the server keeps the address it sees beside them.
        const QString host = QSysInfo::machineHostName();
        const QString account = accountName();
        // On the runner's side this signs in, then asks whether a running sitting is resumed and
        // which mode it has.
        m_runner->run<SignedIn>(
            [c, code, host, account](ServerSitting &s) {
                s.signIn(c.className, c.pupil, code, host, account);
                SignedIn in;
                in.resumed = s.resume();
                in.mode = s.mode();
                return in;
            },
            [this, asked](const StepOutcome<SignedIn> &o) {
                // Unlike the list answer, this one is not checked against loading: it only has to
                // belong to this pick.
                if (asked != m_listsAsked)
                    return;
                if (!o.ok()) {
                    // A refusal shows the server's own reason; any other failure shows the
                    // server-unavailable text.
                    m_form->signInRefused(o.refused ? o.error : serverUnavailableText());
                    return;
                }
                // Kept for resumedMode, which chooses the window that resumes the sitting.
                m_resumedMode = o.value->mode;
                m_form->signedIn(o.value->resumed);
            });
    });
    const int result = platform().execModal(*m_form);
    ++m_listsAsked;
    // Cleared so the picker holds no callback that captures this pick's request number.
    m_form->setSignIn({});
    // Checked before the result: a server-down reject tells the pupil again once the picker is
    // gone.
    if (m_serverDown) {
        platform().messageBox(
            QStringLiteral("Журнал"), serverUnavailableText(), Platform::Icon::Warning);
        return false;
    }
    if (result != QDialog::Accepted || !m_form->choice())
        return false;
    m_pupil = m_form->choice()->pupil;
    m_className = m_form->choice()->className;
    // Whether the pupil chose to take over a running sitting, as the server offered.
    m_resumed = m_form->resumeChosen();
    return true;
}

void JournalLink::progress(SittingRecord sitting, std::vector<SectionRef> sections)
{
    if (!m_writer)
        return;
    sitting.pupil = m_pupil;
    sitting.className = m_className;
    if (sitting.sections.empty())
        sitting.sections = std::move(sections);
    // The first progress report begins the sitting in the journal and keeps a copy; later reports
    // take the id, host, account and start time from that copy.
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
    // On the server the sitting is recorded as it runs: nothing to write here.
    if (!m_writer)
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
        // Reset so that the next sitting's first progress report begins a new one.
        m_open.reset();
    }
    // Read before sitting is moved into write.
    const bool control = sitting.mode == SittingMode::ControlWork;
    m_writer->write(std::move(sitting),
        [line = std::move(line), mark = std::move(mark), control](const WriteOutcome &outcome) {
            if (line)
                line(outcome.line());
            // The mark is passed on only for control work; for a game it is not.
            if (mark && control)
                mark(outcome.mark);
        });
}

} // namespace kv
