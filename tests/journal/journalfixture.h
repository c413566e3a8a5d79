#pragma once

// Sittings made up for tests: a pupil, a class, a day at noon UTC (so the local date is the
// same in any classroom's time zone), and one answer per entry of `pattern` ('+' right, '-'
// wrong, '0' unanswered).

#include "journal/sitting.h"

#include <QDate>
#include <QTimeZone>

namespace kv::test {

inline SittingRecord makeSitting(const QString &pupil, const QString &cls, const QDate &day,
                                 const QString &pattern, SittingMode mode = SittingMode::ControlWork,
                                 const QByteArray &sectionId = QByteArrayLiteral("\x01\x02"),
                                 int minute = 0)
{
    SittingRecord s;
    s.id = QUuid::createUuid();
    s.mode = mode;
    s.pupil = pupil;
    s.className = cls;
    s.host = QStringLiteral("class-pc-07");
    s.account = QStringLiteral("pupil07");
    s.started = QDateTime(day, QTime(12, minute), QTimeZone::utc());
    s.finished = s.started.addSecs(600 + 7);
    s.sections = {{sectionId, QStringLiteral("Алгебра"), QStringLiteral("Дроби")}};
    s.timeAllowed = mode == SittingMode::Game ? QString() : QStringLiteral("00.25.00");
    for (int i = 0; i < pattern.size(); ++i) {
        AnswerRecord a;
        a.question = QStringLiteral("Вопрос %1").arg(i + 1);
        a.answers = {QStringLiteral("А%1").arg(i), QStringLiteral("Б%1").arg(i),
                     QStringLiteral("В%1").arg(i), QStringLiteral("Г%1").arg(i)};
        a.right = i % 4;
        const QChar c = pattern[i];
        a.chosen = c == u'+' ? a.right : c == u'-' ? (a.right + 1) % 4 : -1;
        a.correct = c == u'+';
        a.seconds = 3.5 + i;
        s.answers.push_back(a);
        if (a.correct)
            ++s.rightCount;
    }
    s.questionCount = int(pattern.size());
    s.percent = s.questionCount ? s.rightCount * 100 / s.questionCount : 0;
    s.mark = s.percent >= 85 ? 5 : s.percent >= 70 ? 4 : s.percent >= 50 ? 3 : 2;
    s.rungs = mode == SittingMode::Game ? s.rightCount : 0;
    return s;
}

} // namespace kv::test
