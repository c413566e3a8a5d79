#pragma once

// The printed test paper's layout (QTextDocument), beside the print dialog that asks for it; it
// lives with the printing so that exchange/ and the command-line tools link no Qt Gui.

#include "exchange/question.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QTextDocument;

namespace kv::exchange {

// One paper's shuffle, made from its seed alone, so the seed printed on a paper names it.
struct PaperVariant
{
    quint32 seed = 0;
    // order[i]: which question stands as number i + 1.
    std::vector<int> order;
    // answers[i][k]: which answer of question order[i] stands under letter k (0 is the right one).
    std::vector<std::array<int, 4>> answers;

    // `drawn` of the `questionCount` questions (all when it is out of range), in shuffled
    // order, each with its answers shuffled.
    static PaperVariant shuffled(int questionCount, quint32 seed, int drawn = -1);
    // The letter of the right answer of number i + 1: 0 for А ... 3 for Г.
    int rightLetter(int i) const;
};

enum class KeyPlacement { AfterEachPaper, AllAtEnd };

// The answers' letters on a paper.
inline constexpr std::array<char16_t, 4> PaperLetters { u'А', u'Б', u'В', u'Г' };

// A section printed as test papers with their answer keys: a heading (subject and section), a
// line for the pupil's name, class and date, the questions numbered with their answers lettered
// А–Г, and the paper's code (its seed) in the top right corner. A key lists the right letters
// in rows of ten; after each paper it begins a page of its own, at the end the keys follow one
// another, none parted across two pages.
class TestPaper
{
public:
    TestPaper(QString subject, QString section, std::vector<Question> questions);

    // `seeds` gives the number of papers and the shuffle of each.
    void setVariants(std::vector<quint32> seeds);
    // Each paper draws this many of the questions (0, or more than there are: all of them).
    void setQuestionsPerVariant(int count);
    int questionsPerVariant() const;
    void setKeyPlacement(KeyPlacement placement) { m_keys = placement; }
    const std::vector<PaperVariant> &variants() const { return m_variants; }

    // The papers and keys laid out on the device's pages (A4, 15 mm margins are set on it
    // first): a question's lines never part across two pages; a key always begins a page.
    std::unique_ptr<QTextDocument> layout(QPagedPaintDevice &device) const;
    // Paints every page with its number at the foot; the page count.
    int print(QPagedPaintDevice &device) const;

    // Where things landed in a layout, for checking it: the first and last page (from 0) of
    // each question of each paper, and the first page of each key, in printing order.
    struct Pages
    {
        std::vector<std::vector<std::pair<int, int>>> questions;
        std::vector<int> keys;
        // The last page of each key, and the share of a page's height it takes.
        std::vector<int> keyEnds;
        std::vector<double> keyHeights;
        std::vector<int> paperStarts;
        int count = 0;
    };
    Pages pages(QPagedPaintDevice &device) const;

private:
    struct Built;
    Built build(QPagedPaintDevice &device) const;

    QString m_subject;
    QString m_section;
    std::vector<Question> m_questions;
    std::vector<quint32> m_seeds;
    int m_perVariant = 0;
    std::vector<PaperVariant> m_variants;
    KeyPlacement m_keys = KeyPlacement::AfterEachPaper;
};

} // namespace kv::exchange
