#pragma once

#include "exchange/importer.h"

#include <functional>
#include <span>

namespace kv::exchange {

// A line of the file as read, kept so that a character can be traced to its line.
struct SourceLine
{
    int number = 0;
    QString text;
};

// Where the readers hand their questions: the checks every format shares (texts to one
// line, Windows-1251, the store's own lines), then the result or the report.
class Collector
{
public:
    Collector(const ImportOptions &options, ImportResult &result)
        : m_options(options), m_result(result)
    {
    }

    // `lineOf` names the line of the file where a character of the question stands.
    void take(Question question, int line, const QStringList &category,
        const std::function<int(const QString &)> &lineOf);
    // The same with the question's lines in the file.
    void take(Question question, int line, const QStringList &category,
        std::span<const SourceLine> source);
    void skip(int line, SkipReason reason, const QString &detail = {});
    void note(int line, NoteKind kind);
    void categoriesSeen() { m_result.hasCategories = true; }
    void headerSkipped(int line) { m_result.report.headerLine = line; }
    std::optional<bool> csvHeader() const { return m_options.csvHeader; }
    bool replacing() const { return m_options.replaceUnknown; }

    // The first character of `text` that Windows-1251 has no place for ("" when none); a
    // pair of surrogates counts as one.
    static QString firstUnencodable(const QString &text);
    // Each such character (a surrogate pair as one) becomes "?"; true when any did.
    static bool replaceUnencodable(QString &text);

private:
    const ImportOptions &m_options;
    ImportResult &m_result;
};


} // namespace kv::exchange
