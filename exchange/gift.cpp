/*
 * Reads and writes questions in Moodle's GIFT text format. readGift hands the lines to
 * GiftItems::read, which gathers blank-line-separated items into m_text while noting where each
 * line starts, so lineOf can trace text back to its file line. flush passes each item to item(),
 * which takes a "$CATEGORY:" item as the category for the items after it and otherwise turns the
 * item into a question with one right and three wrong answers, or a skip with its reason.
 * giftEscape, giftUnescape and giftCategory are shared with writeGift, whose category lines the
 * reader maps back to the same path.
 */
#include "exchange/gift.h"

#include "exchange/collector.h"
#include "exchange/flatten.h"
#include "exchange/textlines.h"
#include "store/banktext.h"

#include <algorithm>

#include <QRegularExpression>

namespace kv::exchange {

namespace {

// Items longer than this are left out whole; it keeps a file without blank lines in bounds.
constexpr qsizetype MaxItemChars = 4 << 20;

// The first position at or after `from` where `c` stands unescaped, or -1.
qsizetype findUnescaped(const QString &s, QChar c, qsizetype from = 0)
{
    // A backslash hides the character after it: in `a\}b}` the first unescaped '}' is at 4.
    for (qsizetype i = from; i < s.size(); ++i) {
        if (s.at(i) == u'\\') {
            ++i;
            continue;
        }
        if (s.at(i) == c)
            return i;
    }
    return -1;
}

qsizetype findUnescaped(const QString &s, QStringView what, qsizetype from = 0)
{
    for (qsizetype i = from; i < s.size(); ++i) {
        if (s.at(i) == u'\\') {
            ++i;
            continue;
        }
        // The match must start at an unescaped character; `what` must not be empty, as its first
        // character is read.
        if (s.at(i) == what.front() && QStringView(s).sliced(i).startsWith(what))
            return i;
    }
    return -1;
}

struct Answer
{
    QChar mark;      // '=' or '~'
    QString text;    // escaped, trimmed, without weight and feedback
    bool weighted = false;
    double weight = 0;
    bool arrow = false; // "->": a matching pair
};

// "%50%" at the start of an answer.
bool takeWeight(QString &text, double &weight)
{
    // A whole or decimal percentage, negative allowed, with a comma read as a point: "%33,3%x"
    // gives 33.3 and leaves "x"; a '%' without such a number leaves the text as it was.
    if (!QStringView(text).trimmed().startsWith(u'%'))
        return false;
    static const QRegularExpression re(QStringLiteral("^\\s*%(-?[0-9]+(?:[.,][0-9]*)?)%"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    weight = m.captured(1).replace(u',', u'.').toDouble();
    text.remove(0, m.capturedLength());
    return true;
}

enum class TextFormat { Moodle, Html, Markdown };

TextFormat takeFormat(QString &text)
{
    // Only one of the four known marks is taken; "[plain]" counts as Moodle's own format, and any
    // other bracket stays part of the text.
    if (!QStringView(text).trimmed().startsWith(u'['))
        return TextFormat::Moodle;
    static const QRegularExpression re(
        QStringLiteral("^\\s*\\[(html|moodle|plain|markdown)\\]"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return TextFormat::Moodle;
    const QString name = m.captured(1).toLower();
    text.remove(0, m.capturedLength());
    if (name == u"html")
        return TextFormat::Html;
    if (name == u"markdown")
        return TextFormat::Markdown;
    return TextFormat::Moodle;
}

QString finish(const QString &escaped, TextFormat format)
{
    // Escapes are undone before HTML or Markdown is flattened, so the flattener sees the
    // characters as written.
    QString t = giftUnescape(escaped);
    if (format == TextFormat::Html)
        t = flattenHtml(t);
    else if (format == TextFormat::Markdown)
        t = flattenMarkdown(t);
    return t.trimmed();
}

class GiftItems
{
public:
    explicit GiftItems(Collector &out) : m_out(out) {}

    // The item's lines are decoded straight into its text; a blank line ends the item.
    void read(TextLines &lines)
    {
        int number = 0;
        bool cut = false;
        for (;;) {
            // Each pass appends one line after a '\n' separator; every path that drops the line
            // truncates back to `at`, so m_text holds only the item's kept lines.
            const qsizetype at = m_text.size();
            qsizetype from = at > 0 ? at + 1 : 0;
            if (at > 0)
                m_text += u'\n';
            if (!lines.nextInto(m_text, number, cut)) {
                m_text.truncate(at);
                break;
            }
            const QStringView added = QStringView(m_text).sliced(from).trimmed();
            if (added.isEmpty()) {
                m_text.truncate(at);
                flush();
                continue;
            }
            // A comment line is dropped even inside an item and doesn't end it.
            if (added.startsWith(u"//")) {
                m_text.truncate(at);
                continue;
            }
            if (!m_starts.empty() && !m_tooLong && startsNewItem(added)) {
                // No blank line between this item and the last: the last is complete.
                const QString line = added.toString();
                m_text.truncate(at);
                flush();
                m_text = line;
                from = 0;
            }
            const QStringView kept = QStringView(m_text).sliced(from);
            m_lastIsCategory = kept.startsWith(u"$CATEGORY:", Qt::CaseInsensitive);
            m_lastClosed = endsWithUnescaped(kept, u'}');
            // m_start takes the number of the item's first kept line; once the item is too long it
            // no longer moves, so TooLong is reported where the item began.
            if (m_starts.empty() && !m_tooLong)
                m_start = number;
            // A cut line or more than MaxItemChars makes the text be thrown away line by line
            // until the next blank line; no new item is split off meanwhile, so what follows up to
            // that blank line goes with it.
            if (cut || m_text.size() > MaxItemChars)
                m_tooLong = true;
            if (m_tooLong) {
                m_text.truncate(0);
                continue;
            }
            m_starts.emplace_back(from, number);
        }
        flush();
    }

private:
    // Moodle wants a blank line between items; files from elsewhere often put a question
    // right under its "$CATEGORY:" line or under the last question's closing brace.
    bool startsNewItem(QStringView line) const
    {
        // "Q1 {=a ~b}" followed directly by "Q2 {=c ~d}" gives two items, as does a question right
        // under a category line.
        if (line.startsWith(u"$CATEGORY:", Qt::CaseInsensitive))
            return true;
        if (m_lastIsCategory)
            return true;
        return m_lastClosed && (line.startsWith(u"::") || hasUnescaped(line, u'{'));
    }

    static bool hasUnescaped(QStringView s, QChar c)
    {
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (s.at(i) == u'\\')
                ++i;
            else if (s.at(i) == c)
                return true;
        }
        return false;
    }

    static bool endsWithUnescaped(QStringView s, QChar c)
    {
        s = s.trimmed();
        if (!s.endsWith(c))
            return false;
        qsizetype slashes = 0;
        // Counts backslashes before the brace: an even number escape each other, so `a\\}` ends
        // with a brace but `a\}` doesn't.
        for (qsizetype i = s.size() - 2; i >= 0 && s.at(i) == u'\\'; --i)
            ++slashes;
        return slashes % 2 == 0;
    }

    void flush()
    {
        m_lastIsCategory = false;
        m_lastClosed = false;
        // With no kept lines and nothing too long there is nothing to report, as after a second
        // blank line.
        if (m_starts.empty() && !m_tooLong)
            return;
        if (m_tooLong)
            m_out.skip(m_start, SkipReason::TooLong);
        else
            item();
        m_text.truncate(0);
        m_starts.clear();
        m_tooLong = false;
    }

    // The file's line where `what` first stands in the item.
    int lineOf(const QString &what) const
    {
        // `what` is searched in the raw item text; when it isn't found there, the item's first
        // line stands.
        const qsizetype at = m_text.indexOf(what);
        int line = m_start;
        for (const auto &[from, number] : m_starts) {
            if (at >= 0 && from <= at)
                line = number;
        }
        return line;
    }

    void item();
    void category(const QString &path);

    Collector &m_out;
    QString m_text;
    // Where each line of the item begins in m_text, and its number in the file.
    std::vector<std::pair<qsizetype, int>> m_starts;
    bool m_tooLong = false;
    int m_start = 0;
    // The item's last line: a "$CATEGORY:" line; a line that ends with a closing brace.
    bool m_lastIsCategory = false;
    bool m_lastClosed = false;

    QStringList m_category;
    // A category name with a character the bank can't hold: its questions are left out.
    QString m_categoryBad;
    int m_categoryLine = 0;
};

void GiftItems::category(const QString &path)
{
    m_out.categoriesSeen();
    // A new category line replaces the last and clears its bad character, so only questions up to
    // the next category line are left out.
    m_category = giftCategory(path);
    m_categoryBad.clear();
    m_categoryLine = m_start;
    bool replaced = false;
    for (QString &name : m_category) {
        name = banktext::oneLine(name).trimmed();
        const QString bad = Collector::firstUnencodable(name);
        if (bad.isEmpty())
            continue;
        // With replacing on, each bad character becomes '?' and one note goes out for the line;
        // otherwise the first bad character is kept for the skip reports.
        if (m_out.replacing())
            replaced = Collector::replaceUnencodable(name) || replaced;
        else if (m_categoryBad.isEmpty())
            m_categoryBad = bad;
    }
    // A name of blanks and control characters only names nothing.
    m_category.removeAll(QString());
    if (replaced)
        m_out.note(m_start, NoteKind::CharactersReplaced);
}

void GiftItems::item()
{
    QString s = m_text.trimmed();
    const int line = m_start;

    // Only the first line of a category item is its path.
    if (s.startsWith(u'$') && s.startsWith(u"$CATEGORY:", Qt::CaseInsensitive)) {
        category(s.mid(10).section(u'\n', 0, 0));
        return;
    }
    if (!m_categoryBad.isEmpty()) {
        m_out.skip(m_categoryLine, SkipReason::Unencodable, m_categoryBad);
        return;
    }

    // "::title::" goes: the bank has no place for it.
    if (s.startsWith(u"::")) {
        const qsizetype close = findUnescaped(s, u"::", 2);
        if (close >= 0)
            s = s.mid(close + 2).trimmed();
    }
    // The format note goes out even when the item is skipped further on.
    const TextFormat format = takeFormat(s);
    if (format == TextFormat::Html)
        m_out.note(line, NoteKind::HtmlFlattened);
    else if (format == TextFormat::Markdown)
        m_out.note(line, NoteKind::MarkdownFlattened);

    const qsizetype open = findUnescaped(s, u'{');
    if (open < 0) {
        m_out.skip(line, SkipReason::Description);
        return;
    }
    const qsizetype close = findUnescaped(s, u'}', open + 1);
    if (close < 0) {
        m_out.skip(line, SkipReason::UnclosedBrace);
        return;
    }
    const QString text = s.left(open);
    QString part = s.mid(open + 1, close - open - 1);
    // Anything after the closing brace, as in "The {=sun ~moon} rises", is reported as
    // MissingWord; the question text must end at the brace.
    if (!QStringView(s).sliced(close + 1).trimmed().isEmpty()) {
        m_out.skip(line, SkipReason::MissingWord);
        return;
    }

    const qsizetype general = findUnescaped(part, u"####");
    if (general >= 0) {
        part.truncate(general);
        m_out.note(line, NoteKind::GeneralFeedbackDropped);
    }
    part = part.trimmed();
    if (part.isEmpty()) {
        m_out.skip(line, SkipReason::Essay);
        return;
    }
    if (part.startsWith(u'#')) {
        m_out.skip(line, SkipReason::Numerical);
        return;
    }
    static const QRegularExpression trueFalse(
        QStringLiteral("^(T|TRUE|F|FALSE)(\\s*#.*)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // The first-letter check keeps the regular expression off most answer blocks; "T", "FALSE" and
    // "true#Feedback" all match.
    const QChar lead = part.at(0).toUpper();
    if ((lead == u'T' || lead == u'F') && trueFalse.match(part).hasMatch()) {
        m_out.skip(line, SkipReason::TrueFalse);
        return;
    }

    // The answers: each begins at an unescaped "=" or "~".
    std::vector<Answer> answers;
    bool feedback = false;
    {
        // Text before the first mark has begin < 0 and is dropped; each mark closes the answer
        // before it, so "=a#ok ~%0%b" gives "a" with its feedback dropped and "b" with weight 0.
        qsizetype i = 0;
        qsizetype begin = -1;
        QChar mark;
        const auto close = [&](qsizetype end) {
            if (begin < 0)
                return;
            QString raw = part.mid(begin, end - begin);
            Answer a;
            a.mark = mark;
            a.weighted = takeWeight(raw, a.weight);
            const qsizetype hash = findUnescaped(raw, u'#');
            if (hash >= 0) {
                raw.truncate(hash);
                feedback = true;
            }
            a.arrow = findUnescaped(raw, u"->") >= 0;
            a.text = raw.trimmed();
            answers.push_back(std::move(a));
        };
        for (; i < part.size(); ++i) {
            const QChar c = part.at(i);
            if (c == u'\\') {
                ++i;
                continue;
            }
            if (c == u'=' || c == u'~') {
                close(i);
                mark = c;
                begin = i + 1;
            }
        }
        close(part.size());
    }
    if (feedback)
        m_out.note(line, NoteKind::FeedbackDropped);

    if (answers.empty()) {
        m_out.skip(line, SkipReason::AnswerCount, QStringLiteral("0"));
        return;
    }
    // Only '=' answers leave no wrong answers: with any "->" the item is reported as Matching,
    // else as ShortAnswer.
    const bool allRight = std::all_of(answers.begin(), answers.end(),
        [](const Answer &a) { return a.mark == u'='; });
    if (allRight && std::any_of(answers.begin(), answers.end(), [](const Answer &a) { return a.arrow; })) {
        m_out.skip(line, SkipReason::Matching);
        return;
    }
    if (allRight) {
        m_out.skip(line, SkipReason::ShortAnswer);
        return;
    }
    int right = 0;
    bool partial = false;
    // '=' counts as right, and so does '~' with weight 100; any other weight on '=', or one other
    // than 0 and 100 on '~', is partial credit.
    for (const Answer &a : answers) {
        if (a.mark == u'=') {
            if (a.weighted && a.weight != 100)
                partial = true;
            ++right;
        } else if (a.weighted) {
            if (a.weight == 100)
                ++right;
            else if (a.weight != 0)
                partial = true;
        }
    }
    if (partial) {
        m_out.skip(line, SkipReason::PartialCredit);
        return;
    }
    if (right > 1) {
        m_out.skip(line, SkipReason::MultipleRight);
        return;
    }
    if (right == 0) {
        m_out.skip(line, SkipReason::NoRightAnswer);
        return;
    }
    int given = 0;
    for (const Answer &a : answers)
        given += a.text.isEmpty() ? 0 : 1;
    // Checked after the right answers are counted, so two right answers report MultipleRight even
    // when the count is off too.
    if (answers.size() != 4 || given != 4) {
        m_out.skip(line, SkipReason::AnswerCount, QString::number(given == 4 ? int(answers.size()) : given));
        return;
    }

    Question q;
    q.text = finish(text, format);
    // The right answer goes to answers[0] and the wrong ones to 1..3 in file order: "{~a =b ~c
    // ~d}" gives b, a, c, d.
    int wrong = 1;
    for (const Answer &a : answers) {
        const bool isRight = a.mark == u'=' || (a.weighted && a.weight == 100);
        q.answers[size_t(isRight ? 0 : wrong++)] = finish(a.text, format);
    }
    // The lambda lets the Collector name the file line where a given piece of text stands.
    m_out.take(std::move(q), line, m_category, [this](const QString &bad) { return lineOf(bad); });
}

} // namespace

QStringList giftCategory(const QString &path)
{
    QStringList parts;
    QString part;
    const QString p = path.trimmed();
    // "//" is a literal '/' inside a name and a single '/' separates names: "$course$/top/Default
    // for X/A//B/C" gives "A/B" and "C".
    for (qsizetype i = 0; i < p.size(); ++i) {
        if (p.at(i) == u'/') {
            if (i + 1 < p.size() && p.at(i + 1) == u'/') {
                part += u'/';
                ++i;
                continue;
            }
            parts << part.trimmed();
            part.clear();
            continue;
        }
        part += p.at(i);
    }
    parts << part.trimmed();
    parts.removeAll(QString());
    // Only the first part can be a "$...$" context; then leading "top" and default-category names
    // go, as many as stand there.
    static const QRegularExpression context(QStringLiteral("^\\$[A-Za-z0-9_]*\\$$"));
    if (!parts.isEmpty() && context.match(parts.first()).hasMatch())
        parts.removeFirst();
    while (!parts.isEmpty()
        && (parts.first().compare(u"top", Qt::CaseInsensitive) == 0
            || parts.first().startsWith(u"Default for ", Qt::CaseInsensitive)
            || parts.first().startsWith(u"По умолчанию для ", Qt::CaseInsensitive)))
        parts.removeFirst();
    return parts;
}

QString giftUnescape(const QString &text)
{
    if (!text.contains(u'\\'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A lone backslash at the end, or one before a character outside the escape set, stays as
        // written: `50\%` keeps its backslash.
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar n = text.at(i + 1);
        if (n == u'n') {
            out += u'\n';
            ++i;
        } else if (QStringView(u"~=#{}:\\").contains(n)) {
            out += n;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

namespace {
bool isGiftSpecial(QChar c)
{
    switch (c.unicode()) {
    case u'~':
    case u'=':
    case u'#':
    case u'{':
    case u'}':
    case u':':
    case u'\\':
        return true;
    default:
        return false;
    }
}
} // namespace

QString giftEscape(const QString &text, bool questionText)
{
    QString out;
    if (std::none_of(text.cbegin(), text.cend(), isGiftSpecial)) {
        out = text;
    } else {
        out.reserve(text.size() + 8);
        for (const QChar c : text) {
            if (isGiftSpecial(c))
                out += u'\\';
            out += c;
        }
    }
    // A text that would read as a comment or a format mark keeps its start under "[plain]".
    if (questionText && (out.startsWith(u"//") || out.startsWith(u'[')))
        out.prepend(QStringLiteral("[plain]"));
    return out;
}

void readGift(TextLines &lines, Collector &out)
{
    GiftItems items(out);
    items.read(lines);
}

QByteArray writeGift(const std::vector<ExportSection> &sections)
{
    QString out;
    for (const ExportSection &section : sections) {
        // "$course$/top" starts every path and giftCategory drops both on reading; each '/' in a
        // name is doubled so it reads back as one name.
        QStringList path { QStringLiteral("$course$"), QStringLiteral("top") };
        for (const QString &name : section.path)
            path << QString(name).replace(u'/', QStringLiteral("//"));
        out += QStringLiteral("$CATEGORY: ") + path.join(u'/') + QStringLiteral("\n\n");
        for (const Question &q : section.questions) {
            out += giftEscape(q.text, true);
            // An answer that begins with "%" would read as a weight: its own weight goes first.
            const auto answer = [&out](QStringView mark, QStringView weight, const QString &a) {
                out += mark;
                if (a.startsWith(u'%'))
                    out += weight;
                out += giftEscape(a, false);
            };
            // Each question stays on one line with a blank line after it, as the reader splits
            // items: "Q { =right ~w1 ~w2 ~w3 }".
            answer(u"{ =", u"%100%", q.answers[0]);
            for (int i = 1; i < 4; ++i)
                answer(u" ~", u"%0%", q.answers[size_t(i)]);
            out += QStringLiteral(" }\n\n");
        }
    }
    return out.toUtf8();
}

} // namespace kv::exchange
