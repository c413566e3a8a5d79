#pragma once

#include "store/errors.h"

#include <QByteArrayView>

namespace kv {

// "'%s' is not a valid integer value": a number in the store that does not convert.
class ConvertError : public Error
{
public:
    explicit ConvertError(QByteArrayView text);
};

// A decimal integer after optional leading blanks, with an optional sign, as the store's
// settings lines hold it. Throws ConvertError.
int toInteger(QByteArrayView text);

} // namespace kv
