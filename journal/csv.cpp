/*
 * Turns journal rows and summaries into semicolon-separated text for spreadsheets. Each export
 * starts with a UTF-8 byte order mark and is built line by line through csvLine, which escapes
 * every field with csvField. The summary export writes three tables one after another, with a
 * blank line between them.
 */
#include "journal/csv.h"

#include <QRegularExpression>

namespace kv {

namespace {

// The UTF-8 byte order mark lets a spreadsheet recognise the file's encoding.
const char Bom[] = "\xEF\xBB\xBF";

QString localTime(const QDateTime &utc)
{
    // An invalid time, such as a sitting with no recorded start, gives an empty cell.
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"))
                         : QString();
}

QString modeName(SittingMode mode)
{
    return mode == SittingMode::Game ? QStringLiteral("игра") : QStringLiteral("контрольная");
}

// Minutes are not capped at 60: 3725 seconds gives "62:05", and a negative length shows as "0:00".
QString duration(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

namespace {

bool isNumber(const QString &text)
{
    // Matches an optional sign, digits, and a decimal part after a point or a comma, so "-5" and
    // "3,5" count as numbers.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+([.,][0-9]+)?$"));
    return number.match(text).hasMatch();
}

} // namespace

QString scoredWhere(bool scoredOnServer)
{
    return scoredOnServer ? QStringLiteral("сервер") : QStringLiteral("компьютер ученика");
}

QByteArray csvLine(const QStringList &fields)
{
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i)
            out += ';';
        out += csvField(fields[i]);
    }
    out += "\r\n";
    return out;
}

QByteArray csvField(const QString &text)
{
    QString t = text;
    // A spreadsheet runs a cell that begins with one of these as a formula: a typed name or a
    // question such as =HYPERLINK(...) must stay text. A number stays a number.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // For example, "-5" stays as it is, while "-x" becomes "'-x".
    if (!t.isEmpty() && formulaStarts.contains(t.front()) && !isNumber(t))
        t.prepend(QLatin1Char('\''));
    // Quoting comes after the prefix, so a prefixed field that also holds a semicolon keeps its
    // apostrophe inside the quotes.
    if (t.contains(QLatin1Char(';')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n'))
        || t.contains(QLatin1Char('\r'))) {
        t.replace(QLatin1String("\""), QLatin1String("\"\""));
        t = QLatin1Char('"') + t + QLatin1Char('"');
    }
    return t.toUtf8();
}

QByteArray sittingsCsv(const std::vector<SittingRow> &rows)
{
    QByteArray out(Bom);
    out += csvLine({ QStringLiteral("Дата"), QStringLiteral("Ученик"), QStringLiteral("Класс"),
        QStringLiteral("Режим"), QStringLiteral("Разделы"), QStringLiteral("Верно"),
        QStringLiteral("Вопросов"), QStringLiteral("Процент"), QStringLiteral("Оценка"),
        QStringLiteral("Ступеней"), QStringLiteral("Длительность"),
        QStringLiteral("Потеря управления"), QStringLiteral("Состояние"),
        QStringLiteral("Проверено") });
    for (const SittingRow &r : rows) {
        // The rungs cell is left empty for any sitting that is not a game.
        out += csvLine({ localTime(r.started), r.pupil, r.className, modeName(r.mode), r.sections,
            QString::number(r.rightCount), QString::number(r.questionCount),
            QString::number(r.percent), QString::number(r.mark),
            r.mode == SittingMode::Game ? QString::number(r.rungs) : QString(),
            duration(r.durationSeconds()), QString::number(r.lostControl),
            r.interrupted ? QStringLiteral("прервана") : QString(),
            scoredWhere(r.scoredOnServer) });
    }
    return out;
}

QByteArray summaryCsv(const JournalSummary &s)
{
    QByteArray out(Bom);
    out += csvLine({QStringLiteral("Работ"), QString::number(s.sittings)});
    out += csvLine({QStringLiteral("Учеников"), QString::number(s.pupils)});
    out += csvLine({QStringLiteral("Средний процент"),
                 QString::number(s.averagePercent, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','))});
    // The marks array is indexed from mark 2, so mark 5 reads marks[3]; the rows run from 5 down
    // to 2.
    for (int mark = 5; mark >= 2; --mark)
        out += csvLine({QStringLiteral("Оценка %1").arg(mark), QString::number(s.marks[mark - 2])});
    out += "\r\n";
    out += csvLine({QStringLiteral("Ученик"), QStringLiteral("Класс"), QStringLiteral("Работ"),
                 QStringLiteral("Последняя оценка"), QStringLiteral("Дата"),
                 QStringLiteral("Лучшая оценка")});
    for (const PupilMarks &p : s.perPupil)
        out += csvLine({p.pupil, p.className, QString::number(p.sittings), QString::number(p.lastMark),
                     localTime(p.lastAt), QString::number(p.bestMark)});
    out += "\r\n";
    out += csvLine({QStringLiteral("Вопрос"), QStringLiteral("Задан"), QStringLiteral("Ошибок"),
                 QStringLiteral("Доля ошибок, %")});
    for (const MissedQuestion &q : s.mostMissed)
        out += csvLine({q.question, QString::number(q.asked), QString::number(q.wrong),
                     QString::number(qRound(q.share() * 100))});
    return out;
}

} // namespace kv
