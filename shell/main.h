#pragma once

#include "shell/credits.h"
#include "store/linelist.h"
#include "store/sectiontree.h"

#include <QTimer>
#include <QWidget>

#include <exception>
#include <functional>

namespace kv {

struct BankFileRead;
struct ServerOutline;
class PictureButton;
class PicturePanel;
class ShadowButton;
class ShadowedLabel;
class ShapedWindow;
class TPassword;
class TQuestion;
class TreeCombo;

// The main window: loads the bank at the first idle moment and lets the pupil start the
// control work or pick a section for the game.
class TMainForm : public QWidget
{
    Q_OBJECT

public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    void setQuestion(TQuestion *question) { m_question = question; }
    // The hand-overs to the exam and the game; unset until those windows exist.
    void setStartWork(std::function<void(const QByteArray &ids)> startWork) { m_startWork = std::move(startWork); }
    void setGo(std::function<void(const QByteArray &id)> go) { m_go = std::move(go); }
    // Asked before either start when the results journal is on (the pupil's name); false
    // when the pupil cancelled, and the main window stays.
    void setPickPupil(std::function<bool()> pickPupil) { m_pickPupil = std::move(pickPupil); }
    // The editor gate: the password dialog, showing the editor and whether it shows now.
    void setPasswordDialog(TPassword *dialog) { m_passwordDialog = dialog; }
    void setShowEditor(std::function<void()> showEditor) { m_showEditor = std::move(showEditor); }
    void setEditorVisible(std::function<bool()> editorVisible) { m_editorVisible = std::move(editorVisible); }
    // Gives back the keyboard and the desktop held by a running exam, before a fault is told.
    void setReleaseLockDown(std::function<void()> release) { m_releaseLockDown = std::move(release); }

    // With the journal's server running the sittings: `load` asks the server for the bank's
    // outline (true when it does) and no bank file is read; ShowOutline shows what came, or
    // nothing came and "Begin" says so and asks again.
    void setLoadOutline(std::function<bool()> load) { m_loadOutline = std::move(load); }
    void ShowOutline(const ServerOutline &outline);
    void ShowOutlineMissing() { m_outlineMissing = true; }
    bool outlineMissing() const { return m_outlineMissing; }
    bool onServer() const { return m_onServer; }
    bool outlineShown() const { return m_outlineShown; }

    void FormCreate();
    void FormDestroy();
    void IdleLoad();
    QByteArray Loadbuf() const;
    void UpdateTree(const QByteArray &text, const BankFileRead &tree);
    void GoClick();
    void fcImageBtn1Click();
    void Timer1Timer();
    void Timer2Timer();
    void AppException(QObject *sender, const std::exception &error);
    // The editor gate on F12, from the window and from the picker; true when it acted.
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);
    bool TestKeyDown(int key, Qt::KeyboardModifiers shift);
    // Attempts made in the gate's current run.
    int attempts() const { return m_attempts; }

    const LineList &storeLines() const { return m_lines; }
    const QByteArray &password() const { return m_password; }
    const QByteArray &chosenIds() const { return m_chosenIds; }
    const QString &dataDirectory() const { return m_windowsDir; }

    // Controls, named as the window's design names them.
    ShapedWindow *fcImageForm1;
    PicturePanel *fcImager1;
    ShadowedLabel *Capt;
    PictureButton *fcImageBtn1;
    ShadowedLabel *RxLabel1;
    ShadowedLabel *TestName;
    ShadowedLabel *TypeGame;
    TreeCombo *Test;
    SectionTree Tree; // the work tree, never shown
    ShadowButton *Go;
    ShadowedLabel *Text;
    ShadowedLabel *RxLabel3;
    QTimer Timer1;
    QTimer Timer2;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool editorGate(int key);
    // The tree as loaded, shown for a control work (its ticked sections chosen) or a game.
    void showTree(bool controlWork);

    QString m_windowsDir;
    LineList m_lines;
    QByteArray m_password;
    QByteArray m_chosenIds;
    CreditsTicker m_credits;
    TQuestion *m_question = nullptr;
    std::function<void(const QByteArray &)> m_startWork;
    std::function<void(const QByteArray &)> m_go;
    std::function<bool()> m_pickPupil;
    TPassword *m_passwordDialog = nullptr;
    std::function<void()> m_showEditor;
    std::function<bool()> m_editorVisible;
    int m_attempts = 0;
    std::function<void()> m_releaseLockDown;
    std::function<bool()> m_loadOutline;
    bool m_onServer = false;
    bool m_outlineShown = false;
    bool m_outlineMissing = false; // asked and not given: the server did not answer
    bool m_bankHere = false; // the server's sittings, and the bank's files in this folder too
};

} // namespace kv
