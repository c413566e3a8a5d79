#pragma once

#include "journal/journal.h"

#include <QByteArray>
#include <vector>

namespace kv {

// CSV for spreadsheets: UTF-8 with a BOM, ";" between fields, a header row, dates as
// ДД.ММ.ГГГГ ЧЧ:ММ in local time, numbers without thousands separators.
// The sittings' last column "Проверено" is where each was scored.
QByteArray sittingsCsv(const std::vector<SittingRow> &rows);
QByteArray summaryCsv(const JournalSummary &summary);

// Where a sitting was scored, as the export and the journal window name it: "сервер" or
// "компьютер ученика".
QString scoredWhere(bool scoredOnServer);

// One field quoted when it holds ";", a quote or a line break; one that a spreadsheet would
// take for a formula (=, +, -, @, a tab or a carriage return first) gets a leading "'".
QByteArray csvField(const QString &text);
// One CSV line: the fields quoted as above, ";" between them, CR LF at its end.
QByteArray csvLine(const QStringList &fields);

} // namespace kv
