#include "shell/main.h"

#include "editor/PassUnit.h"
#include "editor/password.h"
#include "journal/serversitting.h"
#include "platform/help.h"
#include "platform/platform.h"
#include "platform/storealert.h"
#include "shell/Questionform.h"
#include "shell/application.h"
#include "shell/journallink.h"
#include "shell/resources.h"
#include "shell/testpicker.h"
#include "store/cp1251.h"
#include "store/storecodec.h"
#include "store/storefile.h"
#include "widgets/fonts.h"
#include "widgets/picturebutton.h"
#include "widgets/picturepanel.h"
#include "widgets/shadowbutton.h"
#include "widgets/shadowedlabel.h"
#include "widgets/shapedwindow.h"
#include "widgets/treecombo.h"
#include "widgets/windowplacement.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>

namespace kv {

namespace {
// Long enough for a desktop's windows to repaint what the picker covered.
constexpr int kScreenSettleMs = 300;

QImage renderSvg(const QString &path, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

ShadowedLabel *heading(const QString &text, const QRect &place, const QColor &colour, QWidget *parent)
{
    auto *label = new ShadowedLabel(text, parent);
    label->setGeometry(place);
    label->setFont(uiFont(QStringLiteral("Arial"), 20, true));
    label->setColor(colour);
    label->setTransparent(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}
} // namespace

TMainForm::TMainForm(QWidget *parent) : QWidget(parent, Qt::FramelessWindowHint)
{
    initShellResources();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Тестовая программа"));
    setFixedSize(489, 338);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    fcImageForm1 = new ShapedWindow(this);
    fcImageForm1->setImage(shapedPicture(QStringLiteral(":/main/background.svg"), size()));

    fcImager1 = new PicturePanel(this);
    fcImager1->setGeometry(0, 0, 489, 24);
    fcImager1->setPicture(renderSvg(QStringLiteral(":/main/captionstrip.svg"), QSize(8, 24)));
    fcImager1->setDragsWindow(true);
    fcImager1->setDragThreshold(5);

    Capt = new ShadowedLabel(QStringLiteral("Тестирующая программа      вер №1"), this);
    Capt->setGeometry(4, 3, 309, 20);
    Capt->setFont(uiFont(QStringLiteral("MS Sans Serif"), 16, true));
    Capt->setTransparent(true);
    Capt->setShadowColor(Qt::white);
    Capt->setShadowSize(1);
    // The title belongs to the strip: a drag on it moves the window too.
    Capt->setAttribute(Qt::WA_TransparentForMouseEvents);

    fcImageBtn1 = new PictureButton(this);
    fcImageBtn1->setGeometry(427, -5, 63, 33);
    fcImageBtn1->setPicture(renderSvg(QStringLiteral(":/main/closebutton.svg"), QSize(63, 33)));
    connect(fcImageBtn1, &PictureButton::clicked, this, &TMainForm::fcImageBtn1Click);

    RxLabel1 = heading(QStringLiteral("Тест"), QRect(72, 64, 82, 24), QColor(64, 0, 64), this);
    RxLabel1->setShadowSize(2);

    TestName = heading(QStringLiteral("Название теста"), QRect(37, 104, 169, 25), QColor(128, 128, 255), this);
    TestName->setWordWrap(true);
    TestName->setShadowColor(QColor(120, 234, 254));
    TestName->setShadowSize(2);
    TestName->setShadowDirection(ShadowedLabel::UpperRight);

    TypeGame = heading(QStringLiteral("Игра"), QRect(25, 136, 177, 49), QColor(0, 64, 128), this);
    TypeGame->setAlignment(Qt::AlignCenter);
    TypeGame->setWordWrap(true);

    Test = new TreeCombo(this);
    Test->setGeometry(53, 192, 121, 21);
    Test->setPlaceholderText(QStringLiteral("Выберите тест"));
    Test->setVisibleRows(8);
    Test->installEventFilter(this);

    Go = new ShadowButton(QStringLiteral("Begin"), this);
    Go->setGeometry(58, 248, 110, 30);
    Go->setFont(uiFont(QStringLiteral("Arial"), 16, true));
    Go->setTextColor(QColor(0, 128, 128));
    Go->setTransparent(true);
    connect(Go, &ShadowButton::clicked, this, &TMainForm::GoClick);

    Text = new ShadowedLabel(this);
    Text->setGeometry(280, 48, 185, 265);
    Text->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    Text->setWordWrap(false);
    Text->setTransparent(true);
    Text->setColor(QColor(0, 128, 0));
    Text->setShadowSize(0);
    QFont credits = uiFont(QStringLiteral("Courier New"), 13, true);
    credits.setStyleHint(QFont::Monospace);
    credits.setFixedPitch(true);
    Text->setFont(credits);

    RxLabel3 = new ShadowedLabel(this);
    RxLabel3->hide();

    Timer1.setInterval(300);
    Timer2.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);

    FormCreate();
    centreOnDesktop(this);
}

TMainForm::~TMainForm()
{
    FormDestroy();
}

void TMainForm::FormCreate()
{
    if (Application *app = Application::instance()) {
        app->setExceptionHandler([this](QObject *sender, const std::exception &error) {
            AppException(sender, error);
        });
        app->setIdleHandler([this] { IdleLoad(); });
    }
    m_windowsDir = platform().dataDirectory();
    m_lines = LineList();
    m_password.clear();
    Timer1.start();
    Timer2.start();
}

void TMainForm::FormDestroy()
{
    Timer1.stop();
    Timer2.stop();
    if (Application *app = Application::instance()) {
        app->setExceptionHandler(nullptr);
        app->clearIdleHandler();
    }
}

QByteArray TMainForm::Loadbuf() const
{
    return kv::loadStore(m_windowsDir);
}

void TMainForm::IdleLoad()
{
    if (Application *app = Application::instance())
        app->clearIdleHandler();

    // The server keeps the bank: the pupil's computer needs no bank file.
    if (m_loadOutline && m_loadOutline()) {
        m_onServer = true;
        // A teacher's folder holds the bank as well: its password opens the editor (F12) as
        // ever. A pupil's folder has none, and the gate stays shut.
        BankRead read = readBankFiles(m_windowsDir);
        QByteArray buffer = std::move(read.store.bytes);
        if (read.store.exists && read.tree.exists && Untransform(buffer)) {
            LineList lines = LineList::split(buffer);
            m_password = takePassword(lines);
            m_bankHere = true;
        }
        return;
    }
    // A save killed part-way is finished first, or read through when this account can't.
    finishInterruptedSave(m_windowsDir);
    // Both files of one save: never the tree of one and the questions of the next.
    BankRead read = readBankFiles(m_windowsDir);
    if (read.store.exists && read.tree.exists) {
        QByteArray buffer = std::move(read.store.bytes);
        if (!Untransform(buffer)) {
            reportDamagedStore();
            return;
        }
        UpdateTree(buffer, read.tree);
        m_password = takePassword(m_lines);
    } else {
        hide();
        if (m_question)
            m_question->show();
    }
}

void TMainForm::UpdateTree(const QByteArray &text, const BankFileRead &tree)
{
    m_lines = LineList::split(text);
    m_chosenIds.clear();
    if (!tree.opened)
        throw StreamError("Cannot open file " + tree.path.toStdString());
    Tree.loadFromBytes(tree.bytes);
    showTree(m_lines.contains("#Control"));
}

void TMainForm::ShowOutline(const ServerOutline &outline)
{
    // The tree the bank's files would give, without a question: what the window shows and
    // what a sitting names its sections by.
    m_lines = LineList();
    Tree.Clear();
    std::map<QByteArray, SectionNode *> byId;
    for (const OutlineSection &section : outline.sections) {
        const auto parent = byId.find(section.parent);
        SectionNode *node = Tree.AddChild(
            section.parent.isEmpty() || parent == byId.end() ? nullptr : parent->second,
            cp1251::encode(section.name).value_or(section.name.toLatin1()));
        node->setId(section.id);
        node->setMarks(section.marks.toLatin1());
        node->setChecked(section.ticked);
        byId[section.id] = node;
    }
    m_outlineShown = true;
    m_outlineMissing = false;
    showTree(outline.mode == SittingMode::ControlWork);
}

void TMainForm::showTree(bool controlWork)
{
    m_chosenIds.clear();
    if (controlWork) {
        TypeGame->setText(QStringLiteral("Контрольная работа"));
        Test->hide();
        TestName->hide();
        m_chosenIds = collectCheckedIds(Tree);
        return;
    }

    const ReducedTree reduced = reduceToSectionsInUse(Tree);
    if (reduced.subjectFound)
        TestName->setText(cp1251::decode(reduced.subjectName));
    Test->Assign(Tree);
}

void TMainForm::GoClick()
{
    if (m_onServer && !m_outlineShown) {
        // Still on its way: nothing to start from yet.
        if (!m_outlineMissing)
            return;
        platform().messageBox(
            QStringLiteral("Журнал"), serverUnavailableText(), Platform::Icon::Warning);
        m_outlineMissing = false;
        m_loadOutline();
        return;
    }
    if (Test->isHidden()) {
        // Nobody to hand over to yet: the window stays, rather than leave nothing on screen.
        if (!m_startWork)
            return;
        if (m_pickPupil && !m_pickPupil())
            return;
        hide();
        // The exam takes its still picture of the desktop as it starts. On X the picker and
        // this window leave their pixels on screen until the windows they covered repaint,
        // so the start waits a moment for that.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QTimer::singleShot(kScreenSettleMs, this, [this] { m_startWork(m_chosenIds); });
        else
            m_startWork(m_chosenIds);
    }
    SectionNode *node = Test->SelectedNode();
    if (node && !node->GetFirstChild()) {
        if (!m_go)
            return;
        if (m_pickPupil && !m_pickPupil())
            return;
        hide();
        m_go(node->id());
    }
}

void TMainForm::fcImageBtn1Click()
{
    close();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The main window is the program: closing it ends the run.
    event->accept();
    platform().terminate(0);
}

void TMainForm::keyPressEvent(QKeyEvent *event)
{
    if (FormKeyDown(event->key(), event->modifiers()))
        return;
    QWidget::keyPressEvent(event);
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Test && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (TestKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// F1: the help, at its start page.
static bool helpKey(int key)
{
    if (key != Qt::Key_F1)
        return false;
    platform().showHelp(helpTopicForContext(0));
    return true;
}

bool TMainForm::FormKeyDown(int key, Qt::KeyboardModifiers)
{
    return helpKey(key) || editorGate(key);
}

bool TMainForm::TestKeyDown(int key, Qt::KeyboardModifiers)
{
    return helpKey(key) || editorGate(key);
}

bool TMainForm::editorGate(int key)
{
    if (key != Qt::Key_F12 || (m_editorVisible && m_editorVisible()))
        return false;
    // The bank is on the server, and no password with it: nothing here to edit.
    if (m_onServer && !m_bankHere)
        return false;
    // Without a dialog or an editor the gate has nothing to open.
    if (!m_passwordDialog || !m_showEditor)
        return false;
    hide();
    m_passwordDialog->ensureBuilt();
    m_attempts = 0;
    for (;;) {
        ++m_attempts;
        m_passwordDialog->Pass->clear();
        if (platform().execModal(*m_passwordDialog) != QDialog::Accepted) {
            platform().terminate(0);
            return true;
        }
        if (password::matches(m_password, m_passwordDialog->Pass->text())) {
            m_passwordDialog->hide();
            m_showEditor();
            // An editor that could not load the bank stays shut: the pupils' window comes back.
            if (m_editorVisible && !m_editorVisible())
                show();
            return true;
        }
        if (m_attempts > 2) {
            platform().terminate(0);
            return true;
        }
    }
}

void TMainForm::Timer1Timer()
{
    const QString text = m_credits.type(Text->text());
    Text->hide();
    Text->setText(text);
    Text->show();
}

void TMainForm::Timer2Timer()
{
    Text->hide();
    Text->setText(CreditsTicker::blink(Text->text()));
    Text->show();
}

void TMainForm::AppException(QObject *, const std::exception &error)
{
    // The boxes must show above everything and take the keys.
    if (m_releaseLockDown)
        m_releaseLockDown();
    platform().messageBox(QStringLiteral("Attention"),
                          QStringLiteral("The Program:Korvanelith\r\nMake an error:\r\n")
                              + QString::fromUtf8(error.what()),
                          Platform::Icon::Information);
    platform().messageBox(QStringLiteral("Danger"),
                          QStringLiteral("The Programm\r\nWill shutdown immediately"),
                          Platform::Icon::Error);
    platform().terminate(0);
}

} // namespace kv
