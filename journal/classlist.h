#pragma once

#include <QString>
#include <QStringList>

namespace kv {

// A class list as a school keeps it: a text file with one "Фамилия Имя" a line, or a
// spreadsheet saved as CSV (";" or a tab between columns, surname and name first, more columns
// after, usually a header row). The caller decodes the file with the program's one text
// decoder (exchange/textlines) and names the encoding it found.
struct ClassList
{
    QStringList names; // "Фамилия Имя", in the file's order
    QString encoding; // as the caller named it: "UTF-8", "Windows-1251", "KOI8-R"
    QChar separator; // ';' or '\t' between columns; null for one name a line
    QString header; // the first line when it was a header and was skipped
    int badLine = 0; // 1-based line that is no name; 0 when every line is one
    QString badText; // that line, simplified
};

ClassList readClassList(const QString &text, const QString &encoding);

} // namespace kv
