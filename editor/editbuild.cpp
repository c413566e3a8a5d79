// The editor's controls, built once, when the window is first shown or used.

#include "editor/editbase.h"
#include "editor/editcontrols.h"

#include "platform/help.h"
#include "platform/platform.h"
#include "platform/termsignal.h"
#include "widgets/bevelpanel.h"
#include "widgets/fonts.h"
#include "widgets/framewidget.h"
#include "widgets/led.h"
#include "widgets/linklabel.h"
#include "widgets/picturecheckbox.h"
#include "widgets/picturepanel.h"
#include "widgets/sectiontreeview.h"
#include "widgets/shadowbutton.h"
#include "widgets/shadowedlabel.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSessionManager>
#include <QShortcut>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QUndoStack>
#include <QValidator>

namespace kv {

namespace {

// Every ShadowButton on the desk is made here, so they all share the same look. The button is
// owned by its Qt parent and placed at the absolute rectangle given; layOutForSize moves it later.
ShadowButton *shadowButton(const QString &caption, const QRect &place, QWidget *parent)
{
    auto *button = new ShadowButton(caption, parent);
    button->setGeometry(place);
    button->setTransparent(true);
    button->setTextColor(Qt::white);
    button->setFont(uiFont(QStringLiteral("MS Sans Serif"), 11));
    return button;
}

// Starts from the widget's current palette, so other colour roles are kept. Base and Text colour
// input widgets such as line edits and spin boxes, while Window and WindowText colour plain
// widgets, so each pair is set to the same colour.
void setColours(QWidget *w, const QColor &base, const QColor &text)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::Window, base);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::WindowText, text);
    w->setPalette(pal);
}

// A node's name fits the tree file: Windows-1251 only, at most 255 bytes.
class NodeNameValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Returns only Acceptable or Invalid, never Intermediate, and never changes the input or the
    // cursor position. A keystroke or paste that would make the name unfit is refused whole, so
    // NameItem can never hold a name the tree file cannot store.
    State validate(QString &input, int &) const override
    {
        return TreeEdit::nameFits(input) ? Acceptable : Invalid;
    }
};

// Cell editors report every change of their text, as the grid's own editor does.
class GridDelegate : public QStyledItemDelegate
{
public:
    // m_base is not owned here. The delegate itself belongs to its Qt parent, which ensureBuilt
    // sets to the grid view.
    GridDelegate(TBase *base, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_base(base)
    {
    }

    // TBase counts grid rows from 1, so model row 0 is reported as row 1. The column is passed
    // through unchanged.
    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *editor = new QLineEdit(parent);
        editor->setFrame(false);
        const int column = index.column();
        const int row = index.row() + 1;
        // The editor is the connection's context, so the handler is dropped when the editor is
        // destroyed. textEdited fires only for the user's typing, so the setText call below cannot
        // trigger this handler again.
        QObject::connect(editor, &QLineEdit::textEdited, editor,
            [this, editor, index, column, row](const QString &text) {
                // Through the model, so that the editor learns of every edit.
                m_base->Grid->setData(index, text, Qt::EditRole);
                // Pasted line breaks and tabs become blanks in the editor too.
                const QString kept = m_base->Grid->cellText(column, row);
                // The model may store a different text from the one typed. When it does, the
                // editor is rewritten to match. setText moves the cursor to the end, so the
                // position is saved first and restored afterwards.
                if (kept != text) {
                    const int at = editor->cursorPosition();
                    editor->setText(kept);
                    editor->setCursorPosition(at);
                }
                // TBase is told the text the model keeps, not the raw typed text, so both hold the
                // same cell contents.
                m_base->QuestDatSetEditText(column, row, kept);
            });
        return editor;
    }

    // Enter in an open cell editor moves on at once. The delegate's own handling would
    // commit and close the editor later, after the move had already closed it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning true stops the key here, so QStyledItemDelegate never sees Enter. Any other
        // key is passed on to the base class.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Character 13 is a carriage return, passed on as though Enter had been pressed in
                // the grid.
                m_base->QuestDatKeyPress(QChar(13));
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

    // Runs when the editor commits, for example when focus leaves it. The text goes to the model,
    // and TBase gets it with the row shifted to its 1-based count.
    void setModelData(
        QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        const QString text = static_cast<QLineEdit *>(editor)->text();
        model->setData(index, text);
        m_base->QuestDatSetEditText(index.column(), index.row() + 1, text);
    }

private:
    TBase *m_base;
};

// A tile of the desk's background: deep blue with a faint diagonal lattice.
QImage deskTile()
{
    // 48 by 48 pixels. The gradient runs corner to corner, dark at both ends and lighter along the
    // middle diagonal.
    QImage tile(48, 48, QImage::Format_RGB32);
    QPainter p(&tile);
    QLinearGradient g(0, 0, 48, 48);
    g.setColorAt(0, QColor(16, 24, 64));
    g.setColorAt(0.5, QColor(24, 36, 88));
    g.setColorAt(1, QColor(16, 24, 64));
    p.fillRect(tile.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 60, 130), 1));
    // k takes the values -48, -24, 0, 24 and 48, giving five lines of each slope. Both families
    // cross every edge at 0, 24 and 48, so the lattice runs on without a break when tiles are laid
    // side by side.
    for (int k = -48; k <= 48; k += 24) {
        p.drawLine(k, 0, k + 48, 48);
        p.drawLine(k, 48, k + 48, 0);
    }
    return tile;
}

// The editing steps reach the tree through the view, so that it follows every change.
class ViewTreeHost : public TreeHost
{
public:
    // Holds a reference to the view and does not own it.
    explicit ViewTreeHost(SectionTreeView &view)
        : m_view(view)
    {
    }
    SectionTree &tree() override { return m_view.Items(); }
    int &idCounter() override { return m_view.idCounter; }
    SectionNode *addChild(SectionNode *parent) override
    {
        // New nodes start with an empty name.
        return m_view.AddChild(parent, QByteArray());
    }
    void remove(SectionNode *node) override { m_view.Delete(node); }
    void replaceTree(const SectionTree &from) override { m_view.Assign(from); }
    void nodeChanged(SectionNode *node) override { m_view.nodeChanged(node); }

private:
    SectionTreeView &m_view;
};

} // namespace

// m_session gets a callable that returns the data directory, not the directory itself.
TBase::TBase(QWidget *parent, Build build)
    : QWidget(parent)
    , m_session([this] { return dataDirectory(); })
{
    setObjectName(QStringLiteral("Base"));
    setWindowTitle(QStringLiteral("Редактор"));
    // Resizable from the designed size upwards.
    setMinimumSize(417, 481);
    resize(417, 481);
    // Ended from outside with unsaved edits (a shutdown's SIGTERM, the desktop's session
    // end): the edits are kept for the next opening.
    TermSignal::instance().listen(this, [this] { writeRecovery(); });
    // Both hooks are connected here, not in ensureBuilt, so they are in place whether or not the
    // controls have been built.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { writeRecovery(); });
    // With any other Build value, nothing is built until the first setVisible(true) or another
    // call to ensureBuilt.
    if (build == Build::Now)
        ensureBuilt();
}

// The controls are built before QWidget::setVisible, because showing the window triggers
// showEvent, and drawPictures then needs DeskTop and AllowR to exist. offerHelpActions runs after
// every show or hide and receives the new state.
void TBase::setVisible(bool visible)
{
    if (visible)
        ensureBuilt();
    QWidget::setVisible(visible);
    offerHelpActions(visible);
}

void TBase::ensureBuilt()
{
    if (m_built)
        return;
    // The flag is set before any building starts, so a call to ensureBuilt made while building
    // returns at once and the controls are never built twice.
    m_built = true;
    setFont(uiFont(QStringLiteral("MS Sans Serif"), 11));

    DeskTop = new PicturePanel(this);
    DeskTop->setGeometry(0, 0, 417, 481);

    TreeView = new SectionTreeView(DeskTop);
    TreeView->setGeometry(0, 0, 161, 217);
    TreeView->setFont(uiFont(QStringLiteral("MS Sans Serif"), 11));
    // The node being left is ignored. TreeViewChanging can clear allow to veto the move, and the
    // guard passes that answer back to the view.
    TreeView->setChangeGuard([this](SectionNode *, SectionNode *to) {
        bool allow = true;
        TreeViewChanging(TreeView, to, allow);
        return allow;
    });
    connect(TreeView, &SectionTreeView::changed, this,
        [this](SectionNode *node) { TreeViewChange(TreeView, node); });
    // Mouse events reach the viewport, not the view itself, so the filter goes there.
    TreeView->viewport()->installEventFilter(this);
    // Order matters here: the host needs TreeView, TreeEdit needs the host and m_lines, and the
    // undo stack is handed to TreeEdit only after TreeEdit exists. The stack is owned by this
    // window.
    m_treeHost = std::make_unique<ViewTreeHost>(*TreeView);
    m_edit = std::make_unique<TreeEdit>(*m_treeHost, m_lines);
    m_undo = new QUndoStack(this);
    m_edit->setUndoStack(m_undo);
    {
        // Typing boxes keep their own Ctrl+Z: they take the key before the window does.
        auto *undo = new QAction(QStringLiteral("Отменить"), this);
        undo->setShortcut(QKeySequence::Undo);
        undo->setShortcutContext(Qt::WindowShortcut);
        connect(undo, &QAction::triggered, this, &TBase::UndoClick);
        // A QAction's shortcut works only once the action has been added to a widget.
        addAction(undo);
    }
    buildSectionMenu();

    NewItem = shadowButton(QStringLiteral("Новый раздел"), QRect(176, 0, 110, 30), DeskTop);
    NewSubItem = shadowButton(QStringLiteral(" Новый подраздел"), QRect(176, 40, 110, 30), DeskTop);
    DelItem = shadowButton(QStringLiteral("Удалить раздел"), QRect(176, 80, 110, 30), DeskTop);
    connect(NewItem, &ShadowButton::clicked, this, &TBase::NewItemClick);
    connect(NewSubItem, &ShadowButton::clicked, this, &TBase::NewSubItemClick);
    connect(DelItem, &ShadowButton::clicked, this, &TBase::DelItemClick);

    NameItem = new QLineEdit(DeskTop);
    NameItem->setGeometry(296, 0, 121, 21);
    setColours(NameItem, Qt::black, Qt::white);
    // The validator is parented to NameItem, so it is deleted together with it.
    NameItem->setValidator(new NodeNameValidator(NameItem));
    NameItem->installEventFilter(this);
    // textEdited ignores setText calls, so filling NameItem from code, such as when the selection
    // changes, does not call NameItemChange.
    connect(NameItem, &QLineEdit::textEdited, this, &TBase::NameItemChange);

    Save = shadowButton(QStringLiteral("Сохранить"), QRect(307, 40, 110, 30), DeskTop);
    Load = shadowButton(QStringLiteral("Загрузить"), QRect(307, 80, 110, 30), DeskTop);
    connect(Save, &ShadowButton::clicked, this, [this] { SaveClick(); });
    connect(Load, &ShadowButton::clicked, this, [this] { LoadClick(); });

    VrBorder1 = new FrameWidget(DeskTop);
    VrBorder1->setGeometry(168, 123, 241, 65);
    VrBorder1->setHighlightColor(QColor(255, 0, 255));

    Click = new LinkLabel(QStringLiteral("Контрольная работа"), DeskTop);
    QFont linkFont = uiFont(QStringLiteral("Arial"), 16, true);
    linkFont.setUnderline(true);
    Click->setFont(linkFont);
    Click->setColor(QColor(0, 128, 0));
    Click->setHoverColor(kLime);
    Click->setCursor(Qt::PointingHandCursor);
    Click->move(224, 144);
    connect(Click, &LinkLabel::clicked, this, &TBase::ClickClick);

    Lon = new Led(DeskTop);
    Lon->setGeometry(185, 149, 25, 17);
    Lon->setDarkColor(QColor(128, 0, 0));
    Lon->setLitColor(QColor(255, 0, 0));

    ChangePass = shadowButton(QStringLiteral("Изменить пароль"), QRect(171, 192, 110, 30), DeskTop);
    ChangePass->setOutlineColor(kYellow);
    connect(ChangePass, &ShadowButton::clicked, this, &TBase::ChangePassClick);
    VrShadowButton1 = shadowButton(QStringLiteral("Help"), QRect(344, 192, 65, 30), DeskTop);
    VrShadowButton1->setOutlineColor(QColor(255, 0, 255));
    VrShadowButton1->setOutlineStyle(Qt::DotLine);
    connect(VrShadowButton1, &ShadowButton::clicked, this, &TBase::VrShadowButton1Click);

    Block = new BevelPanel(DeskTop);
    Block->setGeometry(96, 248, 201, 41);
    Block->setColor(Qt::black);
    Block->setOuterBevel({ Bevel::Style::Raised, kLime, QColor(0, 128, 0), 1 });
    Block->setInnerBevel({ Bevel::Style::Lowered, Qt::black, Qt::black, 1 });
    // The label is a child of Block, so move() positions it relative to the panel.
    Statusbar = new ShadowedLabel(Block);
    Statusbar->move(56, 8);
    Statusbar->setFont(uiFont(QStringLiteral("MS Sans Serif"), 16));
    Statusbar->setColor(QColor(0, 0, 255));
    Statusbar->setShadowColor(Qt::white);
    Statusbar->setShadowSize(1);
    Statusbar->setAutoSize(true);
    Statusbar->setCursor(Qt::PointingHandCursor);
    connect(Statusbar, &ShadowedLabel::clicked, this, &TBase::StatusbarClick);

    Contr = new BevelPanel(DeskTop);
    Contr->setGeometry(56, 224, 297, 41);
    Contr->setColor(QColor(54, 72, 103));
    Contr->setOuterBevel({ Bevel::Style::Raised, QColor(0, 0, 255), QColor(0, 0, 160), 1 });
    Contr->setInnerBevel({ Bevel::Style::Lowered, Qt::black, Qt::black, 1 });
    // Contr, C1, Number, C2 and AllowR all start hidden.
    Contr->hide();
    VrLabel1 = new ShadowedLabel(QStringLiteral("Время контрольной"), Contr);
    VrLabel1->setGeometry(8, 8, 185, 25);
    VrLabel1->setFont(uiFont(QStringLiteral("Arial"), 19));
    VrLabel1->setColor(QColor(192, 192, 192));
    VrLabel1->setShadowSize(0);
    Time = new QLineEdit(Contr);
    Time->setGeometry(216, 12, 65, 25);
    Time->setFrame(false);
    setColours(Time, QColor(54, 72, 103), kLime);
    QFont timeFont = uiFont(QStringLiteral("MS Sans Serif"), 13);
    timeFont.setItalic(true);
    Time->setFont(timeFont);
    // Hours and minutes optional, seconds required; "." whatever the locale says.
    Time->setInputMask(QStringLiteral("00.00.99; "));
    // A length of 8 matches the mask's eight places, for example "00.25.00".
    Time->setMaxLength(8);
    Time->setText(QStringLiteral("00.25.00"));
    // The starting text is recorded as the last accepted value. displayText is used because it
    // gives the masked form, with blank places shown as spaces.
    m_timeAccepted = Time->displayText();
    Time->installEventFilter(this);

    // The CR LF pair splits the caption into two lines.
    C1 = new ShadowedLabel(QStringLiteral("Количество\r\nвопросов"), DeskTop);
    C1->setGeometry(33, 268, 118, 48);
    C1->setFont(uiFont(QStringLiteral("Arial"), 20, true));
    C1->setColor(QColor(64, 0, 64));
    C1->setShadowColor(QColor(140, 177, 223));
    C1->setShadowSize(3);
    C1->setShadowDirection(ShadowedLabel::LowerLeft);
    C1->hide();

    // Typed digits, Backspace and Enter work as in any spin box, besides the arrows.
    Number = new QSpinBox(DeskTop);
    Number->setGeometry(161, 284, 41, 22);
    setColours(Number, Qt::black, kLime);
    // The value can range from 1 to 100 and starts at 15.
    Number->setRange(1, 100);
    Number->setValue(15);
    Number->hide();

    C2 = new ShadowedLabel(QStringLiteral("Разрешить просмотр ошибок"), DeskTop);
    C2->setGeometry(263, 275, 137, 41);
    QFont c2Font = uiFont(QStringLiteral("Arial"), 13, true);
    c2Font.setItalic(true);
    C2->setFont(c2Font);
    C2->setAlignment(Qt::AlignCenter);
    C2->setWordWrap(true);
    C2->setShadowSize(0);
    // Readable on the dark desk, like the other captions there.
    C2->setColor(QColor(192, 192, 192));
    C2->hide();

    AllowR = new PictureCheckBox(DeskTop);
    AllowR->setGeometry(212, 272, 53, 41);
    AllowR->setCheckable(true);
    AllowR->hide();

    // Grid is the model, owned by this window. QuestDat is the view shown on the desk, and the
    // delegate is parented to the view.
    Grid = new QuestGrid(this);
    QuestDat = new QuestDatView(DeskTop);
    QuestDat->setGeometry(0, 320, 409, 161);
    QuestDat->setModel(Grid);
    QuestDat->setItemDelegate(new GridDelegate(this, QuestDat));
    QuestDat->verticalHeader()->hide();
    QuestDat->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are fixed at 15 pixels, and the header is also 15 pixels high.
    QuestDat->verticalHeader()->setDefaultSectionSize(15);
    QuestDat->verticalHeader()->setMinimumSectionSize(15);
    QuestDat->horizontalHeader()->setDefaultSectionSize(50);
    QuestDat->horizontalHeader()->setMinimumSectionSize(5);
    QuestDat->horizontalHeader()->setFixedHeight(15);
    {
        // Palette rather than a style sheet: a style sheet's first use costs the start-up dearly.
        QPalette pal = QuestDat->horizontalHeader()->palette();
        pal.setColor(QPalette::Button, kYellow);
        pal.setColor(QPalette::Window, kYellow);
        pal.setColor(QPalette::ButtonText, Qt::black);
        QuestDat->horizontalHeader()->setPalette(pal);
    }
    QuestDat->horizontalHeader()->setHighlightSections(false);
    QuestDat->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QuestDat->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QuestDat->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Any typed key opens a cell editor, just as a double-click or a click on an already selected
    // cell does.
    QuestDat->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked
        | QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    QuestDat->setWordWrap(false);
    QuestDat->setTabKeyNavigation(true);
    {
        QPalette pal = QuestDat->palette();
        pal.setColor(QPalette::Base, kAqua);
        pal.setColor(QPalette::Text, QColor(0, 128, 0));
        QuestDat->setPalette(pal);
        QuestDat->setFont(uiFont(QStringLiteral("MS Sans Serif"), 11));
    }
    // The view, its viewport and the header's viewport each receive their own events, so each one
    // needs its own filter.
    QuestDat->installEventFilter(this);
    QuestDat->viewport()->installEventFilter(this);
    // A column border dragged in the header ends with a release there.
    QuestDat->horizontalHeader()->viewport()->installEventFilter(this);
    buildGridMenu();
    // This is connected only after the build, and the destructor disconnects it only when m_built
    // is true.
    connect(qApp, &QApplication::focusChanged, this, &TBase::focusChanged);
    // Whatever moved the flag before (a selection change while the grid kept the focus), an
    // edit means the grid holds something the store lines do not.
    connect(Grid, &QuestGrid::edited, this, [this] { m_gridCommitted = false; });

    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this,
        [] { platform().showHelp(helpTopicForContext(HelpContext)); });

    // The sizes and places are taken before the first layOutForSize call, so they hold the
    // positions set above. Only DeskTop's direct children are recorded, because nested widgets
    // such as Statusbar and Time move with their panels.
    m_designSize = DeskTop->size();
    for (QWidget *w : DeskTop->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        m_designPlaces.push_back({ w, w->pos() });
    m_gridWidth = QuestDat->width();
    setMinimumSize(m_designSize);
    // expandedTo keeps any larger current size and grows a smaller one up to the design size in
    // each direction. For example, 600 by 400 against a design of 417 by 481 becomes 600 by 481.
    resize(size().expandedTo(m_designSize));
    layOutForSize();
    // FormCreate is called last, because it uses NewItem, TreeView and the grid, which all exist
    // by this point.
    FormCreate();
}

// offerHelpActions and FormDestroy run whether or not the controls were built. FormDestroy only
// resets m_lines, so it touches no control.
TBase::~TBase()
{
    if (m_built)
        disconnect(qApp, &QApplication::focusChanged, this, &TBase::focusChanged);
    offerHelpActions(false);
    FormDestroy();
}

// Puts the editor back to an empty state: the grid is set up, the store lines are cleared, and
// NewItem's caption, outline, colour and weight are reset. The id counter goes back to 0, the grid
// is marked uncommitted and the password is cleared. followSelection and takeSnapshot come last,
// after every reset.
void TBase::FormCreate()
{
    QuestDatSetup();
    m_lines = BlockStore();
    NewItem->setText(QStringLiteral("Новый раздел"));
    NewItem->setOutlineColor(kLime);
    NewItem->setTextColor(Qt::white);
    QFont f = NewItem->font();
    f.setBold(false);
    NewItem->setFont(f);
    TreeView->idCounter = 0;
    m_gridCommitted = false;
    m_password.clear();
    followSelection();
    takeSnapshot();
}

void TBase::FormDestroy()
{
    m_lines = BlockStore();
}

void TBase::showEvent(QShowEvent *event)
{
    drawPictures();
    QWidget::showEvent(event);
}

void TBase::drawPictures()
{
    // Hidden until the teacher needs it: the pictures wait for the first show.
    if (m_picturesDrawn)
        return;
    m_picturesDrawn = true;
    // The desk tile and AllowR's unchecked and checked 33 by 33 pictures are drawn once, on the
    // first show.
    DeskTop->setPicture(deskTile());
    AllowR->setPictures(
        drawCheckPicture(false, QSize(33, 33)), drawCheckPicture(true, QSize(33, 33)));
}

} // namespace kv
