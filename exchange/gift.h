#pragma once

#include "exchange/question.h"

#include <QByteArray>

namespace kv::exchange {

class Collector;
class TextLines;

// GIFT as Moodle writes and reads it. Only multiple choice with one "=" and three "~"
// answers is taken; every other kind is left out with its reason.
void readGift(TextLines &lines, Collector &out);

// A "$CATEGORY:" path: split at "/", "//" standing for a slash, without the context
// ("$course$"), "top" and "Default for ..." parts Moodle puts in front.
QStringList giftCategory(const QString &path);

// GIFT's escapes undone: \~ \= \# \{ \} \: \\ and \n (a line break).
QString giftUnescape(const QString &text);
// A question text that would read as a comment or a format mark is put under "[plain]".
QString giftEscape(const QString &text, bool questionText);

// Each section under its "$CATEGORY:", one question a line, UTF-8.
QByteArray writeGift(const std::vector<ExportSection> &sections);

} // namespace kv::exchange
