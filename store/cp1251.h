#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>

// Windows-1251, the single-byte code page of every text the bank holds.
namespace kv::cp1251 {

QString decode(QByteArrayView bytes);

// The bytes of the text, or nothing when a character has no place in the code page.
std::optional<QByteArray> encode(const QString &text);

// Lower-case fold of every byte, built from the codec itself (decode, lower, encode).
const std::array<unsigned char, 256> &foldTable();

// Whole-text comparison that ignores letter case, Cyrillic included.
bool equalsIgnoreCase(QByteArrayView a, QByteArrayView b);

} // namespace kv::cp1251
