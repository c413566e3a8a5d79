#pragma once

#include "exchange/question.h"

#include <QByteArray>

class QIODevice;

namespace kv::exchange {

class Collector;
class TextLines;

// Columns: question, right answer, three wrong answers; a first row that is a header (as
// isCsvHeader tells, or as the import's options say) is passed over. The separator is found
// among ";", "," and tab; quotes as RFC 4180.
void readCsv(TextLines &lines, Collector &out);

// True when the cells name columns rather than hold a question: each one that isn't blank
// is made of the words question/вопрос, answer/ответ, right/correct/правильный/верный,
// wrong/неверный/неправильный (any case, numbers between), and there are two at least.
bool isCsvHeader(const QStringList &cells);
// The guess for the file's first row, read from the device's current position.
bool csvFirstRowIsHeader(QIODevice &in);

// The separator of a first line: the one that splits it into five columns, else the one
// found most often outside quotes (";" first on a tie, then tab, then ",").
QChar csvSeparator(const QString &firstLine);

// UTF-8 with a byte order mark, ";" between columns, CR LF after rows, a header row: what
// Excel and LibreOffice Calc open with the Cyrillic intact.
QByteArray writeCsv(const std::vector<ExportSection> &sections);

} // namespace kv::exchange
