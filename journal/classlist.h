#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kv {

// A class list as a school keeps it: a text file with one "Фамилия Имя" a line, or a
// spreadsheet saved as CSV (";" or a tab between columns, surname and name first, more columns
// after, usually a header row), in UTF-8 or Windows-1251.
struct ClassList
{
    QStringList names; // "Фамилия Имя", in the file's order
    QString encoding; // "UTF-8" or "Windows-1251"
    QChar separator; // ';' or '\t' between columns; null for one name a line
    QString header; // the first line when it was a header and was skipped
    int badLine = 0; // 1-based line that is no name; 0 when every line is one
    QString badText; // that line, simplified
};

ClassList readClassList(const QByteArray &bytes);

// UTF-8 when the bytes are valid UTF-8 (a BOM dropped), else Windows-1251.
QString decodeListText(const QByteArray &bytes, QString *encoding = nullptr);

} // namespace kv
