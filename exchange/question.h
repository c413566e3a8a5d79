#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace kv::exchange {

// One question as the bank holds it: the text and four answers, the right one first.
struct Question
{
    QString text;
    std::array<QString, 4> answers;

    friend bool operator==(const Question &, const Question &) = default;
};

// A question read from a file, with where it stood and the category it was filed under
// (subject, section, sub-sections; empty when the file names none).
struct ImportedQuestion
{
    Question question;
    int line = 0;
    QStringList category;
};

// The questions of one subject or section on their way out, with its path of names.
struct ExportSection
{
    QStringList path;
    std::vector<Question> questions;
};

enum class Format { Gift, Aiken, Csv };

} // namespace kv::exchange
