#pragma once

#include <QString>

#include <algorithm>
#include <vector>

namespace kv::exchange {

// Why a question of a file was left out.
enum class SkipReason {
    AnswerCount, // detail: the number of answers found
    NoQuestionText,
    NoRightAnswer,
    MultipleRight,
    PartialCredit,
    Unencodable, // detail: the character
    BankMarker, // detail: the text
    TooLong,
    TrueFalse,
    ShortAnswer,
    Numerical,
    Matching,
    Essay,
    Description,
    MissingWord,
    UnclosedBrace,
    NoAnswerLine, // Aiken: no "ANSWER:" line
    AnswerLetter, // detail: the letter that names no answer
    MixedAlphabets,
    RepeatedLetter, // detail: the letter
    AnswerWithoutQuestion,
    UnclosedQuote,
    SameAnswers, // two answers (or all) alike: nobody could tell the right one
};

// What was changed on the way in without leaving the question out.
enum class NoteKind {
    HtmlFlattened,
    MarkdownFlattened,
    FeedbackDropped,
    GeneralFeedbackDropped,
    CharactersReplaced,
    WrongAnswersAlike,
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

// A section that received questions: its path ("Физика / Оптика") and how many.
struct Received
{
    QString section;
    int count = 0;
};

// A question the section already held (or got earlier from the same file); it is added all
// the same, and the teacher decides.
struct Duplicate
{
    int line = 0;
    QString section;
};

// A category nested deeper than the bank's tree may go, cut to that depth.
struct CutCategory
{
    int line = 0;
    QString category;
};

struct ImportReport
{
    // Each list names at most this many cases; a hostile file may hold millions.
    static constexpr size_t MaxListed = 1000;

    int taken = 0;
    // The line of a CSV header row passed over; 0 when none.
    int headerLine = 0;
    // Lines of a UTF-8 file with bytes UTF-8 has no meaning for (the first ones), and how many.
    std::vector<int> badByteLines;
    int badByteLineCount = 0;
    std::vector<Skip> skips; // the first MaxListed
    int skipped = 0; // all of them
    std::vector<Note> notes;
    // Filled where the questions are placed in the bank.
    std::vector<Received> received;
    std::vector<Duplicate> duplicates; // the first MaxListed
    int duplicated = 0;
    std::vector<CutCategory> cutCategories;

    // The skips, the listed ones at least.
    int skippedCount() const { return std::max(skipped, int(skips.size())); }
    int duplicatedCount() const { return std::max(duplicated, int(duplicates.size())); }

    // "Строка 14: у вопроса 3 ответа, нужно 4"
    static QString russian(const Skip &skip);
    static QString english(const Skip &skip);
    static QString russian(const Note &note);
    static QString english(const Note &note);

    // The whole report: the count taken, every skip, the sections that received questions
    // and every note, one a line.
    QString russianText() const;
    QString englishText() const;
};

} // namespace kv::exchange
