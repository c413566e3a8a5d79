#include "store/banktext.h"

namespace kv::banktext {

QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\t' || c == QChar(0) || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

bool breaksBank(const QString &text)
{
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
