#pragma once

// The bank as the journal's server keeps it for the sittings it runs: every publish is a new
// version, written whole in one transaction as the teacher's role; a sitting keeps the
// version it was drawn from.

#include "journal/journal.h"
#include "journal/settings.h"
#include "journal/sitting.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

namespace kv {

struct PublishedSection
{
    QByteArray id;
    QByteArray parent; // empty for a top-level node
    QString name;
    bool ticked = false;
    QString marks; // the node's marks in the tree ("Work", "Had")
};

struct PublishedQuestion
{
    QByteArray sectionId;
    QString question;
    QString right;
    std::array<QString, 3> wrong;
};

struct PublishedBank
{
    SittingMode mode = SittingMode::Game;
    int questionCount = 15;
    QString timeText = QStringLiteral("00.25.00");
    int timeSeconds = 25 * 60;
    bool reviewAllowed = false;
    std::vector<PublishedSection> sections; // in the tree's order, parents before children
    std::vector<PublishedQuestion> questions;
};

// The bank in the data folder `dir`, as the pupil's program would read it. Throws
// JournalError with the reason in Russian.
PublishedBank readBankForPublishing(const QString &dir);

// Publishes the bank on the server of `settings` as `teacher`, with the marks the sittings
// are scored by; the new version's number. Throws JournalError.
qint64 publishBank(const JournalSettings &settings, const JournalLogin &teacher,
    const PublishedBank &bank, const MarkThresholds &marks);

} // namespace kv
