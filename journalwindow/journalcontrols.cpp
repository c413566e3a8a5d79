/*
 * Two factories give the journal window's pages a common look. One makes a caption label coloured
 * cyan through its palette. The other makes a table that selects one whole row, cannot be edited,
 * alternates row colours, hides row numbers, uses 22-pixel rows and paints its column header
 * yellow on dark blue. Callers may change these settings afterwards.
 */
#include "journalwindow/journalcontrols.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>

namespace kv {

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 255, 255));
    label->setPalette(pal);
    return label;
}

QTableView *journalTable(QWidget *parent)
{
    auto *view = new QTableView(parent);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(22);
    view->horizontalHeader()->setHighlightSections(false);
    QPalette pal = view->horizontalHeader()->palette();
    pal.setColor(QPalette::Button, QColor(16, 24, 64));
    pal.setColor(QPalette::ButtonText, QColor(255, 255, 0));
    pal.setColor(QPalette::Window, QColor(16, 24, 64));
    pal.setColor(QPalette::WindowText, QColor(255, 255, 0));
    view->horizontalHeader()->setPalette(pal);
    return view;
}

} // namespace kv
