#pragma once
// Helpers the reader tables share: a result in words that a table row can state.

#include "exchange/importer.h"

#include <QStringList>

namespace kv::exchange::test {

// Text and the four answers, right one first.
inline QStringList words(const Question &q)
{
    return { q.text, q.answers[0], q.answers[1], q.answers[2], q.answers[3] };
}

inline QStringList takenWords(const ImportResult &r, size_t i = 0)
{
    return i < r.questions.size() ? words(r.questions[i].question) : QStringList();
}

// Each skip as the teacher reads it: "Строка 14: у вопроса 3 ответа, нужно 4".
inline QStringList skipLines(const ImportResult &r)
{
    QStringList out;
    for (const Skip &s : r.report.skips)
        out << ImportReport::russian(s);
    return out;
}

inline QList<NoteKind> noteKinds(const ImportResult &r)
{
    QList<NoteKind> out;
    for (const Note &n : r.report.notes)
        out << n.kind;
    return out;
}

} // namespace kv::exchange::test
