/*
 * The pupil's name picker, shown as a dialog. showLoading greys the controls while the class lists
 * load, and prepare fills the class box from a ClassRoster and chooses between picking a name from
 * a list and typing surname and name. OkClick turns the current choice into a PupilChoice. Without
 * a sign-in callback, or once a resume is on offer, it accepts at once; otherwise it may check a
 * six-digit code and then calls m_signIn, whose answer comes back through signedIn or
 * signInRefused. choiceChanged and showCode keep the OK button and the code row in step with
 * whatever is chosen.
 */
#include "shell/pupilform.h"

#include "journal/journal.h"

#include "widgets/fonts.h"
#include "widgets/framewidget.h"
#include "widgets/shadowbutton.h"
#include "widgets/shadowedlabel.h"
#include "widgets/windowplacement.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>

namespace kv {

namespace {
constexpr int kWidth = 360;
constexpr int kHeight = 400;
constexpr int kHintTop = 322;
constexpr int kButtonsTop = 360;
// Height added when the code row shows: the hint and both buttons move down by it, and the dialog
// grows from 400 to 438.
constexpr int kCodeRow = 38; // the code's row, when asked

const QColor kHeading(128, 128, 255);
const QColor kHeadingShadow(120, 234, 254);
const QColor kText(0, 128, 128);

ShadowedLabel *label(const QString &text, const QRect &place, QWidget *parent)
{
    auto *l = new ShadowedLabel(text, parent);
    l->setGeometry(place);
    l->setFont(uiFont(QStringLiteral("Arial"), 16, true));
    l->setColor(kText);
    l->setTransparent(true);
    l->setShadowSize(1);
    l->setShadowColor(QColor(0, 64, 64));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

void colour(QWidget *w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, QColor(16, 16, 40));
    pal.setColor(QPalette::Window, QColor(16, 16, 40));
    pal.setColor(QPalette::Button, QColor(16, 16, 40));
    pal.setColor(QPalette::Text, QColor(200, 230, 255));
    pal.setColor(QPalette::WindowText, QColor(200, 230, 255));
    pal.setColor(QPalette::ButtonText, QColor(200, 230, 255));
    pal.setColor(QPalette::Highlight, QColor(0, 128, 128));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    w->setPalette(pal);
    w->setFont(uiFont(QStringLiteral("Arial"), 15));
}

// Counts only letters, so spaces, hyphens and dots do not help a name reach the two-letter
// minimum: "А-" counts 1.
int letters(const QString &s)
{
    int n = 0;
    for (const QChar c : s)
        n += c.isLetter() ? 1 : 0;
    return n;
}

ShadowButton *button(const QString &caption, const QRect &place, QWidget *parent)
{
    auto *b = new ShadowButton(caption, parent);
    b->setGeometry(place);
    b->setFont(uiFont(QStringLiteral("Arial"), 16, true));
    b->setTextColor(QColor(0, 128, 128));
    b->setTransparent(true);
    return b;
}
} // namespace

TPupilForm::TPupilForm(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("PupilForm"));
    setWindowTitle(QStringLiteral("Ученик"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    Border = new FrameWidget(this);
    Border->setGeometry(0, 0, kWidth, kHeight);
    Border->setHighlightColor(QColor(0, 0, 255));
    Border->setBorderWidth(2);

    Caption = new ShadowedLabel(QStringLiteral("Кто выполняет работу?"), this);
    Caption->setGeometry(8, 12, kWidth - 16, 30);
    Caption->setFont(uiFont(QStringLiteral("Arial"), 20, true));
    Caption->setColor(kHeading);
    Caption->setShadowColor(kHeadingShadow);
    Caption->setShadowSize(2);
    Caption->setShadowDirection(ShadowedLabel::UpperRight);
    Caption->setTransparent(true);
    Caption->setAlignment(Qt::AlignCenter);

    ClassLabel = label(QStringLiteral("Класс"), QRect(24, 56, 92, 26), this);
    ClassBox = new QComboBox(this);
    ClassBox->setObjectName(QStringLiteral("ClassBox"));
    ClassBox->setGeometry(120, 56, 216, 26);
    colour(ClassBox);
    connect(ClassBox, &QComboBox::currentIndexChanged, this, &TPupilForm::ClassBoxChange);

    PupilLabel = label(QStringLiteral("Ученик"), QRect(24, 92, 200, 26), this);
    PupilList = new QListWidget(this);
    PupilList->setObjectName(QStringLiteral("PupilList"));
    PupilList->setGeometry(24, 122, 312, 196);
    colour(PupilList);
    connect(PupilList, &QListWidget::itemDoubleClicked, this, &TPupilForm::OkClick);

    SurnameLabel = label(QStringLiteral("Фамилия"), QRect(24, 128, 92, 26), this);
    Surname = new QLineEdit(this);
    Surname->setObjectName(QStringLiteral("Surname"));
    Surname->setGeometry(120, 128, 216, 26);
    colour(Surname);
    NameLabel = label(QStringLiteral("Имя"), QRect(24, 166, 92, 26), this);
    FirstName = new QLineEdit(this);
    FirstName->setObjectName(QStringLiteral("FirstName"));
    FirstName->setGeometry(120, 166, 216, 26);
    colour(FirstName);
    connect(Surname, &QLineEdit::returnPressed, FirstName, qOverload<>(&QWidget::setFocus));
    connect(FirstName, &QLineEdit::returnPressed, this, &TPupilForm::OkClick);

    CodeLabel = label(QStringLiteral("Код входа"), QRect(24, kHintTop, 120, 26), this);
    Code = new QLineEdit(this);
    Code->setObjectName(QStringLiteral("Code"));
    Code->setGeometry(150, kHintTop, 110, 26);
    Code->setMaxLength(6);
    Code->setEchoMode(QLineEdit::Password);
    Code->setInputMethodHints(Qt::ImhDigitsOnly);
    colour(Code);
    CodeLabel->hide();
    Code->hide();
    connect(Code, &QLineEdit::returnPressed, this, &TPupilForm::OkClick);

    Hint = new QLabel(this);
    Hint->setObjectName(QStringLiteral("Hint"));
    Hint->setGeometry(24, kHintTop, 312, 34);
    Hint->setWordWrap(true);
    Hint->setAlignment(Qt::AlignCenter);
    Hint->setFont(uiFont(QStringLiteral("Arial"), 13));
    QPalette hintPal = Hint->palette();
    hintPal.setColor(QPalette::WindowText, QColor(255, 128, 128));
    Hint->setPalette(hintPal);

    Ok = button(QStringLiteral("Начать"), QRect(40, kButtonsTop, 120, 30), this);
    connect(Ok, &ShadowButton::clicked, this, &TPupilForm::OkClick);
    Cancel = button(QStringLiteral("Отмена"), QRect(200, kButtonsTop, 120, 30), this);
    connect(Cancel, &ShadowButton::clicked, this, &TPupilForm::CancelClick);

    connect(PupilList, &QListWidget::itemSelectionChanged, this, &TPupilForm::choiceChanged);
    connect(Surname, &QLineEdit::textChanged, this, &TPupilForm::choiceChanged);
    connect(FirstName, &QLineEdit::textChanged, this, &TPupilForm::choiceChanged);
}

// Each part is simplified first, and each needs at least two letters: "Ив" and "Ян" pass, while
// "И." fails with one. The joined "surname name" is rejected if normalizing leaves it empty.
std::optional<QString> TPupilForm::typedName(const QString &surname, const QString &name)
{
    const QString s = surname.simplified();
    const QString n = name.simplified();
    if (letters(s) < 2 || letters(n) < 2)
        return std::nullopt;
    // The class lists' own rule: letters, "-", "'" and "." only, so nothing typed here can
    // become a formula in the teacher's spreadsheet.
    const QString kept = normalizedPupilName(s + QLatin1Char(' ') + n);
    if (kept.isEmpty())
        return std::nullopt;
    return kept;
}

// Drops any earlier choice, sign-in and resume state, and sets m_loading, which makes OkClick and
// focusFirst do nothing until prepare runs.
void TPupilForm::showLoading()
{
    m_roster = nullptr;
    m_choice.reset();
    m_signingIn = false;
    m_resume = false;
    Code->clear();
    choiceChanged();
    m_loading = true;
    {
        // The blocker keeps ClassBoxChange from firing while the box is emptied and made
        // read-only.
        const QSignalBlocker quiet(ClassBox);
        ClassBox->clear();
        ClassBox->setEditable(false);
    }
    PupilList->clear();
    Surname->clear();
    FirstName->clear();
    for (QWidget *w : std::initializer_list<QWidget *> { ClassBox, PupilList, Surname, FirstName })
        w->setEnabled(false);
    say(QStringLiteral("Загружаются списки классов…"));
}

// Keeps the roster by pointer, so it must outlive the picker's use of it. `typed` forces typed
// names even when the roster has pupils.
void TPupilForm::prepare(const ClassRoster &roster, bool typed)
{
    m_loading = false;
    for (QWidget *w : std::initializer_list<QWidget *> { ClassBox, PupilList, Surname, FirstName })
        w->setEnabled(true);
    m_roster = &roster;
    m_typed = typed;
    m_choice.reset();
    Surname->clear();
    FirstName->clear();
    Hint->clear();
    const QStringList classes = roster.classNames();
    // A journal without classes: the class is typed as well.
    m_classTyped = classes.isEmpty();
    {
        const QSignalBlocker quiet(ClassBox);
        ClassBox->clear();
        ClassBox->setEditable(m_classTyped);
        ClassBox->addItems(classes);
        // With classes, the first is chosen. With none, -1 leaves the editable box empty to type
        // into. Signals were blocked, so ClassBoxChange is called by hand next.
        ClassBox->setCurrentIndex(classes.isEmpty() ? -1 : 0);
    }
    ClassBoxChange();
    // The lists came while the picker showed: the focus where it would have been at once.
    if (isVisible())
        focusFirst();
}

// A class whose list is empty falls back to typing, so a class with no pupils still lets its
// pupils in.
bool TPupilForm::typedMode() const
{
    return m_typed || PupilList->count() == 0;
}

void TPupilForm::ClassBoxChange()
{
    PupilList->clear();
    // The list is filled only when names are picked, a roster is set and a listed class is chosen.
    if (!m_typed && m_roster && !m_classTyped && ClassBox->currentIndex() >= 0)
        PupilList->addItems(m_roster->pupilNames(ClassBox->currentText()));
    // Starting with no row selected makes the pupil click their own name, because currentChoice
    // refuses an unselected item.
    if (PupilList->count() > 0)
        PupilList->setCurrentRow(-1);
    const bool typed = typedMode();
    PupilLabel->setText(typed ? QStringLiteral("Введите фамилию и имя") : QStringLiteral("Ученик"));
    PupilList->setVisible(!typed);
    for (QWidget *w :
        std::initializer_list<QWidget *> { SurnameLabel, Surname, NameLabel, FirstName })
        w->setVisible(typed);
    Hint->clear();
    choiceChanged();
}

void TPupilForm::say(const QString &text)
{
    Hint->setText(text);
}

// With `tell` false (as showCode uses it), it only tests. With `tell` true, it also writes the
// hint and moves the focus to what is missing.
std::optional<PupilChoice> TPupilForm::currentChoice(bool tell)
{
    const QString className = ClassBox->currentText().simplified();
    // With no class to choose from, a typed name is enough; the class may stay empty.
    if (className.isEmpty() && !m_classTyped) {
        if (tell)
            say(QStringLiteral("Выберите класс."));
        return std::nullopt;
    }
    if (typedMode()) {
        const std::optional<QString> name = typedName(Surname->text(), FirstName->text());
        if (!name) {
            if (tell) {
                say(QStringLiteral("Введите фамилию и имя: в каждом не меньше двух букв."));
                (letters(Surname->text()) < 2 ? Surname : FirstName)->setFocus();
            }
            return std::nullopt;
        }
        return PupilChoice { className, *name };
    }
    QListWidgetItem *item = PupilList->currentItem();
    if (!item || !item->isSelected()) {
        if (tell)
            say(QStringLiteral("Выберите себя в списке."));
        return std::nullopt;
    }
    return PupilChoice { className, item->text() };
}

void TPupilForm::OkClick()
{
    // While loading or waiting for the sign-in answer, OK is ignored, so one choice never signs in
    // twice.
    if (m_loading || m_signingIn)
        return; // the busy line says why
    const std::optional<PupilChoice> chosen = currentChoice(true);
    if (!chosen)
        return;
    // Without a sign-in callback, or when the pupil confirms the offered resume, the choice is
    // accepted at once. m_resume records whether it was a resume.
    if (!m_signIn || m_resumeOffered) {
        m_resume = m_resumeOffered;
        m_choice = chosen;
        accept();
        return;
    }
    QString code;
    // The code is checked only when m_codeAsked wants one for this choice. Otherwise an empty code
    // goes to m_signIn.
    if (m_codeAsked && m_codeAsked(*chosen)) {
        code = Code->text().trimmed();
        static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
        if (!sixDigits.match(code).hasMatch()) {
            say(QStringLiteral("Введите код входа: шесть цифр."));
            Code->setFocus();
            return;
        }
    }
    m_choice = chosen;
    // Stays set until signedIn or signInRefused clears it.
    m_signingIn = true;
    say(QStringLiteral("Проверяется вход…"));
    m_signIn(*chosen, code);
}

// A pupil with no running sitting is accepted straight away. A running one turns OK into
// "Продолжить работу", and the next OK takes the m_resumeOffered branch of OkClick.
void TPupilForm::signedIn(bool running)
{
    m_signingIn = false;
    if (!running) {
        accept();
        return;
    }
    m_resumeOffered = true;
    Ok->setText(QStringLiteral("Продолжить работу"));
    // The wider caption needs a wider button, moved left to stay on the dialog.
    Ok->setGeometry(12, Ok->y(), 200, 30);
    say(QStringLiteral("Ваша работа не закончена: её можно продолжить."));
}

// The choice is dropped and the code cleared so the next OK signs in afresh. The focus goes to the
// code only when its row is shown.
void TPupilForm::signInRefused(const QString &reason)
{
    m_signingIn = false;
    m_choice.reset();
    say(reason);
    Code->clear();
    if (Code->isVisibleTo(this))
        Code->setFocus();
}

// Any change of class, selected name or typed name withdraws a resume offer, so a confirmed resume
// belongs to the choice that was signed in. The button gets back its first caption and place.
void TPupilForm::choiceChanged()
{
    if (m_resumeOffered) {
        m_resumeOffered = false;
        Ok->setText(QStringLiteral("Начать"));
        Ok->setGeometry(40, Ok->y(), 120, 30);
    }
    showCode();
}

void TPupilForm::showCode()
{
    // Without m_codeAsked there is no choice to ask about, and the row stays hidden.
    const std::optional<PupilChoice> chosen = m_codeAsked ? currentChoice(false) : std::nullopt;
    const bool asked = chosen && m_codeAsked(*chosen);
    CodeLabel->setVisible(asked);
    Code->setVisible(asked);
    // A hidden code is cleared, so a code typed for one pupil is not sent for another.
    if (!asked)
        Code->clear();
    // The code's row sits under the lists; the hint and the buttons move down by it.
    const int shift = asked ? kCodeRow : 0;
    Hint->move(Hint->x(), kHintTop + shift);
    Ok->move(Ok->x(), kButtonsTop + shift);
    Cancel->move(Cancel->x(), kButtonsTop + shift);
    // The window and its border grow with the row, for example from 400 to 438.
    setFixedSize(kWidth, kHeight + shift);
    Border->setGeometry(0, 0, kWidth, kHeight + shift);
}

void TPupilForm::CancelClick()
{
    m_choice.reset();
    reject();
}

void TPupilForm::showEvent(QShowEvent *event)
{
    // Centred on each show, after showCode may have changed the height.
    centreOnDesktop(this);
    focusFirst();
    QDialog::showEvent(event);
}

void TPupilForm::focusFirst()
{
    // While loading, every input is disabled, so nothing can take the focus.
    if (m_loading)
        return;
    // The focus goes to the first thing the pupil must fill in: the class box when the class is
    // typed, the surname when names are typed, and otherwise the list.
    if (m_classTyped)
        ClassBox->setFocus();
    else if (typedMode())
        Surname->setFocus();
    else
        PupilList->setFocus();
}

void TPupilForm::keyPressEvent(QKeyEvent *event)
{
    // Enter picks what is chosen; Escape is the dialog's own Cancel.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && PupilList->hasFocus()) {
        OkClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kv
