#include "exchange/aiken.h"

#include "exchange/collector.h"
#include "exchange/textlines.h"
#include "store/banktext.h"

#include <optional>

namespace kv::exchange {

namespace {

enum class Alphabet { Latin, Cyrillic };

// A letter as one of the alphabets reads it. Cyrillic А, В and С look like Latin A, B and C
// (and are typed for them), so those three count for either.
struct Letter
{
    QChar c;
    int latin = -1;    // position when read as Latin, -1 when not a Latin letter
    int cyrillic = -1; // position when read as Cyrillic
    bool ambiguous() const { return latin >= 0 && cyrillic >= 0; }
};

std::optional<Letter> letterOf(QChar c)
{
    static const QString latin = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    static const QString cyrillic = QStringLiteral("АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ");
    // Look-alikes: the letter of the other alphabet typed in its place.
    static const QString latinLike = QStringLiteral("АВС"); // Cyrillic А, В, С look like A, B, C
    static const QString cyrillicLike = QStringLiteral("ABC"); // Latin A, B, C look like А, В, С
    Letter l { c };
    if (const qsizetype i = latin.indexOf(c); i >= 0)
        l.latin = int(i);
    if (const qsizetype i = cyrillic.indexOf(c); i >= 0)
        l.cyrillic = int(i);
    if (const qsizetype i = latinLike.indexOf(c); i >= 0)
        l.latin = int(i);
    if (const qsizetype i = cyrillicLike.indexOf(c); i >= 0)
        l.cyrillic = int(cyrillic.indexOf(QStringLiteral("АВС").at(i)));
    if (l.latin < 0 && l.cyrillic < 0)
        return std::nullopt;
    return l;
}

struct AnswerLine
{
    Letter letter;
    QString text;
    int number = 0;
};

// "A) text", "A. text", "А) text"; the mark needs a blank (or the end) after it.
std::optional<AnswerLine> answerLine(const QString &line, int number)
{
    if (line.size() < 2 || (line.at(1) != u')' && line.at(1) != u'.'))
        return std::nullopt;
    if (line.size() > 2 && !line.at(2).isSpace())
        return std::nullopt;
    const std::optional<Letter> letter = letterOf(line.at(0));
    if (!letter)
        return std::nullopt;
    return AnswerLine { *letter, line.mid(2).trimmed(), number };
}

bool isAnswerKey(const QString &line)
{
    return line.startsWith(u"ANSWER:", Qt::CaseInsensitive);
}

// A question's text and answers are kept up to this many characters; past it the question is
// only followed to its key, to be left out as too long. At most this many answers are kept
// (one per letter); more are only counted.
constexpr qsizetype MaxQuestionChars = 4 << 20;
constexpr int MaxAnswers = 26;

class AikenQuestions
{
public:
    explicit AikenQuestions(Collector &out) : m_out(out) {}

    void line(const QString &raw, int number, bool cut)
    {
        // Read the line as the bank will keep it: characters the bank turns into blanks (a zero
        // byte, a stray carriage return) must not hide an "ANSWER:" or an answer's letter.
        const QString line = banktext::oneLine(raw).trimmed();
        if (line.isEmpty())
            return;
        if (isAnswerKey(line)) {
            if (!m_open) {
                m_out.skip(number, SkipReason::AnswerWithoutQuestion);
                return;
            }
            close(line.mid(7).trimmed());
            return;
        }
        // With no question open, a line like "А. С. Пушкин ..." is a question's text.
        if (m_open) {
            if (std::optional<AnswerLine> a = answerLine(line, number)) {
                if (cut)
                    tooLong();
                if (++m_answerCount <= MaxAnswers && keep(line.size())) {
                    m_answers.push_back(std::move(*a));
                    m_source.push_back({ number, line });
                }
                return;
            }
        }
        if (m_answerCount > 0) {
            // A new question while the last one still waits for its key.
            m_out.skip(m_line, SkipReason::NoAnswerLine);
            reset();
        }
        if (!m_open) {
            m_open = true;
            m_line = number;
        }
        if (cut)
            tooLong();
        if (!keep(line.size()))
            return;
        // A question text that runs over several lines becomes one line.
        if (!m_question.isEmpty())
            m_question += u' ';
        m_question += line;
        m_source.push_back({ number, line });
    }

    void finish()
    {
        if (m_open)
            m_out.skip(m_line, SkipReason::NoAnswerLine);
    }

private:
    // Counts a line of `chars` more kept; false (and nothing kept any more) once the question
    // is too long. Each line costs some characters' worth besides its own: a question of a
    // million one-letter lines is as long as one of a few long ones.
    bool keep(qsizetype chars)
    {
        if (m_tooLong)
            return false;
        m_kept += chars + 32;
        if (m_kept > MaxQuestionChars)
            tooLong();
        return !m_tooLong;
    }

    void tooLong()
    {
        m_tooLong = true;
        m_question = QString();
        m_answers = {};
        m_source = {};
    }

    void reset()
    {
        m_open = false;
        m_question.clear();
        m_answers.clear();
        m_source.clear();
        m_tooLong = false;
        m_kept = 0;
        m_answerCount = 0;
    }

    void close(const QString &key)
    {
        const int line = m_line;
        const std::vector<AnswerLine> answers = std::move(m_answers);
        const QString text = m_question;
        const std::vector<SourceLine> source = std::move(m_source);
        const bool tooLong = m_tooLong;
        const int total = m_answerCount;
        reset();

        if (tooLong) {
            m_out.skip(line, SkipReason::TooLong);
            return;
        }
        // The alphabet: a letter only one alphabet has decides it; look-alikes follow.
        bool latin = false, cyrillic = false;
        for (const AnswerLine &a : answers) {
            if (a.letter.ambiguous())
                continue;
            (a.letter.latin >= 0 ? latin : cyrillic) = true;
        }
        if (latin && cyrillic) {
            m_out.skip(line, SkipReason::MixedAlphabets);
            return;
        }
        const Alphabet alphabet = cyrillic ? Alphabet::Cyrillic : Alphabet::Latin;
        const auto position = [alphabet](const Letter &l) {
            return alphabet == Alphabet::Latin ? l.latin : l.cyrillic;
        };

        int given = 0;
        for (const AnswerLine &a : answers)
            given += a.text.isEmpty() ? 0 : 1;
        if (total != 4 || given != 4) {
            m_out.skip(line, SkipReason::AnswerCount,
                QString::number(given == 4 || total > MaxAnswers ? total : given));
            return;
        }
        std::array<bool, 32> seen {};
        for (const AnswerLine &a : answers) {
            const int p = position(a.letter);
            if (p < 0 || p >= int(seen.size())) {
                m_out.skip(line, SkipReason::MixedAlphabets);
                return;
            }
            if (seen[size_t(p)]) {
                m_out.skip(a.number, SkipReason::RepeatedLetter, QString(a.letter.c));
                return;
            }
            seen[size_t(p)] = true;
        }

        const std::optional<Letter> k = key.isEmpty() ? std::nullopt : letterOf(key.at(0).toUpper());
        int right = -1;
        if (k && key.mid(1).trimmed().isEmpty()) {
            for (size_t i = 0; i < answers.size(); ++i) {
                if (position(answers[i].letter) == position(*k) && position(*k) >= 0)
                    right = int(i);
            }
        }
        if (right < 0) {
            m_out.skip(line, SkipReason::AnswerLetter, key);
            return;
        }

        Question q;
        q.text = text;
        q.answers[0] = answers[size_t(right)].text;
        int wrong = 1;
        for (size_t i = 0; i < answers.size(); ++i) {
            if (int(i) != right)
                q.answers[size_t(wrong++)] = answers[i].text;
        }
        m_out.take(std::move(q), line, {}, source);
    }

    Collector &m_out;
    bool m_open = false;
    QString m_question;
    int m_line = 0;
    std::vector<AnswerLine> m_answers;
    int m_answerCount = 0;
    std::vector<SourceLine> m_source;
    qsizetype m_kept = 0;
    bool m_tooLong = false;
};

} // namespace

void readAiken(TextLines &lines, Collector &out)
{
    AikenQuestions questions(out);
    QString text;
    int number = 0;
    bool cut = false;
    while (lines.next(text, number, cut))
        questions.line(text, number, cut);
    questions.finish();
}

QByteArray writeAiken(const std::vector<ExportSection> &sections)
{
    QString out;
    for (const ExportSection &section : sections) {
        for (const Question &q : section.questions) {
            out += q.text;
            out += QStringLiteral("\nA) ") + q.answers[0];
            out += QStringLiteral("\nB) ") + q.answers[1];
            out += QStringLiteral("\nC) ") + q.answers[2];
            out += QStringLiteral("\nD) ") + q.answers[3];
            out += QStringLiteral("\nANSWER: A\n\n");
        }
    }
    return out.toUtf8();
}

} // namespace kv::exchange
