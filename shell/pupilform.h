#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace kv {

class FrameWidget;
class ShadowButton;
class ShadowedLabel;

// The class lists the window offers, as the journal keeps them.
class ClassRoster
{
public:
    virtual ~ClassRoster() = default;
    virtual QStringList classNames() const = 0;
    // The pupils of one class, in the order to show; empty for a class without a list.
    virtual QStringList pupilNames(const QString &className) const = 0;
};

struct PupilChoice
{
    QString className;
    QString pupil; // "Фамилия Имя"
};

// Asked before the work starts when the journal is on: the class from a list, then the pupil
// from the class's list, or a typed surname and name where there is no list (or the
// journal asks for typed names). Always run modally, through the platform.
class TPupilForm : public QDialog
{
    Q_OBJECT

public:
    explicit TPupilForm(QWidget *parent = nullptr);

    // Fills the lists afresh for one start; `typed` asks for typed names in every class.
    void prepare(const ClassRoster &roster, bool typed);
    // The lists are on their way from the journal: a busy line, nothing to pick yet.
    void showLoading();
    bool loading() const { return m_loading; }
    // A line under the lists (why they are missing, what to do).
    void say(const QString &text);
    // With the journal's server: whether the chosen pupil signs in with a code, and the sign-in
    // itself, asked by "Начать" and answered later by signedIn or signInRefused. Unset: the
    // choice is accepted at once, as with a journal the pupil's computer writes.
    void setCodeAsked(std::function<bool(const PupilChoice &)> asked)
    {
        m_codeAsked = std::move(asked);
    }
    void setSignIn(std::function<void(const PupilChoice &, const QString &code)> signIn)
    {
        m_signIn = std::move(signIn);
    }
    // The server let the pupil in: the picker closes, or, with a sitting still running, offers
    // "Продолжить работу" first.
    void signedIn(bool running);
    // The server's reason (a wrong code, a lock) under the lists; the code is asked again.
    void signInRefused(const QString &reason);
    bool signingIn() const { return m_signingIn; }
    // The pupil chose to continue the running sitting.
    bool resumeChosen() const { return m_resume; }
    // What was chosen when the dialog was accepted.
    std::optional<PupilChoice> choice() const { return m_choice; }

    // A typed name as the journal keeps it ("Фамилия Имя"), or nothing when either part has
    // fewer than two letters.
    static std::optional<QString> typedName(const QString &surname, const QString &name);

    void ClassBoxChange();
    void OkClick();
    void CancelClick();

    FrameWidget *Border = nullptr;
    ShadowedLabel *Caption = nullptr;
    ShadowedLabel *ClassLabel = nullptr;
    QComboBox *ClassBox = nullptr;
    ShadowedLabel *PupilLabel = nullptr;
    QListWidget *PupilList = nullptr;
    ShadowedLabel *SurnameLabel = nullptr;
    QLineEdit *Surname = nullptr;
    ShadowedLabel *NameLabel = nullptr;
    QLineEdit *FirstName = nullptr;
    ShadowedLabel *CodeLabel = nullptr;
    QLineEdit *Code = nullptr; // six digits, shown only for a pupil whose class has codes
    QLabel *Hint = nullptr;
    ShadowButton *Ok = nullptr;
    ShadowButton *Cancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool typedMode() const;
    // The first control to use: the class, the surname or the list.
    void focusFirst();
    // The code's line shown for the chosen pupil or hidden; the window grows by its height.
    void showCode();
    void choiceChanged();
    std::optional<PupilChoice> currentChoice(bool tell);

    const ClassRoster *m_roster = nullptr;
    bool m_typed = false;
    bool m_classTyped = false; // no classes at all: the class is typed too
    bool m_loading = false;
    std::optional<PupilChoice> m_choice;
    std::function<bool(const PupilChoice &)> m_codeAsked;
    std::function<void(const PupilChoice &, const QString &)> m_signIn;
    bool m_signingIn = false;
    bool m_resumeOffered = false;
    bool m_resume = false;
};

} // namespace kv
