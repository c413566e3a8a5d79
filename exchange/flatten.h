#pragma once

#include <QString>

namespace kv::exchange {

// Marked-up question texts as the plain text the bank holds: tags go, line-making tags
// become line breaks, entities are decoded, and runs of blanks collapse as a browser shows
// them.
QString flattenHtml(const QString &html);
// Emphasis, code marks, headings, list marks and link targets go; the words stay.
QString flattenMarkdown(const QString &markdown);

} // namespace kv::exchange
