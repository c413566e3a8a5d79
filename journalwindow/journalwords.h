#pragma once

// What the journal window says in words and numbers; no widgets.

#include "journal/journal.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

// 12.5 as "12,5".
QString percentText(double percent);

// "1 работу", "3 работы", "5 работ": what "Удалить" takes.
QString sittingsToDelete(qsizetype n);

// Why a sitting is suspect, one reason each, in the order the list names them; empty when it
// is not. `conflict`: another sitting of the same id came and was kept aside. `offServer`:
// scored on the pupil's computer where the journal runs the sittings on its server.
QStringList suspicions(bool late, bool unlisted, bool conflict, bool offServer = false);
// The sitting view's line: "Подозрительная работа: ..."; empty when nothing is suspect.
QString suspicionLine(const QStringList &reasons);

// The sitting view's line on where it was scored, whether a code was given, and the address
// the server saw beside the computer and account the pupil's program named.
QString scoringLine(const SittingRecord &sitting);

// The sittings kept aside, as the count under the sittings' table says them.
struct SetAsideNote
{
    QString text; // " · отложено: ..." or empty when nothing is aside
    QString details; // one line each, at most twenty, for the tooltip
};
// `refusedHere`: the outbox's files the server refused for good on this computer.
SetAsideNote setAsideNote(const std::vector<SetAsideSitting> &aside, qsizetype refusedHere);

} // namespace kv
