/*
 * Parses store numbers: leading blanks, one optional sign, then decimal digits up to the end;
 * anything else throws ConvertError with the text decoded from Windows-1251.
 */
#include "store/number.h"

#include "store/cp1251.h"

#include <QString>

#include <limits>

namespace kv {

namespace {
std::string convertMessage(QByteArrayView text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(cp1251::decode(text)).toStdString();
}
} // namespace

ConvertError::ConvertError(QByteArrayView text) : Error(convertMessage(text)) { }

int toInteger(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Empty text, only blanks, or a bare sign has no digit and is refused.
    if (i == text.size())
        throw ConvertError(text);
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            throw ConvertError(text);
        value = value * 10 + (c - '0');
        // Checked after every digit, so value never grows past int by more than one digit; a
        // negative number may reach one past the maximum, so -2147483648 is accepted.
        if (value > std::numeric_limits<int>::max() + (negative ? 1LL : 0LL))
            throw ConvertError(text);
    }
    return int(negative ? -value : value);
}

} // namespace kv
