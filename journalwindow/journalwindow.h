#pragma once

// The teacher's journal window (journalwindow/, opened from the editor's "Журнал…"): its
// controls and handlers; the pages are built in journal*page.cpp.

#include "journal/journal.h"
#include "journal/pq.h"
#include "journal/settings.h"
#include "journalwindow/journalprint.h"
#include "journalwindow/journalreader.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QStandardItemModel;
class QTabWidget;
class QTableView;

namespace kv {

class JournalGradebookModel;
class JournalSittingsModel;
class MarksBarChart;
class ProgressChart;
class ShadowButton;
class ShadowedLabel;
class TJournalLive;
class TJournalSitting;

// A section the filter offers, as the bank's tree names it.
struct JournalSection
{
    QByteArray id;
    QString name;
};

// The teacher's journal: the filter, the sittings of the filter, a class at a glance, the
// classes and their pupils, and journal.conf. Opened from the editor, never by the pupils.
class TJournalWindow : public QWidget
{
    Q_OBJECT

public:
    using AskFileName = std::function<QString(
        const QString &caption, const QString &suggested, const QString &filter)>;

    // `journal` may be null when it could not be opened (`openError` says why): the settings
    // page is then all the window offers. Null with no error: the window opens the journal
    // through `openReader`, off its thread, and offers the journal's pages once it is open.
    // `className`: the class the window opens on (all classes when empty or unknown). `openReader`
    // opens the second connection that every read and edit of the window goes over, off the
    // window's thread; by default journal.conf's own.
    TJournalWindow(std::unique_ptr<Journal> journal, QString dataDir, JournalSettings settings,
        QString openError = {}, QWidget *parent = nullptr, const QString &className = {},
        std::function<std::unique_ptr<Journal>()> openReader = {});
    ~TJournalWindow() override;

    void setSections(const std::vector<JournalSection> &sections);
    // The teacher's role on the school's server, for the pupils' codes: kept in memory while
    // the window is open, never written. Asked at "Коды входа…" when not given.
    void setTeacherLogin(const JournalLogin &login) { m_teacher = login; }
    // Where a file goes; the default asks with the file dialog.
    void setAskFileName(AskFileName ask) { m_askFileName = std::move(ask); }

    // The school year that holds `day`: from 1 September.
    static QDate schoolYearStart(const QDate &day);

    SittingFilter filter() const;
    Journal *journal() const { return m_journal.get(); }
    // The journal is open (on this thread or the reader's): its pages are offered.
    bool isOpen() const { return m_open; }

    // Handlers.
    void ClassBoxChange();
    void FilterChange();
    void PagesChange(int page);
    void OpenClick();
    void DeleteClick();
    void DeleteOldClick();
    void DeleteFilteredClick();
    void GradebookChange();
    void ExportClick();
    void PrintClick();
    void SavePdfClick();
    void PupilMarksChange();
    void ClassListChange();
    void AddClassClick();
    void RenameClassClick();
    void DeleteClassClick();
    void AddPupilClick();
    void RenamePupilClick();
    void DeletePupilClick();
    void PasteClick();
    // "Коды входа…": new codes for the selected class or pupil, printed or saved as PDF as
    // cards to cut.
    void PupilCodesClick();
    void CheckClick();
    void SaveSettingsClick();
    void BackendChange();

    // Opens one sitting's window once the journal gives it; told when it no longer has it.
    void openSitting(const QUuid &id);

    // The live page is there only once startLive() is called.
    enum Page { LivePage, SittingsPage, SummaryPage, GradebookPage, ClassesPage, SettingsPage };
    // Shows `page`, now or once the journal is open (the settings page is always there).
    void showPage(Page page);

    // With the PostgreSQL journal whose sittings the server runs: the "Сейчас" page, reading
    // as the teacher's role of `teacher`, first while any sitting of the chosen class runs;
    // started once the journal is open.
    void startLive(pq::ConnectOptions teacher);
    TJournalLive *Live = nullptr;

    // Controls.
    ShadowedLabel *Caption = nullptr;
    QComboBox *ClassBox = nullptr;
    QComboBox *PupilBox = nullptr;
    QDateEdit *FromDate = nullptr;
    QDateEdit *ToDate = nullptr;
    QComboBox *ModeBox = nullptr;
    QComboBox *SectionBox = nullptr;
    QTabWidget *Pages = nullptr;
    QTableView *Sittings = nullptr;
    QLabel *SittingsCount = nullptr;
    QCheckBox *SuspectOnly = nullptr;
    QCheckBox *ServerOnly = nullptr;
    ShadowButton *Open = nullptr;
    ShadowButton *Delete = nullptr;
    ShadowButton *DeleteOld = nullptr;
    QDateEdit *OldDate = nullptr;
    ShadowButton *DeleteFiltered = nullptr;
    QComboBox *GradebookBy = nullptr;
    QTableView *GradebookTable = nullptr;
    QLabel *GradebookHint = nullptr;
    QLabel *SummaryText = nullptr;
    MarksBarChart *MarksChart = nullptr;
    ProgressChart *Progress = nullptr;
    QTableView *PupilMarksTable = nullptr;
    QTableView *MissedTable = nullptr;
    QListWidget *ClassList = nullptr;
    QListWidget *PupilList = nullptr;
    QCheckBox *ShowHidden = nullptr;
    QPlainTextEdit *PasteText = nullptr;
    ShadowButton *Codes = nullptr;
    QCheckBox *Enabled = nullptr;
    QRadioButton *UseSqlite = nullptr;
    QRadioButton *UseServer = nullptr;
    QLineEdit *Path = nullptr;
    QLineEdit *Host = nullptr;
    QSpinBox *Port = nullptr;
    QLineEdit *Database = nullptr;
    QLineEdit *User = nullptr;
    QLineEdit *Password = nullptr;
    QComboBox *SslMode = nullptr;
    QSpinBox *Five = nullptr;
    QSpinBox *Four = nullptr;
    QSpinBox *Three = nullptr;
    QComboBox *AskNameBox = nullptr;
    QLabel *CheckResult = nullptr;
    QLabel *Status = nullptr;
    QLabel *Busy = nullptr;
    ShadowButton *ExportCsv = nullptr;
    ShadowButton *Print = nullptr;
    ShadowButton *SavePdf = nullptr;
    ShadowButton *CloseButton = nullptr;

    JournalSittingsModel *sittingsModel() const { return m_model; }
    // How the sittings' list comes in batches (smaller ones in tests).
    void setSittingBatches(Journal::Batches sizes) { m_batches = sizes; }
    JournalGradebookModel *gradebookModel() const { return m_gradebook; }
    const JournalSummary &summary() const { return m_summary; }
    // A read or an edit is still on its way.
    bool busy() const
    {
        return m_opening || m_sittingsLoading || m_summaryLoading || m_gradebookLoading
            || m_calls > 0;
    }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildSittingsPage();
    QWidget *buildSummaryPage();
    QWidget *buildGradebookPage();
    QWidget *buildClassesPage();
    QWidget *buildSettingsPage();
    // The filter's class box from the journal, on `choose` if given; the list is read again
    // when the chosen class changed or `refresh` asks.
    void fillClasses(bool refresh = false, const QString &choose = {});
    // The filter's pupil box, of the class chosen; the list read again as for fillClasses.
    void fillPupils(bool refresh = false);
    void setPupils(const std::vector<PupilInfo> &pupils);
    void refreshSummary();
    // The classes page's class list, on `choose` if given, then its pupils.
    void refreshClassesPage(const QString &choose = {});
    void refreshGradebook();
    // Deletes the sittings one by one after the question was answered; says how many went.
    void deleteSittings(const std::vector<QUuid> &ids);
    JournalHeading heading() const;
    // Brings the gradebook up to date; false, with a word, when no class is chosen.
    bool gradebookReady();
    // What "Печать" and "Сохранить PDF" put on paper: the gradebook on its page, else the summary.
    bool pageToPrint(QString *html, QPageLayout::Orientation *orientation);
    // The journal's pages offered, or only the settings page.
    void setOpen(bool open);
    void showSettings(const JournalSettings &settings);
    JournalSettings settingsFromPage() const;
    // Runs `work` off this thread, the busy line showing meanwhile; `then` gets what it
    // returned, here, unless the journal refused: that is told.
    template <typename T> void run(std::function<T(Journal &)> work, std::function<void(T)> then)
    {
        if (!m_reader)
            return;
        ++m_calls;
        updateBusy();
        m_reader->call<T>(
            std::move(work), [this, then = std::move(then)](T value, const QString &error) {
                --m_calls;
                updateBusy();
                if (!error.isEmpty())
                    refused(error);
                else
                    then(std::move(value));
            });
    }
    void refused(const QString &error);
    QString askText(const QString &caption, const QString &label, const QString &text);
    QString askFile(const QString &caption, const QString &suggested, const QString &filter);
    QString currentClass() const;
    QString currentPupil() const;
    void selectedPupil(QString *className, QString *pupil) const;
    QString setAsideText(const std::vector<SetAsideSitting> &aside);
    void showSummary();
    void updateBusy();
    // Turns the event loop until `loading` is false: the window stays live meanwhile.
    void await(const bool &loading);
    void say(const QString &text);

    std::unique_ptr<Journal> m_journal;
    bool m_open = false;
    bool m_opening = false; // the reader is opening the journal
    Page m_startPage = SittingsPage; // shown once the journal is open
    std::optional<pq::ConnectOptions> m_liveTeacher; // the live page's login, until it starts
    QString m_dataDir;
    JournalSettings m_settings;
    JournalSittingsModel *m_model = nullptr;
    JournalGradebookModel *m_gradebook = nullptr;
    QStandardItemModel *m_pupilMarks = nullptr;
    QStandardItemModel *m_missed = nullptr;
    JournalSummary m_summary;
    bool m_summaryStale = true;
    bool m_gradebookStale = true;
    bool m_filling = false;
    std::unique_ptr<JournalReader> m_reader;
    quint64 m_sittingsTicket = 0;
    quint64 m_summaryTicket = 0;
    quint64 m_gradebookTicket = 0;
    bool m_sittingsLoading = false;
    Journal::Batches m_batches;
    QString m_asideNote; // under the list: the sittings set aside
    bool m_summaryLoading = false;
    bool m_gradebookLoading = false;
    int m_calls = 0; // run()'s on their way
    quint64 m_pupilsTicket = 0;
    quint64 m_classListTicket = 0;
    quint64 m_pupilListTicket = 0;
    quint64 m_progressTicket = 0;
    AskFileName m_askFileName;
    std::optional<JournalLogin> m_teacher;
};

} // namespace kv
