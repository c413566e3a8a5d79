#pragma once

#include <QApplication>
#include <QTranslator>

#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace kv {

class JournalLink;
class TBase;
class THelpL;
class THintik;
class TLucky;
class TControlForm;
class TMainForm;
class TMarks;
class TPassword;
class TQuestion;
class TResultForm;
class TStaticForm;

// The application object: creates the windows in their order and owns them, runs the
// idle handler once the message queue first runs empty, and hands every exception that
// escapes an event handler to the installed fault handler.
class Application : public QApplication
{
    Q_OBJECT

public:
    using ExceptionHandler = std::function<void(QObject *sender, const std::exception &error)>;

    Application(int &argc, char **argv);
    ~Application() override;

    static Application *instance();

    bool notify(QObject *receiver, QEvent *event) override;

    // Creates every window; on an error shows its message and returns false.
    bool createWindows();
    // createWindows, then the event loop; the process's exit status.
    int run();

    void setExceptionHandler(ExceptionHandler handler) { m_exceptionHandler = std::move(handler); }
    void setIdleHandler(std::function<void()> handler);
    void clearIdleHandler();

    // Called when the message queue has run empty (the dispatcher is about to block).
    void queueRanEmpty();

    // Qt's own texts (file, print and message dialogs, their buttons) in Russian, from the
    // translation installed with Qt; false when it is not there and they stay English.
    bool qtTranslationLoaded() const;

    TMainForm *mainForm() const { return m_mainForm.get(); }
    TQuestion *question() const { return m_question.get(); }
    TMarks *marks() const { return m_marks.get(); }
    TLucky *lucky() const { return m_lucky.get(); }
    THelpL *helpL() const { return m_helpL.get(); }
    THintik *hintik() const { return m_hintik.get(); }
    TBase *base() const { return m_base.get(); }
    TPassword *passwordDialog() const { return m_password.get(); }
    TControlForm *controlForm() const { return m_controlForm.get(); }
    TResultForm *resultForm() const { return m_resultForm.get(); }
    TStaticForm *staticForm() const { return m_staticForm.get(); }
    JournalLink *journal() const { return m_journal.get(); }

private:
    void connectGame();
    void connectCompanion();
    void connectEditor();
    void destroyWindows();
    void runIdle();
    void connectControlWork();
    void connectJournal();
    void connectServerSittings();
    void handle(QObject *sender, const std::exception &error);

    ExceptionHandler m_exceptionHandler;
    std::function<void()> m_idleHandler;
    bool m_idlePosted = false;

    // Fills the font database while the windows are built: the first text drawn waits on it.
    std::thread m_fontWarmUp;
    QTranslator m_qtTranslation;

    std::unique_ptr<TMainForm> m_mainForm;
    std::unique_ptr<TMarks> m_marks;
    std::unique_ptr<TQuestion> m_question;
    std::unique_ptr<TLucky> m_lucky;
    std::unique_ptr<TBase> m_base;
    std::unique_ptr<THelpL> m_helpL;
    std::unique_ptr<THintik> m_hintik;
    std::unique_ptr<TControlForm> m_controlForm;
    std::unique_ptr<TResultForm> m_resultForm;
    std::unique_ptr<TStaticForm> m_staticForm;
    std::unique_ptr<TPassword> m_password;
    std::unique_ptr<JournalLink> m_journal;
};

} // namespace kv
