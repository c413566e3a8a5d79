#pragma once

// The sitting the journal's benchmarks write: a control work of 30 questions, as the exam
// hands it over, in the class the benchmarks count ("Замер").

#include "journal/journal.h"

namespace kv::bench {

inline SittingRecord sitting30()
{
    SittingRecord r;
    r.id = QUuid::createUuid();
    r.pupil = QStringLiteral("Петрова Анна");
    r.className = QStringLiteral("Замер");
    r.host = QStringLiteral("class-pc-07");
    r.account = QStringLiteral("pupil07");
    r.started = QDateTime::currentDateTimeUtc();
    r.finished = r.started.addSecs(900);
    r.timeAllowed = QStringLiteral("00.25.00");
    r.sections = {{QByteArrayLiteral("\x01"), QStringLiteral("Алгебра"), QStringLiteral("Дроби")}};
    for (int i = 0; i < 30; ++i) {
        AnswerRecord a;
        a.question = QStringLiteral("Вопрос %1 о дробях и их сложении").arg(i);
        a.answers = {QStringLiteral("1/2"), QStringLiteral("1/3"), QStringLiteral("2/3"), QStringLiteral("3/4")};
        a.right = i % 4;
        a.chosen = (i * 7) % 4;
        a.correct = a.chosen == a.right;
        a.seconds = 12.5;
        r.rightCount += a.correct;
        r.answers.push_back(a);
    }
    r.questionCount = 30;
    r.percent = r.rightCount * 100 / 30;
    r.mark = MarkThresholds{}.markFor(r.percent);
    return r;
}

} // namespace kv::bench
