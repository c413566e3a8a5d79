/*
 * A drop-down list box whose list is a tree. The box paints itself as a sunken field with a raised
 * arrow button. A left press, F4 or Alt+Down shows a popup frame holding a tree view over a flat
 * list model of the items, and an indenting delegate gives each row its level's indent and a
 * branch mark. The box filters the popup's and the view's events: keys in the view pick, close or
 * pass on, and the popup's hide repaints the box. Picks go through pickIndex and pick, which
 * accept only childless nodes of the box's own tree and emit picked. Each change of the items
 * resets the model and drops the pick.
 */
#include "widgets/treecombo.h"

#include "store/cp1251.h"
#include "widgets/sectionlistmodel.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace kv {

namespace {

// The classic two-pixel 3-D edge.
void drawEdge(QPainter &p, const QRect &r, bool sunken)
{
    // Each ring has a top-left and a bottom-right colour: sunken darkens the top-left and lightens
    // the bottom-right, and raised does the opposite.
    const QColor outerLight = sunken ? QColor(255, 255, 255) : QColor(0, 0, 0);
    const QColor outerDark = sunken ? QColor(128, 128, 128) : QColor(223, 223, 223);
    const QColor innerLight = sunken ? QColor(192, 192, 192) : QColor(128, 128, 128);
    const QColor innerDark = sunken ? QColor(64, 64, 64) : QColor(255, 255, 255);
    auto frame = [&p](const QRect &f, const QColor &topLeft, const QColor &bottomRight) {
        p.setPen(topLeft);
        p.drawLine(f.topLeft(), f.topRight());
        p.drawLine(f.topLeft(), f.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(f.bottomLeft(), f.bottomRight());
        p.drawLine(f.topRight(), f.bottomRight());
    };
    // Bottom-right is drawn last so that the corners go to it, as on the classic look.
    frame(r, outerDark, outerLight);
    // The inner ring sits one pixel in on each side, so the edge is two pixels thick; paintEvent's
    // inner field starts just inside it.
    frame(r.adjusted(1, 1, -1, -1), innerDark, innerLight);
}

// The list holds the tree's nodes as flat rows; each is indented by its level, with a
// tree's open-branch mark before the nodes that have children.
class IndentedNodeDelegate : public QStyledItemDelegate
{
public:
    // The indent step comes from the style's tree indentation, and the view's own indentation is
    // set to zero, so all indenting is done here.
    IndentedNodeDelegate(const SectionListModel *model, QWidget *view)
        : QStyledItemDelegate(view)
        , m_model(model)
        , m_view(view)
        , m_indent(view->style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, view))
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The hint widens by the indent, so an indented row asks for room for its whole text.
        return QStyledItemDelegate::sizeHint(option, index) + QSize(offset(index), 0);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        // With an indent of 20, a level-0 row's text starts 20 pixels in, and its branch mark
        // fills those first 20 pixels; a level-2 row starts 60 pixels in.
        const int x = option.rect.left() + offset(index);
        // The picked row is lit across its whole width, the indent included, as in a tree.
        if (option.state & QStyle::State_Selected) {
            QStyleOptionViewItem row = option;
            initStyleOption(&row, index);
            row.text.clear();
            // The text is cleared so this call draws only the highlight; the text is drawn by the
            // base paint below.
            m_view->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &row, painter, m_view);
        }
        const SectionNode *node = m_model->nodeAt(index);
        // The mark is always drawn open because the list always shows every branch expanded; a
        // childless node gets no mark but keeps its room.
        if (node && node->hasChildren()) {
            QStyleOption branch;
            branch.initFrom(m_view);
            branch.rect = QRect(x - m_indent, option.rect.top(), m_indent, option.rect.height());
            branch.state = QStyle::State_Item | QStyle::State_Children | QStyle::State_Open;
            m_view->style()->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, painter, m_view);
        }
        QStyleOptionViewItem shifted = option;
        shifted.rect.setLeft(x);
        QStyledItemDelegate::paint(painter, shifted, index);
    }

private:
    // Room for the levels above and for the node's own branch mark.
    int offset(const QModelIndex &index) const { return (m_model->levelAt(index) + 1) * m_indent; }

    // None of these is owned by the delegate; the delegate itself is a child of the view.
    const SectionListModel *m_model;
    QWidget *m_view;
    int m_indent;
};

} // namespace

// m_items is declared before m_model, so the items exist when the model is given their address.
// The popup is a top-level Qt::Popup window parented to the box.
TreeCombo::TreeCombo(QWidget *parent)
    : QWidget(parent)
    , m_model(new SectionListModel(&m_items, this))
    , m_popup(new QFrame(this, Qt::Popup))
    , m_view(new QTreeView(m_popup))
    , m_placeholder(QStringLiteral("Выберите тест"))
{
    // StrongFocus lets Tab and clicks give the box the focus that keyPressEvent and the focus
    // highlight need.
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_popup->setFrameShape(QFrame::Box);
    m_popup->setLineWidth(1);
    // A press on the box that closes the list must not open it again.
    m_popup->setAttribute(Qt::WA_NoMouseReplay);
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_view);

    m_view->setModel(m_model);
    m_view->setItemDelegate(new IndentedNodeDelegate(m_model, m_view));
    // The model is flat, so root decoration, indentation and expanding are switched off; only the
    // delegate indents.
    m_view->setRootIsDecorated(false);
    m_view->setIndentation(0);
    m_view->header()->hide();
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setUniformRowHeights(true);
    m_view->setItemsExpandable(false);
    m_view->setExpandsOnDoubleClick(false);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The popup is exactly as wide as the box, so rows wider than it are never scrolled to.
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setSortingEnabled(false);
    // The view is filtered for its keys, and the popup for its hide.
    m_view->installEventFilter(this);
    m_popup->installEventFilter(this);
    // A click on a node with children is ignored by pickIndex, and the list stays open.
    connect(m_view, &QTreeView::clicked, this, &TreeCombo::pickIndex);
}

TreeCombo::~TreeCombo()
{
    // The list and its model read the items, which go before the children would.
    delete m_popup;
    // Deleting a QObject removes it from this widget's children, so the base destructor does not
    // delete it a second time.
    delete m_model;
}

void TreeCombo::Assign(const SectionTree &other)
{
    // The list is closed before the items change under it.
    hidePopup();
    m_model->reset([&] { m_items.Assign(other); });
    // The old pick pointed into the replaced items, so it is dropped; no picked signal goes out.
    m_picked = nullptr;
    update();
}

void TreeCombo::itemsChanged()
{
    hidePopup();
    // Edits may have removed the picked node, so the pick is dropped here too.
    m_model->reset();
    m_picked = nullptr;
    update();
}

bool TreeCombo::contains(const SectionNode *node) const
{
    // Membership is judged by the node's tree being this box's own items, so a node from another
    // tree is refused even if its content is equal.
    return node && node->tree() == &m_items;
}

bool TreeCombo::pick(SectionNode *node)
{
    // A null node fails contains().
    if (!contains(node) || node->hasChildren())
        return false;
    m_picked = node;
    update();
    // The signal goes out even when the same node is picked again.
    emit picked(node);
    return true;
}

bool TreeCombo::isLeafIndex(const QModelIndex &index) const
{
    const SectionNode *node = m_model->nodeAt(index);
    return node && !node->hasChildren();
}

void TreeCombo::pickIndex(const QModelIndex &index)
{
    if (!isLeafIndex(index))
        return; // a node with children cannot be picked: the list stays open
    // The list is closed before the picked signal goes out.
    hidePopup();
    pick(m_model->nodeAt(index));
}

void TreeCombo::setPlaceholderText(const QString &text)
{
    m_placeholder = text;
    update();
}

QString TreeCombo::displayText() const
{
    // Node text is stored in CP1251 bytes and is decoded for display.
    return m_picked ? cp1251::decode(m_picked->text()) : m_placeholder;
}

void TreeCombo::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void TreeCombo::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void TreeCombo::setVisibleRows(int rows)
{
    // The list always shows at least one row.
    m_visibleRows = qMax(1, rows);
}

QRect TreeCombo::arrowButtonRect() const
{
    // The button is a square two pixels inside the edge at the right end. For a box 121 by 21 it
    // is 17 pixels square at x 102, and its right edge meets the inner field's right edge at 118.
    const int side = qMax(0, height() - 4);
    return QRect(width() - 2 - side, 2, side, side);
}

QSize TreeCombo::sizeHint() const
{
    const QFontMetrics fm(font());
    // The width is fixed; the height is the font's height plus 8 for the two-pixel edges and
    // padding.
    return QSize(121, fm.height() + 8);
}

void TreeCombo::showPopup()
{
    // A second call while the list is open does nothing.
    if (isPopupVisible())
        return;
    // The view takes the box's font and colours at each opening, so changes made while the list is
    // closed show the next time it opens.
    m_view->setFont(font());
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::Base, m_color);
    pal.setColor(QPalette::Text, m_textColor);
    m_view->setPalette(pal);

    // The whole tree is in the list, every branch open.
    const int rows = qMin(m_model->rowCount(), m_visibleRows);
    // The first row sets the height of every row, since rows are uniform; the fallback covers the
    // case where no row can be measured.
    int rowHeight = m_view->sizeHintForRow(0);
    if (rowHeight <= 0)
        rowHeight = QFontMetrics(font()).height() + 2;
    // Four pixels are added for the popup's one-pixel frame and one-pixel layout margin on each
    // side. Eight rows of 18 pixels give 148; an empty list is still one row high.
    const int h = qMax(1, rows) * rowHeight + 2 * 2;

    QPoint below = mapToGlobal(QPoint(0, height()));
    if (const QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        // The list flips above the box only when it overflows the screen below and fits above;
        // otherwise it stays below even if it overflows.
        if (below.y() + h > avail.bottom() && mapToGlobal(QPoint(0, 0)).y() - h >= avail.top())
            below = mapToGlobal(QPoint(0, -h));
    }
    m_popup->setGeometry(QRect(below, QSize(width(), h)));

    const QModelIndex current = m_model->indexOf(m_picked);
    // The current row is the picked node, or else the first row, which is not scrolled to.
    m_view->setCurrentIndex(current.isValid() ? current : m_model->index(0, 0));
    if (current.isValid())
        m_view->scrollTo(current);
    m_popup->show();
    // The view takes the focus, so its keys go through eventFilter.
    m_view->setFocus();
    // The box is repainted so that the arrow button shows as sunk.
    update();
}

void TreeCombo::hidePopup()
{
    if (m_popup->isVisible())
        m_popup->hide();
}

bool TreeCombo::isPopupVisible() const
{
    return m_popup->isVisible();
}

void TreeCombo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The whole rectangle is filled first, as WA_OpaquePaintEvent requires.
    p.fillRect(rect(), palette().color(QPalette::Window));
    drawEdge(p, rect(), true);
    const QRect inner = rect().adjusted(2, 2, -2, -2);
    p.fillRect(inner, isEnabled() ? m_color : QColor(192, 192, 192));

    // The arrow button: raised, sunk while the list is down.
    const QRect button = arrowButtonRect();
    const bool down = isPopupVisible();
    p.fillRect(button, QColor(192, 192, 192));
    drawEdge(p, button, down);
    // The arrow moves one pixel down and right while the button is sunk.
    const QPoint c = button.center() + (down ? QPoint(1, 1) : QPoint(0, 0));
    const QPolygon arrow(
        { QPoint(c.x() - 3, c.y() - 1), QPoint(c.x() + 3, c.y() - 1), QPoint(c.x(), c.y() + 2) });
    p.setPen(isEnabled() ? Qt::black : QColor(128, 128, 128));
    p.setBrush(isEnabled() ? Qt::black : QColor(128, 128, 128));
    p.drawPolygon(arrow);

    // The text area lies one pixel inside the field and stops one pixel before the button.
    const QRect textArea(
        inner.left() + 1, inner.top() + 1, button.left() - inner.left() - 2, inner.height() - 2);
    const QFontMetrics fm(font());
    // Two pixels are kept back for the left padding the text is drawn with.
    const QString shown = fm.elidedText(displayText(), Qt::ElideRight, textArea.width() - 2);
    QColor pen = isEnabled() ? m_textColor : QColor(128, 128, 128);
    // The focused box is highlighted only while its list is closed.
    if (hasFocus() && !down) {
        const QRect highlight(textArea.left(), textArea.top(), textArea.width(), textArea.height());
        p.fillRect(highlight, palette().color(QPalette::Highlight));
        pen = palette().color(QPalette::HighlightedText);
    }
    p.setFont(font());
    p.setPen(pen);
    // The baseline centres the font's height in the area: top plus half the spare height plus the
    // ascent.
    const int y = textArea.top() + (textArea.height() - fm.height()) / 2 + fm.ascent();
    p.drawText(QPoint(textArea.left() + 2, y), shown);
}

void TreeCombo::mousePressEvent(QMouseEvent *event)
{
    // Buttons other than the left one get the default handling.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // Each press toggles the list.
    if (isPopupVisible())
        hidePopup();
    else
        showPopup();
    event->accept();
}

void TreeCombo::keyPressEvent(QKeyEvent *event)
{
    // The signal goes out before the box acts on the key, so receivers see F4 and Alt+Down too.
    emit keyPressed(event);
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (event->key() == Qt::Key_F4 || (alt && event->key() == Qt::Key_Down))
        showPopup();
    // Like a list box, the box keeps every key it is given: none reaches the window.
    event->accept();
}

void TreeCombo::focusInEvent(QFocusEvent *event)
{
    // The box is repainted to add the focus highlight.
    update();
    QWidget::focusInEvent(event);
}

void TreeCombo::focusOutEvent(QFocusEvent *event)
{
    // The box is repainted to remove the focus highlight.
    update();
    QWidget::focusOutEvent(event);
}

bool TreeCombo::eventFilter(QObject *watched, QEvent *event)
{
    // However the popup closes (an outside click, Escape or a pick), the box is repainted so the
    // button rises. Returning false lets the hide go ahead.
    if (watched == m_popup && event->type() == QEvent::Hide) {
        update();
        return false;
    }
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        emit keyPressed(key);
        const bool alt = key->modifiers() & Qt::AltModifier;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter on a node with children is consumed but picks nothing, and the list stays
            // open.
            pickIndex(m_view->currentIndex());
            return true;
        case Qt::Key_Escape:
        // Escape and F4 close the list and leave the pick as it was.
        case Qt::Key_F4:
            hidePopup();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // Alt+Up and Alt+Down close the list. Plain arrows go on to the view, which moves the
            // current row, branch nodes included.
            if (alt) {
                hidePopup();
                return true;
            }
            return false;
        default:
            return false;
        }
    }
    // Other events get the default handling.
    return QWidget::eventFilter(watched, event);
}

} // namespace kv
