#pragma once

#include <QColor>
#include <QTableView>

// What the editor's own files share of its controls: the desk's colours and the grid's view.

namespace kv {

inline const QColor kLime(0, 255, 0);
inline const QColor kAqua(0, 255, 255);
inline const QColor kYellow(255, 255, 0);

// The grid view, telling whether a cell editor is open.
class QuestDatView : public QTableView
{
public:
    using QTableView::QTableView;
    bool editing() const { return state() == EditingState; }
};

} // namespace kv
