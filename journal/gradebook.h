#pragma once

#include "journal/journal.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

// What the gradebook's columns stand for: a day, or a work (the day, the mode and the
// sections). Games and control works never share a column.
enum class GradebookColumns { ByDate, ByWork };

struct GradebookColumn
{
    QDate day; // local date
    SittingMode mode = SittingMode::ControlWork;
    QString sections; // by work only
    QString title() const; // "05.12", "05.12 игра", "05.12 Дроби"
};

struct GradebookRow
{
    QString pupil;
    bool hidden = false; // off the class list, kept for the marks it has
    std::vector<std::vector<int>> marks; // one list a column, in the order sat
    std::vector<int> allMarks() const;
};

// A class's marks: pupils down in the Russian alphabet, columns in date order.
struct Gradebook
{
    QString className;
    std::vector<GradebookColumn> columns;
    std::vector<GradebookRow> rows;

    // "4", two sittings of a day "3 5", nothing sat "".
    QString cell(std::size_t row, std::size_t column) const;
    QString average(std::size_t row) const;
};

// `pupils`: the class list with its hidden pupils; `sittings`: the class's sittings of the
// period. Every pupil on the list has a row, a hidden one only with marks in the period, a
// name on no list but in a sitting too.
Gradebook makeGradebook(const QString &className, const std::vector<PupilInfo> &pupils,
    const std::vector<SittingRow> &sittings, GradebookColumns by);

// The average mark to two places, halves up, with a decimal comma ("4,33"); empty without marks.
QString averageMarkText(const std::vector<int> &marks);

// The grid for a spreadsheet, in the shape shown: a header row ("Ученик", the columns,
// "Средний балл") and a row a pupil, in the journal's CSV form.
QByteArray gradebookCsv(const Gradebook &gradebook);

} // namespace kv
