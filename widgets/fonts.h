#pragma once

#include <QFont>
#include <QString>

namespace kv {

// The windows name the fonts of the original design ("MS Sans Serif", "Arial"); these map
// to metric-compatible free fonts at the given pixel size. Any other family is used as is,
// with the same fallbacks behind it.
QFont uiFont(const QString &family, int pixelSize, bool bold = false);

} // namespace kv
