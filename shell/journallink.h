#pragma once

#include "journal/serverrunner.h"
#include "journal/settings.h"
#include "journal/sitting.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class ClassRoster;
class JournalWriter;
class LiveWatch;
class TMainForm;
class TPupilForm;

// The sections a sitting covers, named as the main window's tree names them: the chosen ids
// of a control work, or the section picked for the game.
std::vector<SectionRef> sittingSections(const TMainForm &main);

// What "Begin" says when the journal's server runs the sittings and cannot be reached.
QString serverUnavailableText();

// The program's side of the results journal: journal.conf read at the start (a damaged one
// told once, the journal then off), the pupil's name asked before the work, each finished
// sitting completed and written without holding up the windows, and its line handed back.
class JournalLink : public QObject
{
    Q_OBJECT

public:
    // `outboxFolder` empty: the pupil's own data folder.
    explicit JournalLink(QString dataDir, QString outboxFolder = {}, QObject *parent = nullptr);
    ~JournalLink() override;

    // Reads journal.conf; tells a damaged one in a message box; sends what waits in the outbox.
    void start();
    // start(), unless it already ran: both the main window's load and the queued start ask.
    void startOnce();
    bool enabled() const { return m_writer != nullptr || m_runner != nullptr; }
    // journal.conf has the server run the sittings: the bank's outline, the pupils, the code
    // and every step go through the runner, and nothing is written through the writer.
    bool serverSittings() const { return m_runner != nullptr; }
    ServerSittingRunner *runner() const { return m_runner.get(); }
    // Listens for the teacher's end and added time while a server sitting runs, as the
    // pupils' role; a new one replaces the last. stopWatching(): the sitting is over.
    LiveWatch *watchLive();
    void stopWatching();
    // The published bank's outline, handed back later on this thread.
    void loadOutline(std::function<void(const StepOutcome<ServerOutline> &)> done);
    const JournalSettings &settings() const { return m_settings; }

    // The name picker; true when the work may start (always, with the journal off). The class
    // lists load on a worker thread while the picker shows; with no answer from the journal
    // in JournalWriter::Timeout the picker says so and the class and the name are typed.
    bool pickPupil();
    const QString &pupil() const { return m_pupil; }
    const QString &className() const { return m_className; }
    // The picked pupil took over the running sitting the server kept ("Продолжить работу").
    bool resumed() const { return m_resumed; }
    SittingMode resumedMode() const { return m_resumedMode; }

    // A sitting so far (at its start and after each answer): the first call notes it begun in
    // the journal, each one keeps what was answered in the outbox, so that a sitting cut off
    // still shows, as interrupted, with its answers.
    void progress(SittingRecord sitting, std::vector<SectionRef> sections);

    // A finished sitting (or one left, marked interrupted): the pupil, class and sections
    // added, then written; `line` gets the result window's sentence once the journal (or the
    // outbox) has it.
    // `mark`, when given, gets the mark the journal's thresholds give a control work.
    void record(SittingRecord sitting, std::vector<SectionRef> sections,
        std::function<void(const QString &line)> line, std::function<void(int mark)> mark = {});

    TPupilForm *pupilForm() const { return m_form; }
    JournalWriter *writer() const { return m_writer.get(); }

private:
    bool pickOnServer();

    QString m_dataDir;
    QString m_outboxFolder;
    JournalSettings m_settings;
    std::unique_ptr<JournalWriter> m_writer;
    std::unique_ptr<ServerSittingRunner> m_runner;
    std::unique_ptr<LiveWatch> m_watch;
    bool m_started = false;
    bool m_resumed = false;
    SittingMode m_resumedMode = SittingMode::ControlWork;
    bool m_serverDown = false; // the picker's lists found no server
    std::unique_ptr<ClassRoster> m_roster;
    TPupilForm *m_form = nullptr;
    QString m_pupil;
    QString m_className;
    // The sitting begun and not yet finished: its id, start and sections.
    std::optional<SittingRecord> m_open;
    int m_listsAsked = 0; // which picker's lists a late answer belongs to
    struct Loads;
    std::shared_ptr<Loads> m_loads;
};

} // namespace kv
