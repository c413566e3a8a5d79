#pragma once

#include "exchange/importreport.h"
#include "exchange/question.h"
#include "exchange/textlines.h"

#include <QByteArray>

#include <optional>

class QIODevice;

namespace kv::exchange {

struct ImportOptions
{
    // Characters that Windows-1251 can't hold become "?" instead of leaving the question out.
    bool replaceUnknown = false;
    // Whether a CSV file's first row is a header; unset: guessed from its cells.
    std::optional<bool> csvHeader;
    // The file's encoding; unset: guessed (guessEncoding).
    std::optional<Encoding> encoding;
};

struct ImportResult
{
    std::vector<ImportedQuestion> questions;
    ImportReport report;
    // A GIFT file that files its questions under "$CATEGORY:" lines.
    bool hasCategories = false;
    Encoding encoding = Encoding::Utf8;
};

// Reads every question of a GIFT, Aiken or CSV text. Only questions the bank can hold are
// taken (a text and four answers, one of them right, every character in Windows-1251, no
// text the store would read as its own line); each other one is in the report with its line
// and reason. Texts come out as one line each, trimmed. Never throws on bad input.
ImportResult importText(QIODevice &in, Format format, const ImportOptions &options = {});
ImportResult importBytes(const QByteArray &bytes, Format format, const ImportOptions &options = {});

// The file's format from its name: *.gift → GIFT, *.csv → CSV, *.txt → Aiken unless its
// text reads as GIFT (a line holding "{" ... "}" or "$CATEGORY:").
Format formatFromName(const QString &fileName);

} // namespace kv::exchange
