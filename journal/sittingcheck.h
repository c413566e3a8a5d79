#pragma once

#include "journal/settings.h"
#include "journal/sitting.h"

#include <QByteArray>
#include <QStringList>

namespace kv {

class Journal;
class JournalError;

// The game's ladder and its grade by the rungs climbed (right answers in a row).
inline constexpr int LadderRungs = 15;
int ladderGrade(int rightAnswers);
// A game's grade: the top one for a game won, where every question it set (fifteen, or all that
// a smaller section holds) was answered right; else the grade of the rungs climbed.
int gameGrade(int rightAnswers, bool won);

// Right answers in per cent of the questions set, the remainder dropped.
int sittingPercent(int right, int questions);

// Why the journal cannot take a sitting as it came: its counts, percent or mark do not follow
// from its answers and the marks, or a value lies out of range. Empty when it is sound.
QStringList sittingFaults(const SittingRecord &sitting, const MarkThresholds &marks);

// U+0000 is no character of any question or name, and PostgreSQL refuses it in text.
void dropNulCharacters(SittingRecord &sitting);

// The sitting's content as hex SHA-256, equal for the same sitting however often it is sent.
QByteArray sittingDigest(const SittingRecord &sitting);

// True when the journal refused the sitting for something no retry can clear: bad data
// (SQLSTATE class 22), a broken constraint (23), or a statement it cannot run (42).
bool refusedForGood(const JournalError &error);

// An interrupted sitting's totals, counted from the answers it has: its count, percent and
// mark were never shown to anyone, so they are taken from the answers rather than checked.
// The answers themselves are checked as any sitting's. Nothing changes for a finished one.
void recountInterrupted(SittingRecord &sitting, const MarkThresholds &marks);

enum class Acceptance { Written, AlreadyThere, Refused };

// The one way a sitting from a pupil's computer enters the journal: NUL dropped, checked
// against its answers (a faulty one is set aside as refused), marked when the pupil is on no
// list of a class that has one, then written. Throws JournalError as writeSitting does.
Acceptance acceptSitting(Journal &journal, SittingRecord sitting, const MarkThresholds &marks);

} // namespace kv
