/*
 * Builds the journal window's printable pages as HTML strings for QTextDocument and sends them to
 * a printer or a PDF file. Each page builder starts from the shared kStyle sheet, escapes the
 * texts taken from the records with esc, and formats dates and times through the local helpers.
 * The CSS classes right, wrong and note colour answers and integrity notes. printHtml is the one
 * place that sets A4, the orientation and lays the document out on the printer. saveHtmlAsPdf
 * wraps printHtml with a PDF printer and checks that the file can be written beforehand and was
 * written afterwards.
 */
#include "journalwindow/journalprint.h"

#include "journalwindow/journalwords.h"

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTextDocument>

namespace kv {

namespace {
// Names, questions and answers can contain <, & or quotes, which QTextDocument would otherwise
// read as markup.
QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

QString dateText(const QDate &d)
{
    // Day, month and year with leading zeros; an invalid date gives an empty string.
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

QString when(const QDateTime &utc)
{
    // The time is converted to the machine's local zone before formatting, so the page shows local
    // clock time.
    return utc.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// One style sheet shared by every page. The right, wrong and note classes are used by sittingHtml
// for chosen answers and integrity notes.
const char *const kStyle
    = "<style>body{font-family:'Liberation Sans','DejaVu Sans',sans-serif;font-size:10pt}"
      "h1{font-size:15pt} h2{font-size:12pt;margin-top:12px}"
      "th{background:#d8dff0;text-align:left} td,th{padding:2px 4px}"
      ".right{color:#0000ff} .wrong{color:#ff0000} .note{color:#800000}</style>";

// Any mode other than Game is printed as a control work.
QString modeText(SittingMode mode)
{
    return mode == SittingMode::Game ? QStringLiteral("игра")
                                     : QStringLiteral("контрольная работа");
}
} // namespace

QString JournalHeading::text() const
{
    // A missing class gives the all-classes wording, and a pupil is added after a comma. The dates
    // are written with whichever ends are valid: with only `to` set, just the "по" part is added.
    QString t = className.isEmpty() ? QStringLiteral("Все классы")
                                    : QStringLiteral("Класс %1").arg(className);
    if (!pupil.isEmpty())
        t += QStringLiteral(", ") + pupil;
    if (from.isValid() && to.isValid())
        t += QStringLiteral(", с %1 по %2").arg(dateText(from), dateText(to));
    else if (from.isValid())
        t += QStringLiteral(", с %1").arg(dateText(from));
    else if (to.isValid())
        t += QStringLiteral(", по %1").arg(dateText(to));
    return t;
}

QString summaryHtml(const JournalSummary &s, const JournalHeading &heading)
{
    QString h
        = QStringLiteral("<html><head>") + QLatin1String(kStyle) + QStringLiteral("</head><body>");
    h += QStringLiteral("<h1>Журнал результатов: сводка</h1><p><b>%1</b></p>")
             .arg(esc(heading.text()));
    h += QStringLiteral("<p>Работ: %1. Учеников: %2. Средний процент: %3.</p>")
             .arg(QString::number(s.sittings), QString::number(s.pupils),
                 percentText(s.averagePercent));
    h += QStringLiteral("<h2>Оценки</h2><table border='1' cellspacing='0'><thead><tr>"
                        "<th>5</th><th>4</th><th>3</th><th>2</th></tr></thead><tr>");
    // The columns run from 5 down to 2, while marks is indexed from mark 2. So mark 5 reads
    // marks[3] and mark 2 reads marks[0].
    for (int mark = 5; mark >= 2; --mark)
        h += QStringLiteral("<td>%1</td>").arg(s.marks[size_t(mark - 2)]);
    h += QStringLiteral("</tr></table>");
    h += QStringLiteral("<h2>Ученики</h2><table border='1' cellspacing='0' width='100%'><thead><tr>"
                        "<th>Ученик</th><th>Класс</th><th>Работ</th><th>Последняя оценка</th>"
                        "<th>Лучшая оценка</th><th>Последняя работа</th></tr></thead>");
    for (const PupilMarks &p : s.perPupil)
        h += QStringLiteral(
            "<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td></tr>")
                 .arg(esc(p.pupil), esc(p.className), QString::number(p.sittings),
                     QString::number(p.lastMark), QString::number(p.bestMark), when(p.lastAt));
    h += QStringLiteral("</table>");
    h += QStringLiteral("<h2>Вопросы, на которые чаще всего отвечали неверно</h2>"
                        "<table border='1' cellspacing='0' width='100%'><thead><tr>"
                        "<th>Вопрос</th><th>Задан</th><th>Неверно</th><th>Доля</th></tr></thead>");
    // share() becomes a whole percent through qRound: a share of 0.375 prints 38%.
    for (const MissedQuestion &q : s.mostMissed)
        h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4%</td></tr>")
                 .arg(esc(q.question), QString::number(q.asked), QString::number(q.wrong),
                     QString::number(qRound(q.share() * 100)));
    h += QStringLiteral("</table></body></html>");
    return h;
}

QString sittingHtml(const SittingRecord &r)
{
    QString h
        = QStringLiteral("<html><head>") + QLatin1String(kStyle) + QStringLiteral("</head><body>");
    h += QStringLiteral("<h1>%1, класс %2</h1>").arg(esc(r.pupil), esc(r.className));
    // Each section is shown as "subject / section", or as the section alone when it has no
    // subject.
    QStringList sections;
    for (const SectionRef &s : r.sections)
        sections << (s.subject.isEmpty() ? s.section
                                         : s.subject + QStringLiteral(" / ") + s.section);
    // The start shows date and time and the finish only the time, both in local time.
    h += QStringLiteral("<p>%1, %2 – %3<br>Разделы: %4<br>")
             .arg(modeText(r.mode), when(r.started),
                 r.finished.toLocalTime().toString(QStringLiteral("HH:mm")),
                 esc(sections.join(QStringLiteral("; "))));
    // A game reports rungs of 15. Every other mode reports right answers, percent and mark, and
    // adds a timed-out note when timedOut is set.
    if (r.mode == SittingMode::Game)
        h += QStringLiteral("Ступеней пройдено: %1 из 15. Оценка: %2.").arg(r.rungs).arg(r.mark);
    else
        h += QStringLiteral("Верно: %1 из %2, %3%. Оценка: %4.%5")
                 .arg(QString::number(r.rightCount), QString::number(r.questionCount),
                     QString::number(r.percent), QString::number(r.mark),
                     r.timedOut ? QStringLiteral(" Время вышло.") : QString());
    h += QStringLiteral("<br>Компьютер: %1, пользователь: %2</p>").arg(esc(r.host), esc(r.account));
    h += QStringLiteral(
        "<table border='1' cellspacing='0' width='100%'><thead><tr><th>№</th><th>Вопрос</th>"
        "<th>Ответ ученика</th><th>Верный ответ</th><th>Секунд</th></tr></thead>");
    int n = 0;
    for (const AnswerRecord &a : r.answers) {
        // Looks up an answer's text by index and gives an empty string for any index outside the
        // list, so such an index prints a blank cell.
        const auto answer
            = [&a](int i) { return i >= 0 && i < a.answers.size() ? a.answers.at(i) : QString(); };
        // A negative chosen index means the pupil gave no answer.
        const QString chosen = a.chosen < 0 ? QStringLiteral("нет ответа") : answer(a.chosen);
        // Rows are numbered from 1. The pupil's cell gets class right or wrong from the correct
        // flag, the right answer is always styled right, and the seconds are rounded to whole
        // numbers.
        h += QStringLiteral("<tr><td>%1</td><td>%2</td><td class='%3'>%4</td><td "
                            "class='right'>%5</td><td>%6</td></tr>")
                 .arg(QString::number(++n), esc(a.question),
                     a.correct ? QStringLiteral("right") : QStringLiteral("wrong"), esc(chosen),
                     esc(answer(a.right)), QString::number(qRound(a.seconds)));
    }
    h += QStringLiteral("</table>");
    // The loss-of-control section appears only when the sitting has integrity notes.
    if (!r.integrity.empty()) {
        h += QStringLiteral("<h2>Потеря контроля во время работы</h2><ul>");
        for (const IntegrityNote &note : r.integrity)
            h += QStringLiteral("<li class='note'>%1: %2 (%3 с)</li>")
                     .arg(note.at.toLocalTime().toString(QStringLiteral("HH:mm:ss")),
                         esc(note.text), QString::number(qRound(note.seconds)));
        h += QStringLiteral("</ul>");
    }
    h += QStringLiteral("</body></html>");
    return h;
}

// The second style block comes after kStyle, so its 8pt table font overrides the default size.
QString gradebookHtml(const Gradebook &g, const JournalHeading &heading)
{
    // Narrow columns: a term's days across a landscape page.
    QString h = QStringLiteral("<html><head>") + QLatin1String(kStyle)
        + QStringLiteral("<style>td.m,th.m{text-align:center} table{font-size:8pt}</style>"
                         "</head><body>");
    h += QStringLiteral("<h1>Журнал результатов: оценки</h1><p><b>%1</b></p>")
             .arg(esc(heading.text()));
    h += QStringLiteral(
        "<table border='1' cellspacing='0' width='100%'><thead><tr><th width='22%'>Ученик</th>");
    for (const GradebookColumn &c : g.columns)
        h += QStringLiteral("<th class='m'>%1</th>").arg(esc(c.title()));
    h += QStringLiteral("<th class='m'>Средний балл</th></tr></thead>");
    // One row per pupil: the name, one cell per column as g.cell gives it, then the row's average
    // in bold.
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        h += QStringLiteral("<tr><td>%1</td>").arg(esc(g.rows[r].pupil));
        for (std::size_t c = 0; c < g.columns.size(); ++c)
            h += QStringLiteral("<td class='m'>%1</td>").arg(esc(g.cell(r, c)));
        h += QStringLiteral("<td class='m'><b>%1</b></td></tr>").arg(g.average(r));
    }
    h += QStringLiteral("</table></body></html>");
    return h;
}

QString codeCardsHtml(const QString &className, const std::vector<PupilCode> &codes)
{
    QString h = QString::fromLatin1(kStyle);
    h += QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"6\" cellpadding=\"10\" "
                        "style=\"border-style:dashed\">");
    // Two cards to a row. An even index opens a row, an odd one closes it, and the last card
    // closes its row even when it is alone. With three codes, cards 0 and 1 share a row and card 2
    // sits in a row of its own.
    for (size_t i = 0; i < codes.size(); ++i) {
        if (i % 2 == 0)
            h += QStringLiteral("<tr>");
        h += QStringLiteral("<td width=\"50%\">Класс %1<br><b>%2</b><br>Код входа: "
                            "<span style=\"font-size:16pt\"><b>%3</b></span></td>")
                 .arg(esc(className), esc(codes[i].pupil), esc(codes[i].code));
        if (i % 2 == 1 || i + 1 == codes.size())
            h += QStringLiteral("</tr>");
    }
    return h + QStringLiteral("</table>");
}

void printHtml(const QString &html, QPrinter &printer, QPageLayout::Orientation orientation)
{
    // Page size and orientation are set before the document lays itself out on the printer.
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(orientation);
    QTextDocument document;
    document.setHtml(html);
    // Left unpaginated, the document lays itself out on the printer's pages and numbers them.
    document.print(&printer);
}

bool saveHtmlAsPdf(
    const QString &html, const QString &path, QString *error, QPageLayout::Orientation orientation)
{
    // The printer reports no failure of its own: the folder is checked first and the file after.
    QFile probe(path);
    // Opening for writing creates the file, or empties an existing one. It fails for a missing or
    // read-only folder and reports the system's reason.
    if (!probe.open(QIODevice::WriteOnly)) {
        if (error)
            *error = probe.errorString();
        return false;
    }
    probe.close();
    // Printing goes through the same printHtml as paper, so the PDF matches the printed page.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printHtml(html, printer, orientation);
    // A size of zero after printing means nothing was written; a missing file also reads as size
    // 0.
    if (QFileInfo(path).size() == 0) {
        if (error)
            *error = QStringLiteral("файл не записан");
        return false;
    }
    return true;
}

} // namespace kv
