#pragma once

#include <QString>

#include <vector>

namespace kv::exchange {

// Why a question of a file was left out.
enum class SkipReason {
    AnswerCount,      // detail: the number of answers found
    NoQuestionText,
    NoRightAnswer,
    MultipleRight,
    PartialCredit,
    Unencodable,      // detail: the character
    BankMarker,       // detail: the text
    TooLong,
    TrueFalse,
    ShortAnswer,
    Numerical,
    Matching,
    Essay,
    Description,
    MissingWord,
    UnclosedBrace,
    NoAnswerLine,     // Aiken: no "ANSWER:" line
    AnswerLetter,     // detail: the letter that names no answer
    MixedAlphabets,
    RepeatedLetter,   // detail: the letter
    AnswerWithoutQuestion,
    UnclosedQuote,
};

// What was changed on the way in without leaving the question out.
enum class NoteKind {
    HtmlFlattened,
    MarkdownFlattened,
    FeedbackDropped,
    GeneralFeedbackDropped,
    CharactersReplaced,
};

struct Skip
{
    int line = 0;
    SkipReason reason = SkipReason::AnswerCount;
    QString detail;
};

struct Note
{
    int line = 0;
    NoteKind kind = NoteKind::HtmlFlattened;
};

struct ImportReport
{
    int taken = 0;
    // The line of a CSV header row passed over; 0 when none.
    int headerLine = 0;
    std::vector<Skip> skips;
    std::vector<Note> notes;

    // "Строка 14: у вопроса 3 ответа, нужно 4"
    static QString russian(const Skip &skip);
    static QString english(const Skip &skip);
    static QString russian(const Note &note);
    static QString english(const Note &note);

    // The whole report: the count taken, every skip and every note, one a line.
    QString russianText() const;
    QString englishText() const;
};

} // namespace kv::exchange
