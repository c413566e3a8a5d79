#pragma once

#include "exchange/question.h"

#include <QByteArray>

namespace kv::exchange {

class Collector;
class TextLines;

// Aiken: a question line, answer lines "A." / "A)" to "D." / "D)" (or the Cyrillic "А)" to
// "Г)", one alphabet to a question), then "ANSWER: X".
void readAiken(TextLines &lines, Collector &out);

// The right answer as "A)", Latin letters, UTF-8.
QByteArray writeAiken(const std::vector<ExportSection> &sections);

} // namespace kv::exchange
