#pragma once

#include <QString>

// What a question text must look like for the bank to hold it, wherever the text comes from
// (typed into the editor's grid or read from another program's file).
namespace kv::banktext {

// A cell holds one line: line breaks, tabs and zero characters become blanks.
QString oneLine(QString text);

// Texts the store's line grammar would read as its own: "*End", a block's start line and
// the directive lines.
bool breaksBank(const QString &text);

} // namespace kv::banktext
