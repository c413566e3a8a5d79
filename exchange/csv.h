#pragma once

#include "exchange/question.h"

#include <QByteArray>

namespace kv::exchange {

class Collector;
class TextLines;

// Columns: question, right answer, three wrong answers; a header row is recognised and
// passed over. The separator is found among ";", "," and tab; quotes as RFC 4180.
void readCsv(TextLines &lines, Collector &out);

// The separator of a first line: the one that splits it into five columns, else the one
// found most often outside quotes (";" first on a tie, then tab, then ",").
QChar csvSeparator(const QString &firstLine);

// UTF-8 with a byte order mark, ";" between columns, CR LF after rows, a header row: what
// Excel and LibreOffice Calc open with the Cyrillic intact.
QByteArray writeCsv(const std::vector<ExportSection> &sections);

} // namespace kv::exchange
