/*
 * Builds the interface font at an exact pixel size from a requested family, followed by two fixed
 * fallback families.
 */
#include "widgets/fonts.h"

#include <QStringList>

namespace kv {

QFont uiFont(const QString &family, int pixelSize, bool bold)
{
    QStringList families;
    const QString key = family.trimmed().toLower();
    // Two named families and a blank name are not passed on, which leaves only the fallbacks. The
    // match ignores case and surrounding spaces.
    if (key != QLatin1String("ms sans serif") && key != QLatin1String("arial") && !key.isEmpty())
        families << family;
    families << QStringLiteral("Liberation Sans") << QStringLiteral("DejaVu Sans");

    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // Pixel-exact layouts: keep glyph metrics at whole pixels like the original.
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace kv
