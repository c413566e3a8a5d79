/*
 * Makes user text safe to store as one line of the bank, and detects text that would read as a
 * bank marker or directive if stored as a line.
 */
#include "store/banktext.h"

#include <algorithm>

namespace kv::banktext {

namespace {
bool breaksLine(QChar c)
{
    return c == u'\r' || c == u'\n' || c == u'\t' || c == QChar(0) || c == QChar::LineSeparator
        || c == QChar::ParagraphSeparator;
}
} // namespace

// Every line-breaking character becomes one space, so the length stays the same, for example
// "a\nb" becomes "a b".
QString oneLine(QString text)
{
    // Most texts hold no such character: they are handed back without a copy.
    if (std::none_of(text.cbegin(), text.cend(), breaksLine))
        return text;
    for (QChar &c : text) {
        if (breaksLine(c))
            c = u' ';
    }
    return text;
}

// "*End" is matched exactly, but "*Begin*" and the three directives are matched in any case, so
// "*end" passes while "#pass" is refused.
bool breaksBank(const QString &text)
{
    if (!text.startsWith(u'*') && !text.startsWith(u'#'))
        return false;
    if (text == u"*End")
        return true;
    if (text.startsWith(u"*Begin*", Qt::CaseInsensitive))
        return true;
    for (const char *directive : { "#Pass", "#AllowQ", "#Control" }) {
        if (text.compare(QLatin1String(directive), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace kv::banktext
