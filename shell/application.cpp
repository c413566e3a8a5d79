/*
 * Builds the application object and wires its windows together. The constructor sets the names,
 * the Russian locale and Qt's translation, hooks the dispatcher's aboutToBlock signal to the idle
 * machinery, and starts a thread that fills the font database. createWindows makes every window
 * and then the connect methods give each window lambdas that hold raw pointers to the others, so
 * those pointers stay valid only while the unique_ptr members hold the windows. notify catches
 * exceptions from event handlers and passes them to handle, which uses the installed handler or
 * else shows a message and terminates with status 1.
 */
#include "shell/application.h"

#include "editor/PassUnit.h"
#include "editor/editbase.h"
#include "exam/ControlWork.h"
#include "exam/Result.h"
#include "exam/Static.h"
#include "game/LuckForm.h"
#include "game/helper.h"
#include "game/hints.h"
#include "game/markform.h"
#include "journal/livewatch.h"
#include "platform/platform.h"
#include "shell/Questionform.h"
#include "shell/journallink.h"
#include "shell/main.h"

#include <QAbstractEventDispatcher>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>

namespace kv {

namespace {
// Gives handle a std::exception for a throw of any other type, so it always has a what() text to
// show.
class UnknownError : public std::exception
{
public:
    const char *what() const noexcept override { return "Unknown error"; }
};
} // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("korvanelith"));
    setApplicationDisplayName(QStringLiteral("Korvanelith"));
    // The installed menu entry, whose icon the desktop's task bar shows.
    setDesktopFileName(QStringLiteral("org.korvanelith.korvanelith"));
    // The main window ends the program itself when it closes; hidden windows never do.
    setQuitOnLastWindowClosed(false);
    // The signal fires each time the event loop is about to sleep; queueRanEmpty turns that into
    // at most one queued idle run.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &Application::queueRanEmpty);
    // The destructor joins this thread after the windows are gone.
    m_fontWarmUp = std::thread([] { QFontDatabase::families(); });
    // The program speaks Russian whatever the desktop's language.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Looks in Qt's translation folder for a "qtbase" file joined by "_" to the Russian locale's
    // name; when nothing loads, the translator is not installed and stays empty.
    if (m_qtTranslation.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"),
            QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&m_qtTranslation);
}

bool Application::qtTranslationLoaded() const
{
    // An empty translator means the load in the constructor failed.
    return !m_qtTranslation.isEmpty();
}

Application::~Application()
{
    destroyWindows();
    // A std::thread that is still joinable when it is destroyed calls std::terminate, so the join
    // must happen here.
    if (m_fontWarmUp.joinable())
        m_fontWarmUp.join();
}

void Application::destroyWindows()
{
    // Windows go in the reverse order of their creation, while the application lives; the
    // journal's writes first, since they answer to the windows.
    m_journal.reset();
    m_password.reset();
    m_staticForm.reset();
    m_resultForm.reset();
    m_controlForm.reset();
    m_hintik.reset();
    m_helpL.reset();
    m_base.reset();
    m_lucky.reset();
    m_question.reset();
    m_marks.reset();
    m_mainForm.reset();
}

Application *Application::instance()
{
    // qobject_cast gives nullptr when the running QCoreApplication is not an Application.
    return qobject_cast<Application *>(QCoreApplication::instance());
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    // Every event delivery passes through here, so an exception from any handler is caught here
    // and does not propagate through Qt's event loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        handle(receiver, error);
    } catch (...) {
        handle(receiver, UnknownError());
    }
    // After a caught exception the event counts as not handled.
    return false;
}

void Application::handle(QObject *sender, const std::exception &error)
{
    // With no handler installed, any error is fatal: a message box, then exit status 1.
    if (m_exceptionHandler) {
        m_exceptionHandler(sender, error);
    } else {
        platform().messageBox(applicationDisplayName(), QString::fromUtf8(error.what()),
                              Platform::Icon::Error);
        platform().terminate(1);
    }
}

bool Application::createWindows()
{
    // Windows of an earlier call go first: a window going away takes its handlers with it.
    destroyWindows();
    // If a constructor throws, the windows made so far stay in their unique_ptrs; destroyWindows
    // removes them on the next call or in the destructor.
    try {
        m_mainForm = std::make_unique<TMainForm>();
        m_marks = std::make_unique<TMarks>();
        m_question = std::make_unique<TQuestion>();
        m_lucky = std::make_unique<TLucky>(nullptr, TLucky::Build::Deferred);
        m_base = std::make_unique<TBase>(nullptr, TBase::Build::Deferred);
        // The companion's clip opens here; a clip that cannot ends the start with its reason.
        m_helpL = std::make_unique<THelpL>();
        m_hintik = std::make_unique<THintik>();
        m_controlForm = std::make_unique<TControlForm>(nullptr, TControlForm::Build::Deferred);
        m_resultForm = std::make_unique<TResultForm>();
        m_staticForm = std::make_unique<TStaticForm>(nullptr, TStaticForm::Build::Deferred);
        m_password = std::make_unique<TPassword>(nullptr, TPassword::Build::Deferred);
        m_mainForm->setQuestion(m_question.get());
        // The wiring runs only after every window exists, because each connect method takes
        // pointers to several windows; connectJournal also creates the JournalLink.
        connectGame();
        connectCompanion();
        connectEditor();
        connectControlWork();
        connectJournal();
        // Only the main window is shown here; the others appear through the callbacks wired above.
        m_mainForm->show();
    } catch (const std::exception &error) {
        platform().messageBox(applicationDisplayName(), QString::fromUtf8(error.what()),
                              Platform::Icon::Error);
        return false;
    }
    return true;
}

void Application::connectGame()
{
    TMainForm *main = m_mainForm.get();
    TMarks *marks = m_marks.get();
    TLucky *lucky = m_lucky.get();
    // connectServerSittings, called later from connectJournal, sets this callback again with a
    // version that falls back to lucky->Go when sittings are not on the server.
    main->setGo([lucky](const QByteArray &id) { lucky->Go(id); });
    lucky->setMarksPrepare([marks](int grade) { marks->prepare(grade); });
    lucky->setMarksStart([marks] { marks->start(); });
    lucky->setShowMainForm([main] { main->show(); });
    marks->setShowMainForm([main] { main->show(); });
}

void Application::connectCompanion()
{
    TLucky *lucky = m_lucky.get();
    THelpL *helpL = m_helpL.get();
    // The companion is a member of TLucky, so this pointer stays valid as long as m_lucky holds
    // the game window.
    Companion *companion = &lucky->companion();
    // The stage is handed over as a unique_ptr and holds the companion's two windows.
    companion->setStage(std::make_unique<CompanionWindows>(helpL, m_hintik.get()));
    lucky->setCompanionStart([companion] { companion->start(); });
    lucky->setQuestionStep([companion](int counter) { companion->questionStep(counter); });
    lucky->setCompanionEnd([companion] { companion->end(); });
    lucky->setFormShow([companion] { companion->FormShow(); });
    // The marks window hides the companion's window only through this callback.
    m_marks->setHideCompanion([helpL] { helpL->hide(); });
}

void Application::connectEditor()
{
    TMainForm *main = m_mainForm.get();
    TBase *base = m_base.get();
    // A new bank starts empty; the gate opens the bank on disk.
    m_question->setShowEditor([base] { base->show(); });
    main->setShowEditor([base] { base->showLoaded(); });
    main->setEditorVisible([base] { return base->isVisible(); });
    main->setPasswordDialog(m_password.get());
    base->setPasswordDialog(m_password.get());
    // The directory is asked of the main window at each call, not copied once.
    base->setDataDirectory([main] { return main->dataDirectory(); });
    base->setCloseMain([main] { main->close(); });
}

void Application::connectControlWork()
{
    TMainForm *main = m_mainForm.get();
    TControlForm *control = m_controlForm.get();
    TResultForm *result = m_resultForm.get();
    const auto showMain = [main] { main->show(); };
    const auto release = [control] { control->releaseLockDown(); };
    // This is the local-only start; connectServerSittings later sets it again with a version whose
    // non-server branch does the same.
    main->setStartWork([main, control](const QByteArray &ids) { control->StartWork(ids, main->storeLines()); });
    main->setReleaseLockDown(release);
    // The control work gets the static and result windows that the lock-down uses.
    control->setLockDownWindows(m_staticForm.get(), result);
    control->setShowMain(showMain);
    // Passes every result argument unchanged to the result window.
    control->setShowResult([result](const std::vector<ResultEntry> &entries, int percent,
                                    bool allowReview, bool lostControl, bool timedOut) {
        result->ShowResult(entries, percent, allowReview, lostControl, timedOut);
    });
    result->setStaticForm(m_staticForm.get());
    result->setShowMain(showMain);
    result->setReleaseLockDown(release);
}

void Application::connectJournal()
{
    TMainForm *main = m_mainForm.get();
    TResultForm *result = m_resultForm.get();
    TMarks *marks = m_marks.get();
    // The main window's data directory is read here, so m_mainForm must already exist.
    m_journal = std::make_unique<JournalLink>(main->dataDirectory());
    JournalLink *journal = m_journal.get();
    main->setPickPupil([journal] { return journal->pickPupil(); });
    // sittingSections runs when the sitting finishes, so it names the sections the main window
    // shows at that moment.
    m_controlForm->setSittingFinished([journal, main, result](const SittingRecord &sitting) {
        // Both the line and the mark go to the result window; record passes the mark on only for
        // control work.
        journal->record(
            sitting, sittingSections(*main),
            [result](const QString &line) { result->setJournalLine(line); },
            [result](int mark) { result->setJournalMark(mark); });
    });
    // The game gives no mark callback, and a line callback only for a sitting that was not
    // interrupted.
    m_lucky->setSittingFinished([journal, main, marks](const SittingRecord &sitting) {
        // A game left shows no marks window to tell.
        std::function<void(const QString &)> line;
        if (!sitting.interrupted)
            line = [marks](const QString &text) { marks->setJournalLine(text); };
        journal->record(sitting, sittingSections(*main), std::move(line));
    });
    // Each progress report of a control work or a game goes to the journal with the current
    // sections.
    m_controlForm->setSittingProgress([journal, main](const SittingRecord &sitting) {
        journal->progress(sitting, sittingSections(*main));
    });
    m_lucky->setSittingProgress([journal, main](const SittingRecord &sitting) {
        journal->progress(sitting, sittingSections(*main));
    });
    // The server branches are set before the queued start runs.
    connectServerSittings();
    // journal.conf is read once the main window is up, so that its message shows over it.
    QMetaObject::invokeMethod(journal, &JournalLink::startOnce, Qt::QueuedConnection);
}

void Application::connectServerSittings()
{
    TMainForm *main = m_mainForm.get();
    TControlForm *control = m_controlForm.get();
    TResultForm *result = m_resultForm.get();
    JournalLink *journal = m_journal.get();
    // The main window's load reads journal.conf first: with the server running the sittings
    // the bank's outline comes from it and no bank file is read.
    main->setLoadOutline([main, journal] {
        // journal.conf is read here if the queued start has not run yet; startOnce makes the later
        // queued call do nothing.
        journal->startOnce();
        // false tells the main window that no server outline is coming.
        if (!journal->serverSittings())
            return false;
        // The outline arrives later through the runner; the callback either fills the main window
        // or shows that the outline is missing.
        journal->loadOutline([main](const StepOutcome<ServerOutline> &outline) {
            if (outline.ok())
                main->ShowOutline(*outline.value);
            else
                main->ShowOutlineMissing();
        });
        return true;
    });
    TLucky *lucky = m_lucky.get();
    TMarks *marks = m_marks.get();
    // A running sitting the pupil took over goes on in its own window, whichever the main
    // window offers now.
    const auto resumedGame
        = [journal] { return journal->resumed() && journal->resumedMode() == SittingMode::Game; };
    const auto resumedWork = [journal] {
        return journal->resumed() && journal->resumedMode() == SittingMode::ControlWork;
    };
    // While a sitting runs on the server, the teacher may end it or add time.
    const auto startWork = [control, journal](
                               const std::vector<QByteArray> &sections, bool resumed) {
        control->StartServerWork(journal->runner(), sections, resumed);
        // watchLive drops any earlier watch first, so each started work has one live watch
        // connected.
        LiveWatch *watch = journal->watchLive();
        QObject::connect(watch, &LiveWatch::secondsLeft, control, &TControlForm::serverSecondsLeft);
        QObject::connect(watch, &LiveWatch::ended, control, &TControlForm::serverEnded);
    };
    const auto goOnServer = [lucky, journal](const QByteArray &id, bool resumed) {
        lucky->GoOnServer(id, journal->runner(), resumed);
        // Only the end is connected for the game; seconds left go only to the control work.
        QObject::connect(journal->watchLive(), &LiveWatch::ended, lucky, &TLucky::serverEnded);
    };
    main->setStartWork(
        [main, control, journal, resumedGame, startWork, goOnServer](const QByteArray &ids) {
            // Without server sittings this is the same local start as in connectControlWork.
            if (!journal->serverSittings()) {
                control->StartWork(ids, main->storeLines());
                return;
            }
            // A resumed game comes before the chosen sections: the game goes on with an empty id.
            if (resumedGame()) {
                goOnServer({}, true);
                return;
            }
            std::vector<QByteArray> sections;
            // ids is split at ';' and empty pieces are dropped, so "a;;b;" gives the sections a
            // and b.
            for (const QByteArray &id : ids.split(';'))
                if (!id.isEmpty())
                    sections.push_back(id);
            // Fresh sections, but a pupil who took over a running sitting still starts it as
            // resumed.
            startWork(sections, journal->resumed());
        });
    main->setGo([lucky, journal, resumedWork, startWork, goOnServer](const QByteArray &id) {
        // This mirrors startWork: the local game, a resumed control work with no sections, or a
        // server game.
        if (!journal->serverSittings())
            lucky->Go(id);
        else if (resumedWork())
            startWork({}, true);
        else
            goOnServer(id, journal->resumed());
    });
    lucky->setServerFinished([marks, journal](const ServerResult &) {
        // The live watch is dropped once the server reports the game finished.
        journal->stopWatching();
        marks->setJournalLine(QStringLiteral("Результат записан в журнал"));
    });
    // The server recorded the sitting as it ran: its result is the journal's.
    control->setServerFinished([result, journal](const ServerResult &r) {
        journal->stopWatching();
        result->setJournalLine(QStringLiteral("Результат записан в журнал"));
        // The mark comes from the server's result, not from a local write.
        result->setJournalMark(r.mark);
    });
}

int Application::run()
{
    // A failed creation has already shown its message; the exit status is 1.
    if (!createWindows())
        return 1;
    // Something during creation may have asked the platform to terminate, and then the event loop
    // is never entered.
    if (platform().terminating())
        return 0;
    return exec();
}

void Application::setIdleHandler(std::function<void()> handler)
{
    m_idleHandler = std::move(handler);
    // A new handler may be queued again at the next empty queue.
    m_idlePosted = false;
}

void Application::clearIdleHandler()
{
    // m_idlePosted is left as it is: a run already queued finds no handler and does nothing.
    m_idleHandler = nullptr;
}

void Application::queueRanEmpty()
{
    // The queue has run empty: run the idle handler as an ordinary event, so that what it
    // throws reaches notify like any other handler's error.
    if (m_idleHandler && !m_idlePosted) {
        // The flag keeps each stretch of empty-queue signals from queuing more than one run until
        // runIdle starts.
        m_idlePosted = true;
        QMetaObject::invokeMethod(this, &Application::runIdle, Qt::QueuedConnection);
    }
}

void Application::runIdle()
{
    // Cleared first, so events the handler causes can queue the next run.
    m_idlePosted = false;
    if (m_idleHandler) {
        // Copied before the call: the handler may replace or clear m_idleHandler while it runs,
        // which would destroy the function being executed.
        auto handler = m_idleHandler;
        handler();
    }
}

} // namespace kv
