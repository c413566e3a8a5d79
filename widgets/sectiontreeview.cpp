/*
 * Implements the section tree widget over its own SectionTree, with a private item model, a
 * selection model and a delegate. Every move of Qt's current index passes through
 * SectionSelectionGate, which emits changing(), asks the change guard, updates m_selected and
 * emits changed(). Setting m_silent lets a move reach Qt with no events; Delete, Clear, Assign,
 * LoadFromFile and focus handling use it while they reshape the tree or clear the selection.
 * SectionNodeDelegate sizes and paints each row from layoutNode(), the same geometry that
 * clickBoxAt() and tool tips hit-test, and drawBranches() draws the dotted lines and expand
 * buttons by hand.
 */
#include "widgets/sectiontreeview.h"

#include "store/cp1251.h"
#include "store/errors.h"
#include "widgets/sectiontreemodel.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QSvgRenderer>
#include <QToolTip>

// Resources of a static library must be pulled in by name, outside any namespace.
static void initWidgetResources()
{
    Q_INIT_RESOURCE(widgets);
}

namespace kv {

TickState nextTickState(TickState state)
{
    // Steps the three-state cycle, so three clicks bring a box back to where it started.
    switch (state) {
    case TickState::Unticked:
        return TickState::Ticked;
    case TickState::Ticked:
        return TickState::TickedGrey;
    case TickState::TickedGrey:
        return TickState::Unticked;
    }
    // Only reached for a value outside the three enumerators.
    return TickState::Unticked;
}

TickState tickStateOf(const SectionNode &node)
{
    if (!node.checked())
        return TickState::Unticked;
    return node.grayed() ? TickState::TickedGrey : TickState::Ticked;
}

void applyTickState(SectionNode &node, TickState state)
{
    // The inverse of tickStateOf: TickedGrey sets both checked and grayed, Ticked sets checked and
    // clears grayed, and Unticked clears both.
    node.setChecked(state != TickState::Unticked);
    node.setGrayed(state == TickState::TickedGrey);
}

void clickNodeBox(SectionNode &node)
{
    switch (node.checkboxType()) {
    case SectionNode::CheckBox:
        applyTickState(node, nextTickState(tickStateOf(node)));
        break;
    case SectionNode::RadioButton:
        // Grey is cleared first, so a radio button never keeps a grey flag left over from earlier.
        node.setGrayed(false);
        node.setChecked(true);
        break;
    default:
        break;
    }
}

namespace {
// Side of the square box in pixels.
constexpr int boxSide = 13;
// Horizontal room the box takes: its 13 pixels plus a 1-pixel left offset and spacing before the
// picture.
constexpr int boxRoom = 16;
// Space between the label's highlight and its text, on each side.
constexpr int labelPadding = 2;
} // namespace

NodeLayout layoutNode(const SectionNode &node, const QRect &cell, const QFontMetrics &metrics,
    const QSize &pictureSize)
{
    NodeLayout layout;
    // Example: a cell at x 0 and 20 high gives centerY 10 and a box at (1, 4, 13×13), so x becomes
    // 16. An 18×18 picture then sits at (16, 1) and x becomes 35, where the label starts.
    const int centerY = cell.top() + cell.height() / 2;
    int x = cell.left();
    if (node.checkboxType() != SectionNode::NoCheckbox) {
        layout.box = QRect(x + 1, centerY - boxSide / 2, boxSide, boxSide);
        x += boxRoom;
    }
    // -2 is "no picture and no room"; any other index keeps the room even when the list
    // has no picture for it.
    if (node.imageIndex() != -2) {
        layout.picture = QRect(QPoint(x, centerY - pictureSize.height() / 2), pictureSize);
        x += pictureSize.width() + 1;
    }
    // Measured from the same decoded text that paint draws, so the highlight fits the drawn name.
    const int textWidth = metrics.horizontalAdvance(cp1251::decode(node.text()));
    // The label is 2 pixels taller than the font and centred on the row like the box and picture.
    const int labelHeight = metrics.height() + 2;
    layout.label = QRect(x, centerY - labelHeight / 2, textWidth + 2 * labelPadding, labelHeight);
    return layout;
}

// Before and after every move of the current node, whoever moves it.
class SectionSelectionGate : public QItemSelectionModel
{
public:
    // Parented to the view, which outlives it and owns the state it reads.
    SectionSelectionGate(SectionTreeModel *model, SectionTreeView *view)
        : QItemSelectionModel(model, view)
        , m_view(view)
    {
    }

    void setCurrentIndex(const QModelIndex &index, SelectionFlags command) override
    {
        // Silent moves update only Qt's current index; m_selected and the signals stay untouched.
        if (m_view->m_silent) {
            QItemSelectionModel::setCurrentIndex(index, command);
            return;
        }
        SectionNode *from = m_view->m_selected;
        SectionNode *to = m_view->nodeAt(index);
        if (from != to) {
            // changing() is emitted even when the guard then refuses the move.
            emit m_view->changing(from, to);
            // On refusal the base call never runs, so Qt's current index and m_selected both stay
            // on `from`.
            if (m_view->m_changeGuard && !m_view->m_changeGuard(from, to))
                return;
        }
        // The view draws its own highlight; nothing is ever "selected" for the style.
        QItemSelectionModel::setCurrentIndex(index, NoUpdate);
        // Re-picking the current node, for example by clicking it again, emits nothing.
        if (from == to)
            return;
        // Set before changed() so slots already see the new node through Selected().
        m_view->m_selected = to;
        m_view->viewport()->update();
        emit m_view->changed(to);
    }

    // Clearing takes the same path as any move, so it also emits changing() and changed() and can
    // be refused by the guard.
    void clearCurrentIndex() override
    {
        if (m_view->m_silent) {
            QItemSelectionModel::clearCurrentIndex();
            return;
        }
        setCurrentIndex(QModelIndex(), NoUpdate);
    }

private:
    SectionTreeView *m_view;
};

class SectionNodeDelegate : public QStyledItemDelegate
{
public:
    explicit SectionNodeDelegate(SectionTreeView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    // Row height is the larger of font height + 3 and picture height + 2: a 16-pixel font with
    // 18-pixel pictures gives 20. Every row gets it, which is why uniform row heights hold.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const SectionNode *node = m_view->nodeAt(index);
        const QFontMetrics fm(option.font);
        const int h = qMax(fm.height() + 3, m_view->pictureSize().height() + 2);
        if (!node)
            return QSize(0, h);
        // Laid out at x 0, so the label's right edge is the row's width. A label starting at 35
        // with 50-pixel text ends at 88, giving a hint of 90.
        const NodeLayout l = layoutNode(*node, QRect(0, 0, 0, h), fm, m_view->pictureSize());
        return QSize(l.label.right() + 2, h);
    }

    void paint(
        QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const SectionNode *node = m_view->nodeAt(index);
        if (!node)
            return;
        const QFontMetrics fm(option.font);
        const NodeLayout l = layoutNode(*node, option.rect, fm, m_view->pictureSize());
        p->save();
        if (node->checkboxType() == SectionNode::CheckBox)
            drawCheckBox(p, l.box, tickStateOf(*node));
        else if (node->checkboxType() == SectionNode::RadioButton)
            drawRadio(p, l.box, node->checked());
        // The picture's room is kept when the list has no picture for the index; picture() then
        // returns a null pixmap, and nothing is drawn there.
        if (!l.picture.isNull()) {
            const QPixmap pix = m_view->picture(node->imageIndex());
            if (!pix.isNull())
                p->drawPixmap(l.picture, pix);
        }
        const QPalette &pal = m_view->palette();
        // Only the label is highlighted, in the view's palette, with a dark grey that stays
        // visible when the tree loses focus.
        if (node == m_view->Selected()) {
            p->fillRect(
                l.label, m_view->hasFocus() ? pal.color(QPalette::Highlight) : QColor(64, 64, 64));
            p->setPen(pal.color(QPalette::HighlightedText));
        } else {
            p->setPen(pal.color(QPalette::Text));
        }
        p->setFont(option.font);
        // Centres the font box inside the label: with the label 2 pixels taller than the font, the
        // baseline sits 1 pixel plus the ascent below the label's top.
        const int baseline = l.label.top() + (l.label.height() - fm.height()) / 2 + fm.ascent();
        p->drawText(QPoint(l.label.left() + labelPadding, baseline), cp1251::decode(node->text()));
        p->restore();
    }

private:
    // Grey top and left outer lines, dark inner lines and white bottom and right lines make the
    // sunken look.
    static void drawCheckBox(QPainter *p, const QRect &r, TickState state)
    {
        // Classic sunken box; grey face and tick for the third state.
        p->fillRect(r, state == TickState::TickedGrey ? QColor(192, 192, 192) : Qt::white);
        p->setPen(QColor(128, 128, 128));
        p->drawLine(r.topLeft(), r.topRight());
        p->drawLine(r.topLeft(), r.bottomLeft());
        p->setPen(QColor(64, 64, 64));
        p->drawLine(r.topLeft() + QPoint(1, 1), r.topRight() + QPoint(-1, 1));
        p->drawLine(r.topLeft() + QPoint(1, 1), r.bottomLeft() + QPoint(1, -1));
        p->setPen(Qt::white);
        p->drawLine(r.bottomLeft(), r.bottomRight());
        p->drawLine(r.topRight(), r.bottomRight());
        if (state == TickState::Unticked)
            return;
        p->setPen(QPen(state == TickState::TickedGrey ? QColor(128, 128, 128) : Qt::black, 1));
        // The tick is three stacked strokes, each a short stroke down-right then a longer one
        // up-right. For a box at (1, 4) the first runs (4, 9) → (6, 11) → (10, 7).
        const int x = r.left() + 3, y = r.top() + 5;
        for (int i = 0; i < 3; ++i) {
            p->drawLine(x, y + i, x + 2, y + 2 + i);
            p->drawLine(x + 2, y + 2 + i, x + 6, y - 2 + i);
        }
    }

    // Antialiased only for the circle; it is turned off again so the picture and label drawn after
    // it in paint stay sharp.
    static void drawRadio(QPainter *p, const QRect &r, bool on)
    {
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(QColor(128, 128, 128), 1));
        p->setBrush(Qt::white);
        // A half-pixel inset puts the 1-pixel pen on pixel centres, inside the box.
        const QRectF circle = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
        p->drawEllipse(circle);
        if (on) {
            p->setPen(Qt::NoPen);
            p->setBrush(Qt::black);
            p->drawEllipse(circle.center(), 2.5, 2.5);
        }
        p->setRenderHint(QPainter::Antialiasing, false);
    }

    SectionTreeView *m_view;
};

// m_items is declared before m_model, so the tree exists before the model is given its address.
SectionTreeView::SectionTreeView(QWidget *parent)
    : QTreeView(parent)
    , m_model(new SectionTreeModel(&m_items, this))
{
    initWidgetResources();
    setModel(m_model);
    // Installed after setModel because a selection model must work on the view's current model.
    // From here on, every current-index change goes through the gate.
    setSelectionModel(new SectionSelectionGate(m_model, this));
    setItemDelegate(new SectionNodeDelegate(this));
    // Qt selects nothing; the delegate draws the only highlight, from m_selected.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->hide();
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setFrameShape(QFrame::NoFrame);
    // Each tree level is one 35-pixel column, which drawBranches() relies on.
    setIndentation(35);
    setRootIsDecorated(true);
    setExpandsOnDoubleClick(true);
    setUniformRowHeights(true);
    setAnimated(false);
    setFocusPolicy(Qt::ClickFocus); // the Tab key passes the tree by
    setMouseTracking(true);

    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::Highlight, QColor(0, 0, 128));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(pal);

    // Default pictures: index 0 and index 1 are rendered from SVG onto transparent pixmaps at the
    // default 18×18. They are stored directly, not through setImages, so the size stays as it was.
    QVector<QPixmap> images;
    for (const char *name : { ":/kv/tree/development.svg", ":/kv/tree/inuse.svg" }) {
        QPixmap pix(m_pictureSize);
        pix.fill(Qt::transparent);
        QPainter painter(&pix);
        QSvgRenderer(QString::fromLatin1(name)).render(&painter);
        images << pix;
    }
    m_images = images;
}

SectionTreeView::~SectionTreeView()
{
    // The model's views must let go of it before the tree it reads goes.
    setModel(nullptr);
}

void SectionTreeView::setSelected(SectionNode *node)
{
    // Selecting the node already selected emits nothing.
    if (node == m_selected)
        return;
    // Nodes of other trees are ignored.
    if (node && node->tree() != &m_items)
        return;
    if (node) {
        // Opens the parents first so the row is shown when scrollTo() runs.
        expandAncestors(node);
        selectionModel()->setCurrentIndex(indexOf(node), QItemSelectionModel::NoUpdate);
        scrollTo(indexOf(node));
    } else {
        selectionModel()->clearCurrentIndex();
    }
}

void SectionTreeView::expandAncestors(const SectionNode *node)
{
    // Expands each ancestor up to the root; the node itself stays as it was.
    for (const SectionNode *p = node->Parent(); p; p = p->Parent())
        expand(indexOf(p));
}

SectionNode *SectionTreeView::AddChild(SectionNode *parent, const QByteArray &text)
{
    return m_model->addChild(parent, text);
}

void SectionTreeView::Delete(SectionNode *node)
{
    if (!node || node->tree() != &m_items)
        return;
    // True when the selected node is `node` itself or any node below it.
    bool selectionInside = false;
    for (const SectionNode *s = m_selected; s; s = s->Parent()) {
        if (s == node) {
            selectionInside = true;
            break;
        }
    }
    // The successor is picked before removal, while the siblings are still linked.
    SectionNode *next = nullptr;
    if (selectionInside) {
        next = node->GetNextSibling();
        if (!next)
            next = node->GetPrevSibling();
        if (!next)
            next = node->Parent();
        // No view or m_selected may point at nodes about to be freed, and the deleted node gets no
        // changing() or changed().
        dropSelectionSilently();
    }
    {
        // Silent so the model's own index adjustments during removal cause no events.
        const QScopedValueRollback<bool> quiet(m_silent, true);
        m_model->remove(node);
    }
    if (!selectionInside)
        return;
    if (next) {
        // m_selected is null here, so this emits changing(nullptr, next) and changed(next), and
        // the guard may refuse it.
        setSelected(next);
    } else {
        // Only a top-level node with no siblings gets here; the selection is gone and observers
        // hear changed(nullptr).
        emit changed(nullptr);
    }
}

void SectionTreeView::MoveTo(SectionNode *node, SectionNode *destination)
{
    // Refused when the destination's level plus the moved subtree's depth passes the limit. A null
    // node or destination skips the check and goes straight to the model.
    if (node && destination && destination->level() + m_items.subtreeDepth(node) > kMaxDepth)
        return;
    m_model->moveTo(node, destination);
}

void SectionTreeView::dropSelectionSilently()
{
    // m_selected is cleared before the index, under m_silent, so neither the gate nor the guard
    // runs; update() repaints the highlight away.
    const QScopedValueRollback<bool> quiet(m_silent, true);
    m_selected = nullptr;
    selectionModel()->clearCurrentIndex();
    viewport()->update();
}

void SectionTreeView::Clear()
{
    dropSelectionSilently();
    const QScopedValueRollback<bool> quiet(m_silent, true);
    // The tree is cleared inside the reset, between its two halves.
    m_model->reset([this] { m_items.Clear(); });
}

namespace {
// Builds the StreamError text from the file path, when one is given, and the depth limit.
[[noreturn]] void refuseDeepTree(const QString &path)
{
    const QString where = path.isEmpty() ? QString() : QStringLiteral(" в файле ") + path;
    throw StreamError(QStringLiteral("Дерево разделов%1 вложено глубже %2 уровней")
                          .arg(where)
                          .arg(SectionTreeView::kMaxDepth)
                          .toStdString());
}
} // namespace

void SectionTreeView::Assign(const SectionTree &other)
{
    // Checked before any change, so a refusal leaves both the nodes and the selection as they
    // were.
    if (other.depth() > kMaxDepth)
        refuseDeepTree({});
    dropSelectionSilently();
    const QScopedValueRollback<bool> quiet(m_silent, true);
    m_model->reset([this, &other] { m_items.Assign(other); });
}

void SectionTreeView::LoadFromFile(const QString &path)
{
    dropSelectionSilently();
    const QScopedValueRollback<bool> quiet(m_silent, true);
    // The selection is dropped before reading, so it is gone even when the load fails.
    m_model->reset([this, &path] {
        try {
            m_items.LoadFromFile(path);
        } catch (const StreamError &) {
            // The nodes read before the damage stay, unless too deep to show.
            if (m_items.depth() > kMaxDepth)
                m_items.Clear();
            // Rethrown so the caller sees the read error; it leaves the reset through the lambda.
            throw;
        }
        // A file that reads cleanly but is too deep leaves an empty tree and a StreamError naming
        // the path.
        if (m_items.depth() > kMaxDepth) {
            m_items.Clear();
            refuseDeepTree(path);
        }
    });
}

void SectionTreeView::nodeChanged(SectionNode *node)
{
    m_model->nodeChanged(node);
    // Changed names, boxes or pictures alter row widths, so the layout is redone as well as
    // repainted.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void SectionTreeView::refresh()
{
    nodeChanged(nullptr);
}

void SectionTreeView::setImages(const QVector<QPixmap> &images)
{
    m_images = images;
    // The picture size comes from the first image. An empty list keeps the old size, so rows still
    // reserve room, and every picture is drawn into a rectangle of that size.
    if (!images.isEmpty())
        m_pictureSize = images.front().size();
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void SectionTreeView::setLineColor(const QColor &color)
{
    m_lineColor = color;
    viewport()->update();
}

QModelIndex SectionTreeView::indexOf(const SectionNode *node) const
{
    return m_model->indexOf(node);
}

SectionNode *SectionTreeView::nodeAt(const QModelIndex &index) const
{
    return m_model->nodeAt(index);
}

QPixmap SectionTreeView::picture(int imageIndex) const
{
    // Indexes outside the list, including -1 and -2, give a null pixmap, which paint skips.
    if (imageIndex < 0 || imageIndex >= m_images.size())
        return {};
    return m_images[imageIndex];
}

NodeLayout SectionTreeView::nodeLayout(const SectionNode *node) const
{
    if (!node)
        return {};
    // Pending layout is run first so visualRect() matches what is drawn now; the call is not
    // const, hence the cast.
    const_cast<SectionTreeView *>(this)->executeDelayedItemsLayout();
    const QRect cell = visualRect(indexOf(node));
    // A row with no rect, such as one under a collapsed parent, yields an empty layout.
    if (cell.isNull())
        return {};
    return layoutNode(*node, cell, QFontMetrics(font()), m_pictureSize);
}

void SectionTreeView::drawBranches(
    QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    const SectionNode *node = nodeAt(index);
    if (!node)
        return;
    const int indent = indentation();
    const int top = rect.top();
    const int bottom = rect.bottom();
    const int centerY = rect.top() + rect.height() / 2;
    // The columns run right to left: the node's own, then one per ancestor.
    const int ownLeft = rect.right() + 1 - indent;
    const int cx = ownLeft + indent / 2;

    painter->save();
    painter->setPen(m_lineColor);
    // Dotted like the classic control, the dots lined up across rows.
    auto vline = [&](int x, int y0, int y1) {
        for (int y = y0; y <= y1; ++y) {
            // Only pixels whose x + y is even are drawn, so the dots form one checkerboard across
            // rows and columns and join without doubled dots.
            if (((x + y) & 1) == 0)
                painter->drawPoint(x, y);
        }
    };
    auto hline = [&](int x0, int x1, int y) {
        for (int x = x0; x <= x1; ++x) {
            if (((x + y) & 1) == 0)
                painter->drawPoint(x, y);
        }
    };

    const bool firstOfAll = !node->Parent() && !node->GetPrevSibling();
    // Only the very first top-level row has no line coming down from above.
    if (!firstOfAll)
        vline(cx, top, centerY);
    // The line continues below the node only when another sibling follows.
    if (node->GetNextSibling())
        vline(cx, centerY, bottom);
    // Runs from the centre to one pixel short of the cell.
    hline(cx, ownLeft + indent - 2, centerY);
    int column = 1;
    for (const SectionNode *a = node->Parent(); a; a = a->Parent(), ++column) {
        // An ancestor with a later sibling still has lines below, so its column gets a full-height
        // line through this row.
        if (a->GetNextSibling())
            vline(ownLeft - column * indent + indent / 2, top, bottom);
    }

    if (node->hasChildren()) {
        // The expand button, raised.
        const QRect b(cx - 4, centerY - 4, 9, 9);
        painter->fillRect(b, QColor(192, 192, 192));
        painter->setPen(Qt::white);
        painter->drawLine(b.topLeft(), b.topRight());
        painter->drawLine(b.topLeft(), b.bottomLeft());
        painter->setPen(QColor(64, 64, 64));
        painter->drawLine(b.bottomLeft(), b.bottomRight());
        painter->drawLine(b.topRight(), b.bottomRight());
        painter->setPen(Qt::black);
        painter->drawLine(cx - 2, centerY, cx + 2, centerY);
        if (!isExpanded(index))
            painter->drawLine(cx, centerY - 2, cx, centerY + 2);
    }
    painter->restore();
}

bool SectionTreeView::clickBoxAt(const QPoint &pos)
{
    SectionNode *node = nodeAt(indexAt(pos));
    if (!node || node->checkboxType() == SectionNode::NoCheckbox)
        return false;
    // The hit area is one pixel wider on each side than the box: a box at x 1–13 takes clicks at x
    // 0–14.
    if (!nodeLayout(node).box.adjusted(-1, -1, 1, 1).contains(pos))
        return false;
    clickNodeBox(*node);
    viewport()->update(); // a radio button changes its siblings too
    emit nodeChecked(node);
    return true;
}

void SectionTreeView::mousePressEvent(QMouseEvent *event)
{
    // A click on the box ticks it and leaves the selection where it is.
    if (event->button() == Qt::LeftButton && clickBoxAt(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void SectionTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A widget gets press, release, double click, release: the double click stands for the
    // second press, one more step of the box. It does not expand the node.
    if (event->button() == Qt::LeftButton && clickBoxAt(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void SectionTreeView::keyPressEvent(QKeyEvent *event)
{
    // Space steps the selected node's box like a click, leaving the selection and the tree's own
    // key handling untouched.
    if (event->key() == Qt::Key_Space && m_selected
        && m_selected->checkboxType() != SectionNode::NoCheckbox) {
        clickNodeBox(*m_selected);
        viewport()->update();
        emit nodeChecked(m_selected);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void SectionTreeView::focusInEvent(QFocusEvent *event)
{
    // Gaining the focus selects nothing by itself.
    if (!m_selected) {
        // QTreeView may set a current index when it gains focus; under m_silent that move reaches
        // neither m_selected nor the signals.
        const QScopedValueRollback<bool> quiet(m_silent, true);
        QTreeView::focusInEvent(event);
        // Still under m_silent, so the index Qt set is cleared without events and no row looks
        // current.
        if (!m_selected)
            selectionModel()->clearCurrentIndex();
        return;
    }
    QTreeView::focusInEvent(event);
}

bool SectionTreeView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const SectionNode *node = nodeAt(indexAt(help->pos()));
        // A null node gives an empty layout, and the check below then hides any tip.
        const NodeLayout l = nodeLayout(node);
        // Only a name the tree's width cuts off gets a tool tip.
        if (node && l.label.contains(help->pos()) && l.label.right() >= viewport()->width())
            QToolTip::showText(
                help->globalPos(), cp1251::decode(node->text()), viewport(), l.label);
        else
            QToolTip::hideText();
        // Every tool-tip event is consumed here, so the base view never shows its own.
        return true;
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        viewport()->update();
    return QTreeView::viewportEvent(event);
}

} // namespace kv
