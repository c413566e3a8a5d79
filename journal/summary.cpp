// What the teacher's window sums up: the marks, each pupil's last and best, the questions
// most missed, a pupil's progress.

#include "journal/sqljournal.h"

#include <algorithm>
#include <map>

namespace kv {

using namespace journalvalues;

JournalSummary SqlJournal::summary(const SittingFilter &filter)
{
    JournalSummary out;
    // Rows carry class, pupil, UTC time, mark and percent. A pupil's last mark and time are those
    // of their last row read, so they depend on the statement's row order.
    Rows q = runFiltered(QStringLiteral("summary.sittings"), filter);
    std::map<std::pair<QString, QString>, PupilMarks> pupils;
    qint64 percentSum = 0;
    while (q.next()) {
        const QString cls = q.value(0).toString();
        const QString pupil = q.value(1).toString();
        const int mark = q.value(3).toInt();
        ++out.sittings;
        percentSum += q.value(4).toInt();
        // Marks outside 2 to 5 still count as sittings and toward the average, but go into no
        // bucket. Bucket 0 is mark 2, so a 4 lands in marks[2].
        if (mark >= 2 && mark <= 5)
            ++out.marks[mark - 2];
        PupilMarks &p = pupils[{ cls, pupil }];
        p.className = cls;
        p.pupil = pupil;
        ++p.sittings;
        p.lastMark = mark;
        p.lastAt = fromUtcText(q.value(2).toString());
        p.bestMark = std::max(p.bestMark, mark);
    }
    out.pupils = int(pupils.size());
    // For percents 80 and 65, the average is 145 / 2 = 72.5. With no sittings it is 0, so there is
    // no division by zero.
    out.averagePercent = out.sittings ? double(percentSum) / out.sittings : 0.0;
    for (auto &[key, p] : pupils)
        out.perPupil.push_back(std::move(p));
    // The map orders pupils by raw strings; this sort puts them by class first, then by pupil,
    // using namesInOrder.
    std::sort(
        out.perPupil.begin(), out.perPupil.end(), [](const PupilMarks &a, const PupilMarks &b) {
            if (a.className != b.className)
                return namesInOrder(a.className, b.className);
            return namesInOrder(a.pupil, b.pupil);
        });

    Rows m = runFiltered(QStringLiteral("summary.most_missed"), filter);
    while (m.next())
        out.mostMissed.push_back({ m.value(0).toString(), m.value(1).toInt(), m.value(2).toInt() });
    return out;
}

std::vector<ProgressPoint> SqlJournal::progress(
    const QString &cls, const QString &pupil, const SittingFilter &filter)
{
    SittingFilter f = filter;
    f.className = cls;
    f.pupil = pupil;
    // The caller's class and pupil are always used in place of the filter's. Without a mode, only
    // control works are charted.
    if (!f.mode)
        f.mode = SittingMode::ControlWork;
    Rows q = runFiltered(QStringLiteral("summary.progress"), f);
    std::vector<ProgressPoint> out;
    while (q.next())
        out.push_back(
            { fromUtcText(q.value(0).toString()), q.value(1).toInt(), q.value(2).toInt() });
    return out;
}

} // namespace kv
