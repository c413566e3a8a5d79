#include "editor/editbase.h"

#include "widgets/picturepanel.h"
#include "widgets/sectiontreeview.h"

#include <QTableView>

namespace kv {

void TBase::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutForSize();
}

void TBase::layOutForSize()
{
    if (!m_built || m_designSize.isEmpty())
        return;
    const int dx = qMax(0, width() - m_designSize.width());
    const int dy = qMax(0, height() - m_designSize.height());
    DeskTop->setGeometry(0, 0, m_designSize.width() + dx, m_designSize.height() + dy);
    for (const auto &[w, place] : std::as_const(m_designPlaces)) {
        if (w == TreeView || w == QuestDat)
            continue;
        // Beside the tree: along with its right edge; the settings under it: centred.
        w->move(place + QPoint(place.y() < TreeView->height() + 5 ? dx : dx / 2, 0));
    }
    TreeView->resize(161 + dx, 217);
    const int gridWidth = m_designSize.width() - 8 + dx;
    QuestDat->setGeometry(0, 320, gridWidth, m_designSize.height() - 320 + dy);
    if (gridWidth != m_gridWidth) {
        // Half the change to the answers' columns, so that their captions show whole; the
        // question's column takes the rest.
        const int delta = gridWidth - m_gridWidth;
        const int answers = QuestGrid::Columns - 1;
        const int each = delta / (2 * answers);
        for (int c = 1; c <= answers; ++c)
            QuestDat->setColumnWidth(c, qMax(20, QuestDat->columnWidth(c) + each));
        QuestDat->setColumnWidth(0, qMax(50, QuestDat->columnWidth(0) + delta - answers * each));
        m_gridWidth = gridWidth;
    }
}

} // namespace kv
