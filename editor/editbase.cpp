#include "editor/editbase.h"

#include "editor/PassUnit.h"
#include "editor/password.h"
#include "editor/savecheck.h"
#include "platform/help.h"
#include "platform/platform.h"
#include "store/cp1251.h"
#include "store/errors.h"
#include "store/number.h"
#include "store/sectiontree.h"
#include "store/storecodec.h"
#include "store/storefile.h"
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

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QSpinBox>
#include <QStorageInfo>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QValidator>

namespace kv {

namespace {

const QColor kLime(0, 255, 0);
const QColor kAqua(0, 255, 255);
const QColor kYellow(255, 255, 0);

ShadowButton *shadowButton(const QString &caption, const QRect &place, QWidget *parent)
{
    auto *button = new ShadowButton(caption, parent);
    button->setGeometry(place);
    button->setTransparent(true);
    button->setTextColor(Qt::white);
    button->setFont(uiFont(QStringLiteral("MS Sans Serif"), 11));
    return button;
}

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
    State validate(QString &input, int &) const override
    {
        const std::optional<QByteArray> bytes = cp1251::encode(input);
        return bytes && bytes->size() <= 255 ? Acceptable : Invalid;
    }
};

// Cell editors report every change of their text, as the grid's own editor does.
class GridDelegate : public QStyledItemDelegate
{
public:
    GridDelegate(TBase *base, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_base(base)
    {
    }

    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *editor = new QLineEdit(parent);
        editor->setFrame(false);
        const int column = index.column();
        const int row = index.row() + 1;
        QObject::connect(editor, &QLineEdit::textEdited, editor,
            [this, editor, index, column, row](const QString &text) {
                // Through the model, so that the editor learns of every edit.
                m_base->Grid->setData(index, text, Qt::EditRole);
                // Pasted line breaks and tabs become blanks in the editor too.
                const QString kept = m_base->Grid->cellText(column, row);
                if (kept != text) {
                    const int at = editor->cursorPosition();
                    editor->setText(kept);
                    editor->setCursorPosition(at);
                }
                m_base->QuestDatSetEditText(column, row, kept);
            });
        return editor;
    }

    // Enter in an open cell editor moves on at once. The delegate's own handling would
    // commit and close the editor later, after the move had already closed it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_base->QuestDatKeyPress(QChar(13));
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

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

// The grid view, telling whether a cell editor is open.
class QuestDatView : public QTableView
{
public:
    using QTableView::QTableView;
    bool editing() const { return state() == EditingState; }
};

// A tile of the desk's background: deep blue with a faint diagonal lattice.
QImage deskTile()
{
    QImage tile(48, 48, QImage::Format_RGB32);
    QPainter p(&tile);
    QLinearGradient g(0, 0, 48, 48);
    g.setColorAt(0, QColor(16, 24, 64));
    g.setColorAt(0.5, QColor(24, 36, 88));
    g.setColorAt(1, QColor(16, 24, 64));
    p.fillRect(tile.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 60, 130), 1));
    for (int k = -48; k <= 48; k += 24) {
        p.drawLine(k, 0, k + 48, 48);
        p.drawLine(k, 48, k + 48, 0);
    }
    return tile;
}

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Why a save failed, as the teacher can act on it: the folder's rights, the disk's room.
QString saveFailureReason(const QString &dir, const std::exception &error, qint64 needed)
{
    const QString where = QDir::toNativeSeparators(dir);
    const QFileInfo folder(dir);
    if (!folder.exists())
        return QStringLiteral("папки %1 нет").arg(where);
    if (!folder.isWritable())
        return QStringLiteral("нет прав на запись в папку %1").arg(where);
    const QStorageInfo disk(dir);
    if (disk.isValid() && (disk.isReadOnly()))
        return QStringLiteral("папка %1 только для чтения").arg(where);
    // The new files are written beside the old ones, with a little room to spare.
    constexpr qint64 reserve = 4096;
    if (disk.isValid() && disk.bytesAvailable() < needed + reserve) {
        const qint64 neededKb = (needed + reserve + 1023) / 1024;
        const qint64 freeKb = disk.bytesAvailable() / 1024;
        return QStringLiteral("на диске не хватает места: нужно %1 КБ (с запасом %2 КБ), "
                              "свободно %3 КБ, освободите ещё %4 КБ")
            .arg(neededKb)
            .arg(reserve / 1024)
            .arg(freeKb)
            .arg(std::max<qint64>(1, neededKb - freeKb));
    }
    if (const auto *backup = dynamic_cast<const TreeBackupError *>(&error))
        return QStringLiteral("не удалось оставить копию прежнего файла разделов %1 (%2), а без "
                              "неё неудачное сохранение нельзя было бы отменить")
            .arg(QDir::toNativeSeparators(QDir(dir).filePath(QString::fromLatin1(kTreeFileName))),
                backup->reason());
    if (dynamic_cast<const BankSplitError *>(&error))
        return QStringLiteral("не удалось заменить файл %1")
            .arg(QDir::toNativeSeparators(storePathIn(dir)));
    const QString text = describe(error);
    if (text.startsWith(QStringLiteral("Cannot create file "))) {
        const QString file = text.mid(QStringLiteral("Cannot create file ").size());
        const QFileInfo taken(file);
        if (taken.isDir())
            return QStringLiteral("на месте файла %1 стоит папка")
                .arg(QDir::toNativeSeparators(file));
        return QStringLiteral("не удалось создать файл %1").arg(QDir::toNativeSeparators(file));
    }
    if (text.startsWith(QStringLiteral("Stream write error")))
        return QStringLiteral("ошибка записи на диск в папке %1").arg(where);
    return text;
}

// The store layer's own texts are English (the bank tool shows them); the teacher reads why
// in Russian.
QString reasonInRussian(const std::exception &error, const QString &path)
{
    const QString text = describe(error);
    if (dynamic_cast<const StoreDamagedError *>(&error))
        return QStringLiteral("файл повреждён или записан не этой программой");
    if (dynamic_cast<const ConvertError *>(&error)) {
        QString value = text;
        if (value.startsWith(u'\'')) {
            const qsizetype end = value.lastIndexOf(QStringLiteral("' is not"));
            value = value.mid(1, end > 0 ? end - 1 : -1);
        }
        return QStringLiteral("в строке настроек в конце файла стоит «%1», а нужно целое число")
            .arg(value);
    }
    if (text.startsWith(QStringLiteral("Stream read error")))
        return QStringLiteral("файл обрезан или повреждён");
    if (text.startsWith(QStringLiteral("Cannot open file"))) {
        const QFileInfo info(path);
        if (info.exists() && !info.isReadable())
            return QStringLiteral("нет прав на чтение файла");
        return QStringLiteral("файл не открывается");
    }
    return text;
}

// A bank that did not load: what() is the whole message, reason() the file and why.
class BankLoadError : public Error
{
public:
    BankLoadError(const QString &message, QString reason)
        : Error(message.toStdString())
        , m_reason(std::move(reason))
    {
    }
    const QString &reason() const { return m_reason; }

private:
    QString m_reason;
};

} // namespace

TBase::TBase(QWidget *parent, Build build)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Base"));
    setWindowTitle(QStringLiteral("Редактор"));
    // Resizable from the designed size upwards.
    setMinimumSize(417, 481);
    resize(417, 481);
    if (build == Build::Now)
        ensureBuilt();
}

void TBase::setVisible(bool visible)
{
    if (visible)
        ensureBuilt();
    QWidget::setVisible(visible);
}

void TBase::ensureBuilt()
{
    if (m_built)
        return;
    m_built = true;
    setFont(uiFont(QStringLiteral("MS Sans Serif"), 11));

    DeskTop = new PicturePanel(this);
    DeskTop->setGeometry(0, 0, 417, 481);

    TreeView = new SectionTreeView(DeskTop);
    TreeView->setGeometry(0, 0, 161, 217);
    TreeView->setFont(uiFont(QStringLiteral("MS Sans Serif"), 11));
    TreeView->setChangeGuard([this](SectionNode *, SectionNode *to) {
        bool allow = true;
        TreeViewChanging(TreeView, to, allow);
        return allow;
    });
    connect(TreeView, &SectionTreeView::changed, this,
        [this](SectionNode *node) { TreeViewChange(TreeView, node); });
    TreeView->viewport()->installEventFilter(this);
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
    NameItem->setValidator(new NodeNameValidator(NameItem));
    NameItem->installEventFilter(this);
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
    Time->setMaxLength(8);
    Time->setText(QStringLiteral("00.25.00"));
    m_timeAccepted = Time->displayText();
    Time->installEventFilter(this);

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

    Grid = new QuestGrid(this);
    QuestDat = new QuestDatView(DeskTop);
    QuestDat->setGeometry(0, 320, 409, 161);
    QuestDat->setModel(Grid);
    QuestDat->setItemDelegate(new GridDelegate(this, QuestDat));
    QuestDat->verticalHeader()->hide();
    QuestDat->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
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
    QuestDat->installEventFilter(this);
    QuestDat->viewport()->installEventFilter(this);
    // A column border dragged in the header ends with a release there.
    QuestDat->horizontalHeader()->viewport()->installEventFilter(this);
    buildGridMenu();
    connect(qApp, &QApplication::focusChanged, this, &TBase::focusChanged);
    // Whatever moved the flag before (a selection change while the grid kept the focus), an
    // edit means the grid holds something the store lines do not.
    connect(Grid, &QuestGrid::edited, this, [this] { m_gridCommitted = false; });

    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this,
        [] { platform().showHelp(helpTopicForContext(HelpContext)); });

    m_designSize = DeskTop->size();
    for (QWidget *w : DeskTop->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        m_designPlaces.push_back({ w, w->pos() });
    m_gridWidth = QuestDat->width();
    setMinimumSize(m_designSize);
    resize(size().expandedTo(m_designSize));
    layOutForSize();
    FormCreate();
}

TBase::~TBase()
{
    if (m_built)
        disconnect(qApp, &QApplication::focusChanged, this, &TBase::focusChanged);
    FormDestroy();
}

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
    DeskTop->setPicture(deskTile());
    AllowR->setPictures(
        drawCheckPicture(false, QSize(33, 33)), drawCheckPicture(true, QSize(33, 33)));
}

QString TBase::dataDirectory() const
{
    return m_dataDirectory ? m_dataDirectory() : platform().dataDirectory();
}

QString TBase::storePath() const
{
    return storePathIn(dataDirectory());
}

QString TBase::treePath() const
{
    return treePathIn(dataDirectory());
}

bool TBase::controlMode() const
{
    return Lon->isLit();
}

// --- the tree -----------------------------------------------------------------------------

SectionNode *TBase::addNode(SectionNode *parent, bool topLevelRadio)
{
    // The focus goes to the name box: a grid being edited is committed on the way, into
    // the node still selected.
    if (!commitPending())
        return nullptr;
    SectionNode *node = TreeView->AddChild(parent, QByteArray());
    if (topLevelRadio && !node->Parent())
        node->setCheckboxType(SectionNode::RadioButton);
    NameItem->setFocus();
    TreeView->idCounter += 10;
    node->setId(QByteArray::number(TreeView->idCounter));
    m_lines.appendBlock(node->id());
    TreeView->nodeChanged(node);
    TreeView->setSelected(node);
    NameItem->setFocus(); // enabled only now, if nothing was selected before
    return node;
}

void TBase::NewItemClick()
{
    SectionNode *selected = TreeView->Selected();
    addNode(selected ? selected->Parent() : nullptr, true);
}

void TBase::NewSubItemClick()
{
    if (SectionNode *selected = TreeView->Selected())
        addNode(selected, false);
}

void TBase::DelItemClick()
{
    SectionNode *selected = TreeView->Selected();
    if (!selected)
        return;
    int sections = 0;
    int inSections = 0;
    for (SectionNode *n = selected->GetFirstChild(); n; n = n->GetNext()) {
        if (n->level() <= selected->level())
            break;
        ++sections;
        inSections += questionsIn(m_lines, n->id());
    }
    // The grid shows the node's questions, those typed and not yet committed too.
    const int ownQuestions = int(Grid->questionLines().size()) / QuestGrid::Columns;
    const QString name = cp1251::decode(selected->text());
    QString text = QStringLiteral("Удалить раздел «%1» и его вопросы (%2)?")
                       .arg(name, QString::number(ownQuestions));
    if (sections > 0) {
        text += QStringLiteral("\r\nВместе с ним удаляются вложенные разделы (%1) и их вопросы "
                               "(%2).")
                    .arg(sections)
                    .arg(inSections);
    }
    if (platform().ask(
            QStringLiteral("Редактор"), text, { Platform::Buttons::YesNo, Platform::Answer::No })
        != Platform::Answer::Yes)
        return;
    // A node that lost its block leaves only the tree.
    m_lines.removeBlock(selected->id());
    TreeView->Delete(selected);
}

bool TBase::NameItemKeyPress(QChar)
{
    return TreeView->Selected() != nullptr;
}

void TBase::NameItemChange(const QString &text)
{
    SectionNode *selected = TreeView->Selected();
    if (!selected)
        return;
    const std::optional<QByteArray> bytes = cp1251::encode(text);
    if (!bytes || bytes->size() > 255)
        return;
    selected->setText(*bytes);
    TreeView->nodeChanged(selected);
}

void TBase::StatusbarClick()
{
    SectionNode *selected = TreeView->Selected();
    if (!selected)
        return;
    QByteArray marks = selected->marks();
    const qsizetype at = marks.indexOf("Work");
    if (at >= 0)
        marks.remove(at, 4);
    else
        marks.append("Work");
    selected->setMarks(marks);
    TreeViewCalcNodeAttributes(TreeView, selected, 0);
    TreeView->viewport()->update();
}

void TBase::TreeViewChanging(SectionTreeView *, SectionNode *, bool &allowChange)
{
    // The grid goes into the block of the node selected so far; a refused text keeps the
    // selection where it is.
    allowChange = QuestDatExit();
}

void TBase::TreeViewChange(SectionTreeView *sender, SectionNode *node)
{
    TreeViewCalcNodeAttributes(sender, node, 0);
}

bool TBase::TreeViewMouseDown(SectionTreeView *sender, Qt::MouseButton, const QPoint &pos)
{
    // No control takes a drop, so a drag would end without effect: nodes stay where they are.
    SectionNode *node = sender->nodeAt(sender->indexAt(pos));
    return node && sender->nodeLayout(node).label.contains(pos);
}

void TBase::TreeViewCalcNodeAttributes(SectionTreeView *sender, SectionNode *, int)
{
    if (SectionNode *s = sender->Selected()) {
        QFont f = NewItem->font();
        if (!s->Parent()) {
            NewItem->setText(QStringLiteral("Новый предмет"));
            NewItem->setOutlineColor(kAqua);
            NewItem->setTextColor(kYellow);
            f.setBold(true);
        } else {
            NewItem->setText(QStringLiteral("Новый раздел"));
            NewItem->setOutlineColor(kLime);
            NewItem->setTextColor(Qt::white);
            f.setBold(false);
        }
        NewItem->setFont(f);
        NameItem->setText(cp1251::decode(s->text()));
        if (m_gridCommitted)
            QuestDatRefill(s);
        if (s->hasMark("Work")) {
            Statusbar->setText(QStringLiteral("Используется"));
            Statusbar->setColor(QColor(0, 0, 255));
        } else {
            Statusbar->setText(QStringLiteral("Разработка"));
            Statusbar->setColor(QColor(192, 192, 192));
        }
    }
    followSelection();

    const bool control = controlMode();
    for (SectionNode *n = sender->Items().GetFirstNode(); n; n = n->GetNext()) {
        if (control) {
            n->setImageIndex(-2);
            n->setCheckboxType(SectionNode::CheckBox);
        } else {
            n->setCheckboxType(n->Parent() ? SectionNode::NoCheckbox : SectionNode::RadioButton);
            n->setImageIndex(n->hasMark("Work") ? 1 : 0);
            n->setSelectedIndex(n->imageIndex());
        }
    }
    sender->refresh();
}

void TBase::followSelection()
{
    // With no node selected, nothing typed in the name box or the grid would be kept: they
    // show nothing and take nothing.
    const bool selected = TreeView->Selected() != nullptr;
    Grid->setEditable(selected);
    if (!selected) {
        if (!NameItem->text().isEmpty())
            NameItem->clear();
        // An open cell editor closes; what it holds has no node to go to.
        if (static_cast<QuestDatView *>(QuestDat)->editing())
            QuestDat->setCurrentIndex(QModelIndex());
        Grid->clearCells();
        m_gridCommitted = true;
    }
    NameItem->setEnabled(selected);
}

// --- the grid -----------------------------------------------------------------------------

void TBase::QuestDatSetup()
{
    QuestDat->setColumnWidth(0, 180);
    for (int c = 1; c < QuestGrid::Columns; ++c)
        QuestDat->setColumnWidth(c, 50);
}

void TBase::QuestDatRefill(SectionNode *node)
{
    Grid->refill(m_lines, node->id());
}

bool TBase::QuestDatExit()
{
    if (m_committing)
        return false;
    SectionNode *s = TreeView->Selected();
    if (s) {
        if (const std::optional<QuestGrid::Refusal> refusal = Grid->refusal()) {
            refuse(*refusal);
            return false;
        }
        m_lines.replaceQuestions(s->id(), Grid->questionLines());
    }
    m_gridCommitted = true;
    return true;
}

void TBase::refuse(const QuestGrid::Refusal &refusal)
{
    const QModelIndex cell = Grid->index(refusal.row - 1, refusal.column);
    QuestDat->setCurrentIndex(cell);
    QuestDat->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
    if (!m_refusalTold) {
        m_refusalTold = true;
        m_committing = true;
        const QString where
            = QStringLiteral("Строка %1, столбец %2: ").arg(refusal.row).arg(refusal.column + 1);
        QString why;
        if (refusal.character.isEmpty()) {
            why = where
                + QStringLiteral("строку «%1» банк читает как свою служебную, её нельзя "
                                 "сохранить в банке. Добавьте к ней слово или знак.")
                      .arg(refusal.text);
        } else {
            why = where
                + QStringLiteral("символ «%1» нельзя сохранить в банке.").arg(refusal.character);
            const QString standIn = QuestGrid::standIn(refusal.character);
            why += standIn.isEmpty() ? QStringLiteral("\r\nУберите его или напишите словами.")
                                     : QStringLiteral("\r\nЗамените его на «%1».").arg(standIn);
        }
        platform().messageBox(QStringLiteral("Внимание"),
            QStringLiteral("Этот текст нельзя сохранить в банке.\r\n") + why,
            Platform::Icon::Error);
        m_committing = false;
        // Later steps of the same action ask again; they stay quiet.
        QTimer::singleShot(0, this, [this] { m_refusalTold = false; });
        QTimer::singleShot(0, QuestDat, [this] { QuestDat->setFocus(); });
    }
}

bool TBase::commitPending()
{
    if (m_gridCommitted && !inGrid(QApplication::focusWidget()))
        return true;
    return QuestDatExit();
}

void TBase::QuestDatEnter()
{
    m_gridCommitted = false;
}

bool TBase::inGrid(const QWidget *w) const
{
    return w && (w == QuestDat || QuestDat->isAncestorOf(w));
}

void TBase::focusChanged(QWidget *old, QWidget *now)
{
    const bool wasIn = inGrid(old);
    const bool isIn = inGrid(now);
    if (!wasIn && isIn)
        QuestDatEnter();
    else if (wasIn && !isIn && !m_gridCommitted)
        QuestDatExit();
    if (old == Time && now != Time && Time->isModified() && isVisible())
        TimeExit();
}

void TBase::QuestDatKeyPress(QChar key)
{
    if (key != QChar(13))
        return;
    const bool editing = static_cast<QuestDatView *>(QuestDat)->editing();
    QModelIndex current = QuestDat->currentIndex();
    // After a drag over several cells the current cell is where the drag ended; Enter goes
    // on from the selection's top-left cell.
    const QModelIndexList selected = QuestDat->selectionModel()->selectedIndexes();
    if (!editing && selected.size() > 1) {
        current = selected.front();
        for (const QModelIndex &i : selected) {
            if (i.row() < current.row()
                || (i.row() == current.row() && i.column() < current.column()))
                current = i;
        }
    }
    const int column = current.isValid() ? current.column() : 0;
    const int row = current.isValid() ? current.row() + 1 : 1;
    const auto [nextColumn, nextRow] = Grid->enterMove(column, row);
    const QModelIndex next = Grid->index(nextRow - 1, nextColumn);
    // Moving the current cell closes an open editor, its text kept in its cell; a closed
    // one opens on the new cell.
    QuestDat->setCurrentIndex(next);
    QuestDat->selectionModel()->select(next, QItemSelectionModel::ClearAndSelect);
    if (!editing && QuestDat->isVisible())
        QuestDat->edit(next);
}

void TBase::QuestDatSetEditText(int, int row, const QString &)
{
    if (Grid->growForEdit(row)) {
        QScrollBar *bar = QuestDat->verticalScrollBar();
        bar->setValue(bar->value() + 1);
    }
}

void TBase::QuestDatMouseUp()
{
    int w = 20;
    for (int c = 0; c < QuestGrid::Columns; ++c)
        w += QuestDat->columnWidth(c);
    // Columns dragged wider than the grid widen the window; the grid never narrows.
    if (w > QuestDat->width()) {
        const int wider = w - QuestDat->width();
        m_gridWidth = w; // the columns already fill the new width
        resize(width() + wider, height());
    }
}

// --- settings, saving, loading ------------------------------------------------------------

void TBase::setControlMode(bool on)
{
    // A box that hides must not keep a refused time: the last accepted one comes back.
    if (!on && !Time->hasAcceptableInput())
        TimeEscape();
    Lon->setLit(on);
    Contr->setVisible(on);
    TreeViewCalcNodeAttributes(TreeView, TreeView->Selected(), 0);
    C1->setVisible(on);
    C2->setVisible(on);
    AllowR->setVisible(on);
    Number->setVisible(on);
    Block->setVisible(!on);
}

void TBase::ClickClick()
{
    setControlMode(!controlMode());
}

QString TBase::timeText() const
{
    // Empty optional places read as blanks: always eight characters.
    return Time->displayText();
}

bool TBase::TimeExit()
{
    if (Time->hasAcceptableInput()) {
        m_timeAccepted = Time->displayText();
        return true;
    }
    if (m_timeFailed)
        return true;
    m_timeFailed = true;
    platform().beep();
    platform().messageBox(QStringLiteral("Внимание"),
        QStringLiteral("Invalid input value.  Use escape key to abandon changes"),
        Platform::Icon::Error);
    m_timeFailed = false;
    QTimer::singleShot(0, Time, [this] {
        if (Contr->isVisible())
            Time->setFocus();
    });
    return false;
}

void TBase::TimeEscape()
{
    Time->setText(m_timeAccepted);
    Time->setModified(false);
}

BankStamp TBase::Saveall(
    const LineList &storeLines, const std::optional<BankStamp> &expected, const QString &dir)
{
    return writeBank(
        dir.isEmpty() ? dataDirectory() : dir, TreeView->Items(), storeLines, expected);
}

std::vector<SaveWarning> TBase::saveWarnings() const
{
    std::vector<SaveWarning> warnings = kv::saveWarnings(TreeView->Items(), m_lines, controlMode());
    // The commit drops a row without a question, answers and all; the grid still shows it.
    if (SectionNode *s = TreeView->Selected()) {
        std::vector<SaveWarning> dropped;
        for (int r = 1; r < Grid->gridRowCount(); ++r) {
            if (!Grid->cellBytes(0, r).isEmpty())
                continue;
            for (int c = 1; c < QuestGrid::Columns; ++c) {
                if (Grid->cellText(c, r).isEmpty())
                    continue;
                const QString name = cp1251::decode(s->text());
                dropped.push_back({ s->id(), r, 0,
                    QStringLiteral("Раздел «%1», строка %2: есть ответы, но нет вопроса, "
                                   "строка не сохранится.")
                        .arg(name.isEmpty() ? QStringLiteral("(без имени)") : name,
                            QString::number(r)) });
                break;
            }
        }
        warnings.insert(warnings.begin(), dropped.begin(), dropped.end());
    }
    return warnings;
}

void TBase::goTo(const SaveWarning &warning)
{
    SectionNode *node = nullptr;
    for (SectionNode *n = TreeView->Items().GetFirstNode(); n && !warning.id.isEmpty();
         n = n->GetNext()) {
        if (n->id() == warning.id) {
            node = n;
            break;
        }
    }
    if (!node)
        return;
    TreeView->setSelected(node);
    if (TreeView->Selected() != node || warning.row < 1)
        return;
    const QModelIndex cell = Grid->index(warning.row - 1, warning.column);
    QuestDat->setCurrentIndex(cell);
    QuestDat->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
    QuestDat->scrollTo(cell);
    QuestDat->setFocus();
}

bool TBase::confirmWarnings()
{
    const std::vector<SaveWarning> warnings = saveWarnings();
    if (warnings.empty())
        return true;
    // The whole list would not fit on the screen; the first ones say enough.
    constexpr size_t shown = 12;
    QStringList lines;
    for (size_t i = 0; i < warnings.size() && i < shown; ++i)
        lines << QStringLiteral("• ") + warnings[i].text;
    if (warnings.size() > shown)
        lines << QStringLiteral("… и ещё %1.").arg(warnings.size() - shown);
    const Platform::Answer answer = platform().ask(QStringLiteral("Редактор"),
        QStringLiteral("Перед сохранением проверьте:\r\n%1\r\n\r\n"
                       "Сохранить как есть? «Нет» вернёт вас к первому из этих мест.")
            .arg(lines.join(QStringLiteral("\r\n"))),
        { Platform::Buttons::YesNo, Platform::Answer::No });
    if (answer == Platform::Answer::Yes)
        return true;
    goTo(warnings.front());
    return false;
}

void TBase::offerPassword()
{
    if (!m_password.isEmpty())
        return;
    if (platform().ask(QStringLiteral("Редактор"),
            QStringLiteral("Пароль не задан: любой ученик откроет редактор клавишей F12. "
                           "Задать пароль сейчас?"),
            { Platform::Buttons::YesNo, Platform::Answer::Yes })
        == Platform::Answer::Yes)
        ChangePassClick();
}

std::optional<BankStamp> TBase::expectedOnDisk(const QString &dir)
{
    if (m_stamp && dir == dataDirectory())
        return m_stamp;
    // Nothing loaded from there: a folder without a bank is written to, as long as it stays
    // so; a bank there goes only when the teacher says so, and then only the one they were
    // asked about.
    const BankStamp now = stampBank(dir);
    if (!QFileInfo(storePathIn(dir)).isFile() && !QFileInfo(treePathIn(dir)).isFile())
        return now;
    if (platform().ask(QStringLiteral("Редактор"),
            QStringLiteral("В папке %1 уже есть банк, но редактор его не загружал. "
                           "Сохранение заменит его тем, что показывает редактор, и всё, что "
                           "было в том банке, пропадёт.\r\n\r\nЗаписать поверх?")
                .arg(QDir::toNativeSeparators(dir)),
            { Platform::Buttons::YesNo, Platform::Answer::No })
        == Platform::Answer::Yes)
        return now;
    return std::nullopt;
}

QString TBase::folderInstead(const QString &gone)
{
    if (platform().ask(QStringLiteral("Редактор"),
            QStringLiteral("Папки банка %1 больше нет: её переместили или удалили. "
                           "Сохранить банк в другую папку?")
                .arg(QDir::toNativeSeparators(gone)),
            { Platform::Buttons::YesNo, Platform::Answer::Yes })
        != Platform::Answer::Yes)
        return {};
    QFileDialog dialog(this, QStringLiteral("Папка для банка"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (platform().execModal(dialog) != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

TBase::ChangedBank TBase::askAboutChangedBank()
{
    switch (platform().ask(QStringLiteral("Редактор"),
        QStringLiteral("Банк изменён другой программой после загрузки. "
                       "Записать ваши изменения поверх?"),
        { Platform::Buttons::YesNoCancel, Platform::Answer::No })) {
    case Platform::Answer::Yes:
        return ChangedBank::WriteOver;
    case Platform::Answer::Cancel:
        return ChangedBank::Keep;
    case Platform::Answer::No:
        break;
    }
    // Reloading throws away what the teacher typed: said plainly, and only once agreed to.
    if (platform().ask(QStringLiteral("Редактор"),
            QStringLiteral("Загрузить банк с диска? Ваши изменения, не записанные в файлы, "
                           "будут потеряны."),
            { Platform::Buttons::YesNo, Platform::Answer::No })
        == Platform::Answer::Yes)
        return ChangedBank::Reload;
    return ChangedBank::Keep;
}

bool TBase::SaveClick()
{
    if (!commitPending())
        return false;
    if (!Time->hasAcceptableInput()) {
        TimeExit();
        return false;
    }
    NameItem->setFocus();
    if (!confirmWarnings())
        return false;
    offerPassword();
    // A folder that went away after the bank was loaded (moved or deleted) is not made again,
    // empty, at its old path: the teacher may put the bank in another folder instead.
    QString dir = dataDirectory();
    const bool elsewhere = m_stamp && !QFileInfo(dir).isDir();
    if (elsewhere) {
        dir = folderInstead(dir);
        if (dir.isEmpty())
            return false;
    }
    std::optional<BankStamp> expected = expectedOnDisk(dir);
    if (!expected)
        return false;

    BankSettings settings;
    settings.control = controlMode();
    if (!settings.control) {
        bool anyChecked = false;
        for (SectionNode *n = TreeView->Items().GetFirstNode(); n && !anyChecked; n = n->GetNext())
            anyChecked = n->checked();
        if (SectionNode *first = TreeView->Items().GetFirstNode(); first && !anyChecked) {
            first->setChecked(true);
            TreeView->nodeChanged(first);
        }
    }
    settings.allowReview = AllowR->isChecked();
    settings.questionCount = QByteArray::number(Number->value());
    settings.time = *cp1251::encode(timeText());
    settings.idCounter = QByteArray::number(TreeView->idCounter);

    LineList store;
    try {
        // The store keeps a hash; a password typed in (or read from an older bank) is hashed now.
        settings.password = m_password.isEmpty() || password::isHash(m_password)
            ? m_password
            : password::hash(m_password);
        store = composeStore(m_lines.toLineList(), settings);
        // The files are compared with those loaded under the save's own folder lock; when
        // another program changed them, nothing is written until the teacher decides.
        for (;;) {
            try {
                const BankStamp written = Saveall(store, expected, dir);
                if (!elsewhere)
                    m_stamp = written;
                break;
            } catch (const BankChangedError &) {
                switch (askAboutChangedBank()) {
                case ChangedBank::WriteOver:
                    expected = stampBank(dir);
                    continue;
                case ChangedBank::Reload:
                    m_stamp.reset();
                    return loadFromDisk();
                case ChangedBank::Keep:
                    return false;
                }
            }
        }
    } catch (const Error &error) {
        const qint64 needed = TreeView->Items().saveToBytes().size() + encodeStore(store).size();
        // The files on disk are said as they are: whole and as before, or, when even putting
        // the old tree back failed, apart until the next opening puts it back.
        QString onDisk = QStringLiteral("Файлы банка на диске остались прежними");
        if (const auto *split = dynamic_cast<const BankSplitError *>(&error))
            onDisk = QStringLiteral("Новый файл разделов уже на месте, а прежний вернуть не "
                                    "удалось: он сохранён как %1, программа читает банк с ним и "
                                    "вернёт его на место при следующем открытии банка")
                         .arg(QDir::toNativeSeparators(split->keptAs()));
        platform().messageBox(QStringLiteral("Внимание"),
            QStringLiteral("Банк не сохранён: %1.\r\n%2, ваши изменения остаются в редакторе.")
                .arg(saveFailureReason(dir, error, needed), onDisk),
            Platform::Icon::Error);
        return false;
    }
    if (elsewhere) {
        // The program still works on its own data folder; the copy is the teacher's to move.
        takeSnapshot();
        platform().messageBox(QStringLiteral("Редактор"),
            QStringLiteral("Банк сохранён в папке %1.").arg(QDir::toNativeSeparators(dir)),
            Platform::Icon::Information);
        return true;
    }
    return loadFromDisk(true);
}

EditorBank TBase::Loadall() const
{
    // What a killed save left, before the files are read.
    QStringList setAside;
    finishInterruptedSave(dataDirectory(), &setAside);
    // Both files of one save, and the stamp of exactly what was read.
    const BankRead read = readBankFiles(dataDirectory());
    const QString store = storePath();
    const QString tree = treePath();
    const auto fail = [this](const QString &path, const QString &problem) {
        return BankLoadError(QStringLiteral("Банк не загружен.\r\nФайл %1: %2.\r\n\r\n"
                                            "Как исправить: восстановите оба файла банка (%3 и "
                                            "%4) из резервной копии или посмотрите, что в них, "
                                            "командой\r\nkorvanelith-bank export \"%5\"")
                                 .arg(path, problem, QString::fromLatin1(kStoreFileName),
                                     QString::fromLatin1(kTreeFileName), dataDirectory()),
            QStringLiteral("файл %1: %2").arg(path, problem));
    };
    const auto unopened = [](const BankFileRead &file, const QString &path) {
        return reasonInRussian(StreamError("Cannot open file " + path.toStdString()), file.path);
    };

    EditorBank bank;
    bank.tree = std::make_unique<SectionTree>();
    if (!read.tree.exists)
        throw fail(tree, QStringLiteral("файл не найден"));
    if (!read.tree.opened)
        throw fail(tree, unopened(read.tree, tree));
    try {
        bank.tree->loadFromBytes(read.tree.bytes);
    } catch (const Error &error) {
        throw fail(tree, reasonInRussian(error, tree));
    }
    if (bank.tree->depth() > SectionTreeView::kMaxDepth)
        throw fail(tree,
            QStringLiteral("разделы вложены глубже %1 уровней").arg(SectionTreeView::kMaxDepth));
    if (!read.store.exists)
        throw fail(store, QStringLiteral("файл не найден"));
    if (!read.store.opened)
        throw fail(store, unopened(read.store, store));
    LineList lines;
    try {
        QByteArray buffer = read.store.bytes;
        if (!Untransform(buffer))
            throw StoreDamagedError();
        lines = LineList::split(std::move(buffer));
        if (lines.contains("#Pass"))
            bank.password = takePassword(lines);
    } catch (const Error &error) {
        throw fail(store, reasonInRussian(error, store));
    }
    bank.control = lines.removeOne("#Control");
    bank.allowReview = lines.removeOne("#AllowQ");

    if (lines.count() < 3)
        throw fail(store, QStringLiteral("нет строк настроек в конце файла"));
    const auto number = [&](QByteArrayView line) {
        try {
            return toInteger(line);
        } catch (const ConvertError &error) {
            throw fail(store, reasonInRussian(error, store));
        }
    };
    bank.idCounter = number(lines.at(lines.count() - 1));
    bank.time = cp1251::decode(lines.at(lines.count() - 2));
    bank.questionCount = std::clamp(number(lines.at(lines.count() - 3)), 1, 100);
    lines.removeLast();
    lines.removeLast();
    lines.removeLast();
    bank.lines = BlockStore(lines);
    bank.stamp = read.stamp;
    bank.setAside = setAside;
    return bank;
}

void TBase::apply(EditorBank bank)
{
    TreeView->Assign(*bank.tree);
    m_lines = std::move(bank.lines);
    if (bank.password)
        m_password = *bank.password;
    Lon->setLit(bank.control);
    Contr->setVisible(bank.control);
    C1->setVisible(bank.control);
    C2->setVisible(bank.control);
    AllowR->setVisible(bank.control);
    Number->setVisible(bank.control);
    Block->setVisible(!bank.control);
    AllowR->setChecked(bank.allowReview);
    TreeView->idCounter = bank.idCounter;
    Time->setText(bank.time);
    Time->setModified(false);
    if (Time->hasAcceptableInput())
        m_timeAccepted = Time->displayText();
    Number->setValue(bank.questionCount);
    TreeViewCalcNodeAttributes(TreeView, TreeView->Selected(), 0);
}

bool TBase::loadFromDisk(bool justSaved)
{
    // The teacher goes on where they were: the same node selected, the same branches open.
    QByteArray selectedId;
    if (SectionNode *s = TreeView->Selected())
        selectedId = s->id();
    QSet<QByteArray> expanded;
    for (SectionNode *n = TreeView->Items().GetFirstNode(); n; n = n->GetNext()) {
        if (n->GetFirstChild() && TreeView->isExpanded(TreeView->indexOf(n)))
            expanded.insert(n->id());
    }
    BankStamp stamp;
    QStringList setAside;
    try {
        EditorBank loaded = Loadall();
        stamp = loaded.stamp;
        setAside = loaded.setAside;
        apply(std::move(loaded));
    } catch (const Error &error) {
        const auto *load = dynamic_cast<const BankLoadError *>(&error);
        if (justSaved && load)
            platform().messageBox(QStringLiteral("Внимание"),
                QStringLiteral("Банк сохранён, но прочитать его снова не удалось: %1.\r\n"
                               "Ваши изменения записаны в файлы банка и остаются в редакторе.")
                    .arg(load->reason()),
                Platform::Icon::Warning);
        else
            platform().messageBox(
                QStringLiteral("Внимание"), describe(error), Platform::Icon::Error);
        return false;
    }
    m_stamp = stamp;
    if (!setAside.isEmpty()) {
        QStringList names;
        for (const QString &path : setAside)
            names << QDir::toNativeSeparators(path);
        platform().messageBox(QStringLiteral("Внимание"),
            QStringLiteral("В папке банка остались файлы прерванного сохранения, но они сделаны "
                           "не для тех файлов банка, что лежат в ней сейчас (их, видимо, "
                           "заменили). Банк загружен таким, какой он в папке; оставшиеся файлы "
                           "не применены и сохранены под именами:\r\n%1")
                .arg(names.join(QStringLiteral("\r\n"))),
            Platform::Icon::Warning);
    }
    SectionNode *reselect = nullptr;
    for (SectionNode *n = TreeView->Items().GetFirstNode(); n; n = n->GetNext()) {
        if (expanded.contains(n->id()))
            TreeView->expand(TreeView->indexOf(n));
        if (!reselect && !selectedId.isEmpty() && n->id() == selectedId)
            reselect = n;
    }
    if (reselect)
        TreeView->setSelected(reselect);
    takeSnapshot();
    return true;
}

bool TBase::LoadClick()
{
    if (!commitPending() || !askToSave())
        return false;
    return loadFromDisk();
}

bool TBase::showLoaded()
{
    ensureBuilt();
    // A bank that does not load is not opened: an empty editor would save over it.
    if (!loadFromDisk())
        return false;
    show();
    return true;
}

TBase::Snapshot TBase::snapshot() const
{
    Snapshot s;
    s.tree = TreeView->Items().saveToBytes();
    s.lines = m_lines.lines();
    s.control = controlMode();
    s.allowReview = AllowR->isChecked();
    s.questionCount = Number->value();
    s.time = Time->displayText();
    s.idCounter = TreeView->idCounter;
    s.password = m_password;
    return s;
}

bool TBase::hasUnsavedChanges() const
{
    return !(snapshot() == m_saved);
}

bool TBase::askToSave()
{
    if (!hasUnsavedChanges())
        return true;
    switch (platform().ask(QStringLiteral("Редактор"), QStringLiteral("Сохранить изменения?"))) {
    case Platform::Answer::Yes:
        return SaveClick();
    case Platform::Answer::No:
        return true;
    case Platform::Answer::Cancel:
        break;
    }
    return false;
}

void TBase::ChangePassClick()
{
    if (!m_passwordDialog)
        return;
    TPassword &dialog = *m_passwordDialog;
    dialog.ensureBuilt();
    int result = QDialog::Accepted;
    dialog.Pass->clear();
    if (!m_password.isEmpty()) {
        dialog.PassLabel->setText(QStringLiteral("Введите старый пароль"));
        dialog.fitPrompt();
        result = platform().execModal(dialog);
    }
    if (result != QDialog::Accepted)
        return;
    if (!password::matches(m_password, dialog.Pass->text())) {
        platform().messageBox(QStringLiteral("Внимание"), QStringLiteral("Пароль введен неверно !"),
            Platform::Icon::Error);
        return;
    }
    dialog.Pass->clear();
    dialog.PassLabel->setText(QStringLiteral("Введите новый пароль"));
    dialog.fitPrompt();
    if (platform().execModal(dialog) != QDialog::Accepted)
        return;
    const QString entered = dialog.Pass->text();
    dialog.Pass->clear();
    dialog.PassLabel->setText(QStringLiteral("Повторите Ввод."));
    dialog.fitPrompt();
    if (platform().execModal(dialog) != QDialog::Accepted)
        return;
    if (dialog.Pass->text() != entered) {
        platform().messageBox(QStringLiteral("Внимание"), QStringLiteral("Пароли не совпадают"),
            Platform::Icon::Error);
        return;
    }
    m_password = password::bytesOf(dialog.Pass->text());
    dialog.Pass->clear();
}

void TBase::VrShadowButton1Click()
{
    platform().showHelp(QStringLiteral("WorkEdit"));
}

// --- window events ------------------------------------------------------------------------

bool TBase::FormClose()
{
    if (!commitPending() || !askToSave())
        return false;
    if (m_closeMain)
        m_closeMain();
    return true;
}

void TBase::closeEvent(QCloseEvent *event)
{
    if (platform().terminating()) {
        event->accept();
        return;
    }
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

bool TBase::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == NameItem && type == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->text().isEmpty() && key->text().at(0).isPrint()
            && !NameItemKeyPress(key->text().at(0)))
            return true;
    } else if (watched == Time) {
        if (type == QEvent::FocusIn) {
            // Back from the refusal's message the box still holds the refused text: Esc
            // must bring back the last value accepted, not that one.
            if (Time->hasAcceptableInput())
                m_timeAccepted = Time->displayText();
            Time->setModified(false);
        } else if (type == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            TimeEscape();
            return true;
        }
    } else if (watched == TreeView->viewport() && type == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        TreeViewMouseDown(TreeView, mouse->button(), mouse->position().toPoint());
    } else if (watched == TreeView->viewport() && type == QEvent::MouseMove
        && static_cast<QMouseEvent *>(event)->buttons() != Qt::NoButton) {
        // The view would move its current node along with a held button; the selection is
        // the node pressed, wherever the button is let go.
        return true;
    } else if ((watched == QuestDat->viewport()
                   || watched == QuestDat->horizontalHeader()->viewport())
        && type == QEvent::MouseButtonRelease) {
        QTimer::singleShot(0, this, &TBase::QuestDatMouseUp);
    } else if ((watched == QuestDat || inGrid(qobject_cast<QWidget *>(watched)))
        && type == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QuestDatKeyPress(QChar(13));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv
