/*
 * Turns journal data into the Russian words and numbers the journal window shows: percentages with
 * a decimal comma, a count of sittings with the noun's right form, why a sitting is suspect, where
 * and how it was scored, and the note on sittings set aside. Each function builds plain strings
 * from its arguments alone, sharing no state, so they can be called in any order.
 */
#include "journalwindow/journalwords.h"

#include "journal/csv.h"

#include <QStringList>

#include <algorithm>

namespace kv {

QString percentText(double percent)
{
    // Always one decimal, then the point becomes a comma: 12.46 gives "12,5".
    return QString::number(percent, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString sittingsToDelete(qsizetype n)
{
    // The noun's form follows the last two digits: 12 gives "работ" through the 11–14 rule, 21
    // gives "работу", 23 gives "работы", 111 gives "работ".
    const qsizetype tens = n % 100, ones = n % 10;
    const char *word = (tens >= 11 && tens <= 14) ? "работ"
        : ones == 1                               ? "работу"
        : (ones >= 2 && ones <= 4)                ? "работы"
                                                  : "работ";
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

QStringList suspicions(bool late, bool unlisted, bool conflict, bool offServer)
{
    QStringList out;
    if (late)
        out << QStringLiteral("прислана позже, из очереди компьютера ученика");
    if (unlisted)
        out << QStringLiteral("ученика нет в списке класса");
    if (conflict)
        out << QStringLiteral("пришла другая работа с тем же номером");
    if (offServer)
        out << QStringLiteral("проверена на компьютере ученика, а не сервером");
    return out;
}

QString suspicionLine(const QStringList &reasons)
{
    // Two reasons come out joined by "; " and closed by a full stop.
    return reasons.isEmpty()
        ? QString()
        : QStringLiteral("Подозрительная работа: ") + reasons.join(QStringLiteral("; ")) + u'.';
}

QString scoringLine(const SittingRecord &s)
{
    const auto orDash = [](const QString &t) { return t.isEmpty() ? QStringLiteral("—") : t; };
    // The host and account come from the pupil's program and prove nothing; the address is
    // what the server itself saw.
    const QString claimed
        = QStringLiteral("программа ученика назвала компьютер %1, пользователя %2")
              .arg(orDash(s.host), orDash(s.account));
    // Scored on the pupil's computer, the line leaves out the code as well as the address.
    if (!s.scoredOnServer)
        return QStringLiteral("Проверено: %1. Адреса сервер не видел; %2.")
            .arg(scoredWhere(false), claimed);
    return QStringLiteral("Проверено: %1, %2. Сервер видел адрес %3; %4.")
        .arg(scoredWhere(true), s.withCode ? QStringLiteral("с кодом") : QStringLiteral("без кода"),
            s.clientAddress.isEmpty() ? QStringLiteral("(нет: локальное соединение)")
                                      : s.clientAddress,
            claimed);
}

SetAsideNote setAsideNote(const std::vector<SetAsideSitting> &aside, qsizetype refusedHere)
{
    // Every entry that is not Refused counts as a conflict.
    const auto refused = std::count_if(aside.begin(), aside.end(),
        [](const SetAsideSitting &a) { return a.kind == SetAsideKind::Refused; });
    const auto conflicts = qsizetype(aside.size()) - refused;
    QStringList parts;
    QStringList details;
    if (refused)
        parts << QStringLiteral("не принято журналом: %1").arg(refused);
    if (conflicts)
        parts << QStringLiteral("конфликтов: %1").arg(conflicts);
    if (refusedHere)
        parts << QStringLiteral("не принято сервером с этого компьютера: %1").arg(refusedHere);
    for (const SetAsideSitting &a : aside) {
        // At most twenty detail lines, though the counts in `parts` cover every entry.
        if (details.size() == 20)
            break;
        details << QStringLiteral("%1 %2, %3: %4")
                       .arg(a.sitting.started.toLocalTime().toString(
                                QStringLiteral("dd.MM.yyyy HH:mm")),
                           a.sitting.pupil, a.sitting.className, a.reason);
    }
    // `text` is empty only when all three counts are zero; `refusedHere` alone still gives a note.
    return { parts.isEmpty() ? QString()
                             : QStringLiteral(" · отложено: ") + parts.join(QStringLiteral(", ")),
        details.join(QLatin1Char('\n')) };
}

} // namespace kv
