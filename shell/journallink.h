#pragma once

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
class TMainForm;
class TPupilForm;

// The sections a sitting covers, named as the main window's tree names them: the chosen ids
// of a control work, or the section picked for the game.
std::vector<SectionRef> sittingSections(const TMainForm &main);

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
    bool enabled() const { return m_writer != nullptr; }
    const JournalSettings &settings() const { return m_settings; }

    // The name picker; true when the work may start (always, with the journal off). The class
    // lists load on a worker thread while the picker shows; with no answer from the journal
    // in JournalWriter::Timeout the picker says so and the class and the name are typed.
    bool pickPupil();
    const QString &pupil() const { return m_pupil; }
    const QString &className() const { return m_className; }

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
    QString m_dataDir;
    QString m_outboxFolder;
    JournalSettings m_settings;
    std::unique_ptr<JournalWriter> m_writer;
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
