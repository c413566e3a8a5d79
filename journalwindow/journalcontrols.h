#pragma once

// The controls every page of the journal window builds alike.

class QLabel;
class QString;
class QTableView;
class QWidget;

namespace kv {

// A caption beside a field, in the window's cyan.
QLabel *fieldLabel(const QString &text, QWidget *parent);
// A read-only table of whole rows with the window's header colours.
QTableView *journalTable(QWidget *parent);

} // namespace kv
