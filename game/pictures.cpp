/*
 * Produces the game's images. One is a 128 x 128 tile generated with a fixed-seed xorshift
 * sequence. The other two are SVG files from the program's compiled-in resources, rendered into
 * images of the requested size.
 */
#include "game/pictures.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cstdint>

static void initGameQrc()
{
    Q_INIT_RESOURCE(game);
}

namespace kv {

namespace {
QImage renderSvg(const QString &path, const QSize &size)
{
    // The resource bundle is registered once, on the first render, by a function-local static
    // whose initializer runs the registration; later calls skip it.
    static const bool registered = (initGameQrc(), true);
    Q_UNUSED(registered);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Black shows through wherever the SVG leaves pixels transparent.
    image.fill(Qt::black);
    QSvgRenderer renderer(path);
    // The picture is stretched to fill the whole size, whatever the SVG's own proportions.
    renderer.setAspectRatioMode(Qt::IgnoreAspectRatio);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}
} // namespace

QImage darkBlueTexture()
{
    // Fine noise over deep blue with a faint diagonal weave; the same seed every time, so
    // the tiles always meet the same way.
    QImage image(128, 128, QImage::Format_RGB32);
    std::uint32_t state = 0x2545F491u;
    for (int y = 0; y < 128; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 128; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int n = int(state % 20);
            const int weave = ((x + y) % 16 < 2 || (x - y + 128) % 16 < 2) ? 10 : 0;
            row[x] = qRgb(6 + n / 3, 10 + n / 2 + weave / 2, 48 + n + weave);
        }
    }
    return image;
}

QImage ladderPhoto()
{
    return renderSvg(QStringLiteral(":/game/photo.svg"), QSize(180, 133));
}

QImage answersBackdrop(const QSize &size)
{
    return renderSvg(QStringLiteral(":/game/answers.svg"), size);
}

} // namespace kv
