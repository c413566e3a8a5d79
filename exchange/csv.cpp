/*
 * Reads and writes the bank's questions as CSV. readCsv feeds each line from TextLines to a
 * CsvRecords, which joins lines while a quoted cell stays open, splits each record on the
 * separator picked from the first non-blank line, passes over a header row and hands every other
 * record to the Collector as a question or as a skip with its reason. isCsvHeader and csvSeparator
 * serve both the reader and csvFirstRowIsHeader, which makes the same guess from one line of a
 * device. writeCsv goes the other way, quoting a cell only where the reader would otherwise split
 * or trim it.
 */
#include "exchange/csv.h"

#include "exchange/collector.h"
#include "exchange/textlines.h"

namespace kv::exchange {

namespace {

// A record of more than 4 << 20 = 4,194,304 characters, summed over its lines, is reported as
// TooLong and its text isn't kept.
constexpr qsizetype MaxRecordChars = 4 << 20;

// A header cell names a column: question, answer, right or wrong, in Russian or English,
// with or without a number, in any case ("Wrong 1", "Правильный ответ", "неверный2").
bool namesColumn(const QString &cell)
{
    static const QStringList words { QStringLiteral("question"), QStringLiteral("questions"),
        QStringLiteral("вопрос"), QStringLiteral("вопросы"), QStringLiteral("answer"),
        QStringLiteral("answers"), QStringLiteral("ответ"), QStringLiteral("ответы"),
        QStringLiteral("right"), QStringLiteral("correct"), QStringLiteral("правильный"),
        QStringLiteral("правильные"), QStringLiteral("верный"), QStringLiteral("верные"),
        QStringLiteral("wrong"), QStringLiteral("неверный"), QStringLiteral("неверные"),
        QStringLiteral("неправильный"), QStringLiteral("неправильные") };
    bool any = false;
    QString word;
    // Closes the word built so far; any non-letter closes one, so "Wrong 1" gives the known word
    // "wrong" and the digit adds nothing, while "Answer:x" fails on "x" and "---" fails because
    // `any` stays false.
    const auto ends = [&]() {
        if (word.isEmpty())
            return true;
        any = true;
        const bool known = words.contains(word);
        word.clear();
        return known;
    };
    for (const QChar c : cell) {
        if (c.isLetter()) {
            word += c.toLower();
        } else if (!ends()) {
            return false;
        }
    }
    return ends() && any;
}

class CsvRecords
{
public:
    explicit CsvRecords(Collector &out) : m_out(out) {}

    void line(const QString &text, int number, bool cut)
    {
        if (!m_inQuotes) {
            // The first non-blank line picks the separator for the whole file; blank lines before
            // it are passed over, and later ones make an empty record that record() drops.
            if (m_separator.isNull()) {
                if (text.trimmed().isEmpty())
                    return;
                m_separator = csvSeparator(text);
            }
            m_start = number;
            m_cells.clear();
            m_cell.clear();
            m_size = 0;
            m_tooLong = false;
            m_source.clear();
        } else {
            // A quoted cell that goes on to the next line.
            m_cell += u'\n';
        }
        // A too-long record is still parsed to its end so that quotes keep their place, but
        // append() stops growing cells and m_source stops growing.
        if (cut)
            m_tooLong = true;
        m_size += text.size();
        if (m_size > MaxRecordChars)
            m_tooLong = true;
        if (!m_tooLong)
            m_source.push_back({ number, text });

        // Inside quotes a doubled quote is one literal quote and a single one closes the cell;
        // what follows the closing quote is appended as plain text, so `"a"b` reads as `ab`.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (m_inQuotes) {
                if (c == u'"') {
                    if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                        append(c);
                        ++i;
                    } else {
                        m_inQuotes = false;
                    }
                } else {
                    append(c);
                }
                continue;
            }
            if (c == m_separator) {
                m_cells << m_cell;
                m_cell.clear();
                m_cellBlank = true;
            } else if (c == u'"' && m_cellBlank) {
                m_cell.clear();
                m_inQuotes = true;
                m_cellBlank = false;
            } else {
                append(c);
                if (!c.isSpace())
                    m_cellBlank = false;
            }
        }
        if (!m_inQuotes) {
            m_cells << m_cell;
            m_cell.clear();
            m_cellBlank = true;
            record();
        }
    }

    void finish()
    {
        if (m_inQuotes)
            m_out.skip(m_start, SkipReason::UnclosedQuote);
    }

private:
    void append(QChar c)
    {
        if (!m_tooLong)
            m_cell += c;
    }

    void record()
    {
        if (m_tooLong) {
            m_out.skip(m_start, SkipReason::TooLong);
            return;
        }
        // Trimming and dropping trailing empty cells lets "Q;A;B;C;D;;" keep five cells and makes
        // a line of separators only no record at all.
        QStringList cells = m_cells;
        for (QString &c : cells)
            c = c.trimmed();
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        if (cells.isEmpty())
            return;
        if (m_firstRecord) {
            m_firstRecord = false;
            if (m_out.csvHeader().value_or(isCsvHeader(cells))) {
                m_out.headerSkipped(m_start);
                return;
            }
        }
        const QStringList answers = cells.mid(1);
        int given = 0;
        for (const QString &a : answers)
            given += a.isEmpty() ? 0 : 1;
        if (cells.at(0).isEmpty()) {
            m_out.skip(m_start, SkipReason::NoQuestionText);
            return;
        }
        // The detail is the count of filled answers, or, when exactly four are filled, the number
        // of answer columns: "Q;A;;B;C;D" reports 5 and "Q;A;B;C" reports 3.
        if (answers.size() != 4 || given != 4) {
            m_out.skip(m_start, SkipReason::AnswerCount,
                QString::number(given == 4 ? int(answers.size()) : given));
            return;
        }
        Question q;
        q.text = cells.at(0);
        for (int i = 0; i < 4; ++i)
            q.answers[size_t(i)] = answers.at(i);
        m_out.take(std::move(q), m_start, {}, m_source);
    }

    Collector &m_out;
    QChar m_separator;
    bool m_inQuotes = false;
    bool m_firstRecord = true;
    bool m_tooLong = false;
    qsizetype m_size = 0;
    int m_start = 0;
    QStringList m_cells;
    QString m_cell;
    // Nothing but blanks in the cell so far: a quote there opens a quoted cell.
    bool m_cellBlank = true;
    std::vector<SourceLine> m_source;
};

QString quoted(const QString &cell)
{
    // Any of the three separators the reader may pick, a quote, or outer blanks that record()
    // would trim force quoting; inner quotes are doubled, so `a"b` becomes `"a""b"`.
    const bool needs = cell.contains(u';') || cell.contains(u'"') || cell.contains(u',')
        || cell.contains(u'\t') || cell != cell.trimmed();
    if (!needs)
        return cell;
    return u'"' + QString(cell).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

} // namespace

bool isCsvHeader(const QStringList &cells)
{
    // Blank cells count neither way, so "Question;;Answer" is a header but a lone "Question"
    // isn't.
    int named = 0;
    for (const QString &cell : cells) {
        if (cell.trimmed().isEmpty())
            continue;
        if (!namesColumn(cell))
            return false;
        ++named;
    }
    return named >= 2;
}

bool csvFirstRowIsHeader(QIODevice &in)
{
    TextLines lines(in);
    QString text;
    int number = 0;
    bool cut = false;
    // Only the first non-blank line is looked at, split by a plain quote toggle with the quotes
    // dropped; an empty device gives false.
    while (lines.next(text, number, cut)) {
        if (text.trimmed().isEmpty())
            continue;
        const QChar separator = csvSeparator(text);
        QStringList cells { QString() };
        bool quoted = false;
        for (const QChar c : text) {
            if (c == u'"')
                quoted = !quoted;
            else if (c == separator && !quoted)
                cells << QString();
            else
                cells.last() += c;
        }
        return isCsvHeader(cells);
    }
    return false;
}

QChar csvSeparator(const QString &firstLine)
{
    const QChar candidates[] = { u';', u'\t', u',' };
    int counts[3] = { 0, 0, 0 };
    bool inQuotes = false;
    for (const QChar c : firstLine) {
        if (c == u'"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (inQuotes)
            continue;
        for (int k = 0; k < 3; ++k)
            counts[k] += c == candidates[k] ? 1 : 0;
    }
    // A candidate that splits the line into exactly five columns wins outright, in the order ";",
    // tab, ",": "Q, with comma;A;B;C;D" gives ";".
    for (int k = 0; k < 3; ++k) {
        if (counts[k] == 4)
            return candidates[k];
    }
    // Otherwise the most frequent wins and a tie keeps the earlier candidate; a line with none of
    // them gives ";".
    int best = 0;
    for (int k = 1; k < 3; ++k) {
        if (counts[k] > counts[best])
            best = k;
    }
    return candidates[best];
}

void readCsv(TextLines &lines, Collector &out)
{
    CsvRecords records(out);
    QString text;
    int number = 0;
    bool cut = false;
    while (lines.next(text, number, cut))
        records.line(text, number, cut);
    records.finish();
}

QByteArray writeCsv(const std::vector<ExportSection> &sections)
{
    // Every cell of this header row names a column, so the reader passes over it when reading the
    // file back.
    QString out = QStringLiteral("\uFEFFВопрос;Правильный ответ;Неправильный ответ 1;"
                                 "Неправильный ответ 2;Неправильный ответ 3\r\n");
    for (const ExportSection &section : sections) {
        for (const Question &q : section.questions) {
            out += quoted(q.text);
            for (const QString &a : q.answers) {
                out += u';';
                out += quoted(a);
            }
            out += QStringLiteral("\r\n");
        }
    }
    return out.toUtf8();
}

} // namespace kv::exchange
