#include "exchange/importreport.h"

#include "store/sectiontree.h"

#include <QStringList>

#include <algorithm>

namespace kv::exchange {

namespace {

QString answersRu(int n)
{
    const int tens = n % 100;
    const int ones = n % 10;
    if (ones == 1 && tens != 11)
        return QStringLiteral("%1 ответ").arg(n);
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14))
        return QStringLiteral("%1 ответа").arg(n);
    return QStringLiteral("%1 ответов").arg(n);
}

QString codePoint(const QString &character)
{
    const uint code = character.isEmpty() ? 0 : character.toUcs4().value(0);
    return QStringLiteral("U+") + QString::number(code, 16).toUpper().rightJustified(4, u'0');
}

QString russianReason(const Skip &s)
{
    switch (s.reason) {
    case SkipReason::AnswerCount:
        return QStringLiteral("у вопроса %1, нужно 4").arg(answersRu(s.detail.toInt()));
    case SkipReason::NoQuestionText:
        return QStringLiteral("нет текста вопроса");
    case SkipReason::NoRightAnswer:
        return QStringLiteral("нет правильного ответа");
    case SkipReason::MultipleRight:
        return QStringLiteral("несколько правильных ответов, нужен один");
    case SkipReason::PartialCredit:
        return QStringLiteral("ответы с частичными баллами");
    case SkipReason::Unencodable:
        if (s.detail == QChar(QChar::ReplacementCharacter))
            return QStringLiteral("байты, которые не читаются как UTF-8");
        return QStringLiteral("символ «%1» (%2) нельзя сохранить в кодировке Windows-1251")
            .arg(s.detail, codePoint(s.detail));
    case SkipReason::BankMarker:
        return QStringLiteral("текст «%1» нельзя сохранить в базе").arg(s.detail);
    case SkipReason::TooLong:
        return QStringLiteral("слишком длинный текст");
    case SkipReason::TrueFalse:
        return QStringLiteral("вопрос «верно/неверно», нужен выбор из четырёх ответов");
    case SkipReason::ShortAnswer:
        return QStringLiteral("вопрос с коротким ответом, нужен выбор из четырёх ответов");
    case SkipReason::Numerical:
        return QStringLiteral("вопрос с числовым ответом, нужен выбор из четырёх ответов");
    case SkipReason::Matching:
        return QStringLiteral("вопрос на соответствие, нужен выбор из четырёх ответов");
    case SkipReason::Essay:
        return QStringLiteral("вопрос-эссе, нужен выбор из четырёх ответов");
    case SkipReason::Description:
        return QStringLiteral("описание без ответов");
    case SkipReason::MissingWord:
        return QStringLiteral("вопрос с пропущенным словом (текст после «}»)");
    case SkipReason::UnclosedBrace:
        return QStringLiteral("нет закрывающей скобки «}»");
    case SkipReason::NoAnswerLine:
        return QStringLiteral("нет строки «ANSWER:»");
    case SkipReason::AnswerLetter:
        return QStringLiteral("в строке «ANSWER:» буква «%1», такого ответа нет").arg(s.detail);
    case SkipReason::MixedAlphabets:
        return QStringLiteral("буквы ответов из разных алфавитов");
    case SkipReason::RepeatedLetter:
        return QStringLiteral("буква ответа «%1» повторяется").arg(s.detail);
    case SkipReason::AnswerWithoutQuestion:
        return QStringLiteral("ответ без вопроса");
    case SkipReason::UnclosedQuote:
        return QStringLiteral("кавычка не закрыта");
    case SkipReason::SameAnswers:
        return QStringLiteral("ответы совпадают");
    }
    return {};
}

QString englishReason(const Skip &s)
{
    switch (s.reason) {
    case SkipReason::AnswerCount: {
        const int n = s.detail.toInt();
        return QStringLiteral("the question has %1 answer%2, 4 needed")
            .arg(n)
            .arg(n == 1 ? QString() : QStringLiteral("s"));
    }
    case SkipReason::NoQuestionText:
        return QStringLiteral("the question has no text");
    case SkipReason::NoRightAnswer:
        return QStringLiteral("no right answer");
    case SkipReason::MultipleRight:
        return QStringLiteral("more than one right answer, one needed");
    case SkipReason::PartialCredit:
        return QStringLiteral("answers with partial credit");
    case SkipReason::Unencodable:
        if (s.detail == QChar(QChar::ReplacementCharacter))
            return QStringLiteral("bytes that are not UTF-8");
        return QStringLiteral("the character \"%1\" (%2) has no place in Windows-1251")
            .arg(s.detail, codePoint(s.detail));
    case SkipReason::BankMarker:
        return QStringLiteral("the text \"%1\" cannot be stored in the bank").arg(s.detail);
    case SkipReason::TooLong:
        return QStringLiteral("the text is too long");
    case SkipReason::TrueFalse:
        return QStringLiteral("true/false question, multiple choice of four needed");
    case SkipReason::ShortAnswer:
        return QStringLiteral("short answer question, multiple choice of four needed");
    case SkipReason::Numerical:
        return QStringLiteral("numerical question, multiple choice of four needed");
    case SkipReason::Matching:
        return QStringLiteral("matching question, multiple choice of four needed");
    case SkipReason::Essay:
        return QStringLiteral("essay question, multiple choice of four needed");
    case SkipReason::Description:
        return QStringLiteral("description without answers");
    case SkipReason::MissingWord:
        return QStringLiteral("missing word question (text after \"}\")");
    case SkipReason::UnclosedBrace:
        return QStringLiteral("no closing \"}\"");
    case SkipReason::NoAnswerLine:
        return QStringLiteral("no \"ANSWER:\" line");
    case SkipReason::AnswerLetter:
        return QStringLiteral("\"ANSWER:\" names the letter \"%1\", which no answer has")
            .arg(s.detail);
    case SkipReason::MixedAlphabets:
        return QStringLiteral("the answer letters mix Latin and Cyrillic");
    case SkipReason::RepeatedLetter:
        return QStringLiteral("the answer letter \"%1\" repeats").arg(s.detail);
    case SkipReason::AnswerWithoutQuestion:
        return QStringLiteral("an answer without a question");
    case SkipReason::UnclosedQuote:
        return QStringLiteral("unclosed quote");
    case SkipReason::SameAnswers:
        return QStringLiteral("answers are the same");
    }
    return {};
}

QString russianNote(NoteKind kind)
{
    switch (kind) {
    case NoteKind::HtmlFlattened:
        return QStringLiteral("HTML сведён к простому тексту");
    case NoteKind::MarkdownFlattened:
        return QStringLiteral("Markdown сведён к простому тексту");
    case NoteKind::FeedbackDropped:
        return QStringLiteral("отзывы к ответам отброшены");
    case NoteKind::GeneralFeedbackDropped:
        return QStringLiteral("общий отзыв отброшен");
    case NoteKind::CharactersReplaced:
        return QStringLiteral("символы, которых нет в Windows-1251, заменены на «?»");
    case NoteKind::WrongAnswersAlike:
        return QStringLiteral("неверные ответы совпадают");
    }
    return {};
}

QString englishNote(NoteKind kind)
{
    switch (kind) {
    case NoteKind::HtmlFlattened:
        return QStringLiteral("HTML flattened to plain text");
    case NoteKind::MarkdownFlattened:
        return QStringLiteral("Markdown flattened to plain text");
    case NoteKind::FeedbackDropped:
        return QStringLiteral("answer feedback dropped");
    case NoteKind::GeneralFeedbackDropped:
        return QStringLiteral("general feedback dropped");
    case NoteKind::CharactersReplaced:
        return QStringLiteral("characters Windows-1251 cannot hold replaced with \"?\"");
    case NoteKind::WrongAnswersAlike:
        return QStringLiteral("wrong answers repeat");
    }
    return {};
}

// The notes of one kind together, in the order each kind first came.
std::vector<std::pair<NoteKind, std::vector<int>>> notesByKind(const std::vector<Note> &notes)
{
    std::vector<std::pair<NoteKind, std::vector<int>>> out;
    for (const Note &n : notes) {
        auto it = std::find_if(out.begin(), out.end(), [&](const auto &p) { return p.first == n.kind; });
        if (it == out.end())
            it = out.insert(out.end(), { n.kind, {} });
        it->second.push_back(n.line);
    }
    return out;
}

// "7, 14, 21" and, past ten numbers (of `total`), how many more.
QString lineList(const std::vector<int> &lines, qsizetype total, const QString &more)
{
    constexpr size_t Shown = 10;
    QStringList parts;
    for (size_t i = 0; i < lines.size() && i < Shown; ++i)
        parts << QString::number(lines[i]);
    QString text = parts.join(QStringLiteral(", "));
    const qsizetype shown = qsizetype(std::min(lines.size(), Shown));
    if (total > shown)
        text += u' ' + more.arg(total - shown);
    return text;
}

QString lineList(const std::vector<int> &lines, const QString &more)
{
    return lineList(lines, qsizetype(lines.size()), more);
}

} // namespace

QString ImportReport::russian(const Skip &skip)
{
    return QStringLiteral("Строка %1: %2").arg(skip.line).arg(russianReason(skip));
}

QString ImportReport::english(const Skip &skip)
{
    return QStringLiteral("line %1: %2").arg(skip.line).arg(englishReason(skip));
}

QString ImportReport::russian(const Note &note)
{
    return QStringLiteral("Строка %1: %2").arg(note.line).arg(russianNote(note.kind));
}

QString ImportReport::english(const Note &note)
{
    return QStringLiteral("line %1: %2").arg(note.line).arg(englishNote(note.kind));
}

QString ImportReport::russianText() const
{
    QStringList out;
    out << QStringLiteral("Принято вопросов: %1").arg(taken);
    out << QStringLiteral("Пропущено вопросов: %1").arg(skippedCount());
    if (headerLine > 0)
        out << QStringLiteral("строка %1: заголовок пропущен").arg(headerLine);
    for (const Skip &s : skips)
        out << russian(s);
    if (skippedCount() > int(skips.size()))
        out << QStringLiteral("и ещё %1").arg(skippedCount() - int(skips.size()));
    if (!received.empty()) {
        out << QString() << QStringLiteral("Добавлено в разделы:");
        for (const Received &r : received)
            out << QStringLiteral("«%1»: %2").arg(r.section).arg(r.count);
    }
    if (!notes.empty() || !duplicates.empty() || !cutCategories.empty() || badByteLineCount > 0) {
        out << QString() << QStringLiteral("Замечания:");
        if (badByteLineCount > 0) {
            out << QStringLiteral("%1 %2: байты, которые не читаются как UTF-8")
                       .arg(badByteLineCount == 1 ? QStringLiteral("Строка")
                                                  : QStringLiteral("Строки"),
                           lineList(badByteLines, badByteLineCount, QStringLiteral("и ещё %1")));
        }
        for (const auto &[kind, lines] : notesByKind(notes)) {
            out << QStringLiteral("%1 %2: %3")
                       .arg(lines.size() == 1 ? QStringLiteral("Строка") : QStringLiteral("Строки"),
                           lineList(lines, QStringLiteral("и ещё %1")), russianNote(kind));
        }
        for (const CutCategory &c : cutCategories) {
            out << QStringLiteral("Строка %1: категория «%2» вложена глубже %3 уровней, "
                                  "лишние уровни отброшены")
                       .arg(c.line)
                       .arg(c.category)
                       .arg(kMaxTreeDepth);
        }
        for (const Duplicate &d : duplicates) {
            out << QStringLiteral("Строка %1: такой вопрос уже есть в разделе «%2»")
                       .arg(d.line)
                       .arg(d.section);
        }
        if (duplicatedCount() > int(duplicates.size())) {
            out << QStringLiteral("и ещё %1 таких вопросов")
                       .arg(duplicatedCount() - int(duplicates.size()));
        }
    }
    return out.join(u'\n');
}

QString ImportReport::englishText() const
{
    QStringList out;
    out << QStringLiteral("%1 question%2 imported, %3 skipped")
               .arg(taken)
               .arg(taken == 1 ? QString() : QStringLiteral("s"))
               .arg(skippedCount());
    if (headerLine > 0)
        out << QStringLiteral("line %1: header skipped").arg(headerLine);
    for (const Skip &s : skips)
        out << english(s);
    if (skippedCount() > int(skips.size()))
        out << QStringLiteral("and %1 more").arg(skippedCount() - int(skips.size()));
    for (const Received &r : received)
        out << QStringLiteral("added to \"%1\": %2").arg(r.section).arg(r.count);
    if (badByteLineCount > 0) {
        out << QStringLiteral("note: %1 %2: bytes that are not UTF-8")
                   .arg(badByteLineCount == 1 ? QStringLiteral("line") : QStringLiteral("lines"),
                       lineList(badByteLines, badByteLineCount, QStringLiteral("and %1 more")));
    }
    for (const auto &[kind, lines] : notesByKind(notes)) {
        out << QStringLiteral("note: %1 %2: %3")
                   .arg(lines.size() == 1 ? QStringLiteral("line") : QStringLiteral("lines"),
                       lineList(lines, QStringLiteral("and %1 more")), englishNote(kind));
    }
    for (const CutCategory &c : cutCategories) {
        out << QStringLiteral("note: line %1: the category \"%2\" is nested deeper than %3 "
                              "levels; the levels below were dropped")
                   .arg(c.line)
                   .arg(c.category)
                   .arg(kMaxTreeDepth);
    }
    for (const Duplicate &d : duplicates) {
        out << QStringLiteral("note: line %1: the same question is already in \"%2\"")
                   .arg(d.line)
                   .arg(d.section);
    }
    if (duplicatedCount() > int(duplicates.size()))
        out << QStringLiteral("note: and %1 more such questions")
                   .arg(duplicatedCount() - int(duplicates.size()));
    return out.join(u'\n');
}

} // namespace kv::exchange
