#pragma once

#include "shell/credits.h"
#include "store/linelist.h"
#include "store/sectiontree.h"

#include <QTimer>
#include <QWidget>

#include <exception>
#include <functional>

namespace kv {

class PictureButton;
class PicturePanel;
class ShadowButton;
class ShadowedLabel;
class ShapedWindow;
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
    // Gives back the keyboard and the desktop held by a running exam, before a fault is told.
    void setReleaseLockDown(std::function<void()> release) { m_releaseLockDown = std::move(release); }

    void FormCreate();
    void FormDestroy();
    void IdleLoad();
    QByteArray Loadbuf() const;
    void UpdateTree(const QByteArray &text);
    void GoClick();
    void fcImageBtn1Click();
    void Timer1Timer();
    void Timer2Timer();
    void AppException(QObject *sender, const std::exception &error);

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

private:
    QString m_windowsDir;
    LineList m_lines;
    QByteArray m_password;
    QByteArray m_chosenIds;
    CreditsTicker m_credits;
    TQuestion *m_question = nullptr;
    std::function<void(const QByteArray &)> m_startWork;
    std::function<void(const QByteArray &)> m_go;
    std::function<void()> m_releaseLockDown;
};

} // namespace kv
