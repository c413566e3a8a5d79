#pragma once

// What the journal window puts on paper and in PDF: the summary, the gradebook, a sitting.

#include "journal/gradebook.h"
#include "journal/journal.h"
#include "journal/pupilcodes.h"

#include <QPageLayout>

#include <QString>

class QPrinter;

namespace kv {

// The heading of a printed page: the class and the dates the filter covers.
struct JournalHeading
{
    QString className; // empty: every class
    QString pupil; // empty: every pupil
    QDate from;
    QDate to;

    QString text() const;
};

// The pages as HTML for QTextDocument: tables with a repeated header row, so that they break
// across pages cleanly.
QString summaryHtml(const JournalSummary &summary, const JournalHeading &heading);
QString sittingHtml(const SittingRecord &sitting);
// The gradebook's grid as the page shows it, for A4 landscape.
QString gradebookHtml(const Gradebook &gradebook, const JournalHeading &heading);

// The pupils' sign-in codes as cards to cut, two to a row: the class, the name, the code.
QString codeCardsHtml(const QString &className, const std::vector<PupilCode> &codes);

// A4, the document's own page numbers at the foot of each page.
void printHtml(const QString &html, QPrinter &printer,
    QPageLayout::Orientation orientation = QPageLayout::Portrait);
// False with the reason when the file cannot be written.
bool saveHtmlAsPdf(const QString &html, const QString &path, QString *error,
    QPageLayout::Orientation orientation = QPageLayout::Portrait);

} // namespace kv
