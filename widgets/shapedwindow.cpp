#include "widgets/shapedwindow.h"

#include <QEvent>
#include <QPainter>
#include <QSvgRenderer>

#include <vector>

namespace kv {

namespace {

// One rectangle per horizontal run of kept pixels.
template <typename Keep> QRegion regionOfRuns(const QImage &source, Keep keep)
{
    if (source.isNull())
        return {};
    const bool direct = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32;
    const QImage image = direct ? source : source.convertToFormat(QImage::Format_ARGB32);
    std::vector<QRect> rects;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const int width = image.width();
        int x = 0;
        while (x < width) {
            while (x < width && !keep(row[x]))
                ++x;
            const int start = x;
            while (x < width && keep(row[x]))
                ++x;
            if (x > start)
                rects.emplace_back(start, y, x - start, 1);
        }
    }
    QRegion region;
    region.setRects(rects.data(), int(rects.size()));
    return region;
}

} // namespace

QRegion regionWithout(const QImage &image, QRgb cut)
{
    const QRgb rgb = cut & RGB_MASK;
    return regionOfRuns(image, [rgb](QRgb pixel) { return (pixel & RGB_MASK) != rgb; });
}

QRegion opaqueRegion(const QImage &image, int minAlpha)
{
    return regionOfRuns(image, [minAlpha](QRgb pixel) { return qAlpha(pixel) >= minAlpha; });
}

QImage shapedPicture(const QString &svgPath, const QSize &size)
{
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid())
        return {};
    // Premultiplied, the colours are already laid over black, as the window's own colour is.
    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        renderer.render(&painter);
    }
    // Anti-aliased edges would leave reddish pixels that still count as window: decide each
    // pixel one way or the other.
    QImage result(size, QImage::Format_RGB32);
    const int width = size.width();
    const QRgb cut = ShapedWindow::cutColor;
    for (int y = 0; y < size.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = in[x];
            QRgb c = qAlpha(p) < 128 ? cut : (p | 0xff000000u);
            // A kept pixel is never exactly the cut colour.
            if (c == cut && qAlpha(p) >= 128)
                c = qRgb(254, 0, 0);
            out[x] = c;
        }
    }
    return result;
}

ShapedWindow::ShapedWindow(QWidget *parent)
    : QWidget(parent)
{
    Q_ASSERT(parent);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(parent->size());
    lower(); // the background, beneath every other control
    parent->installEventFilter(this);
}

void ShapedWindow::setImage(const QImage &image)
{
    m_image = image;
    m_shape = regionWithout(image, cutColor);
    applyMask();
    update();
}

void ShapedWindow::applyMask()
{
    if (m_image.isNull())
        return;
    QWidget *top = window();
    // The picture is drawn where this widget is; the window's mask is in its own terms.
    const QPoint offset = mapTo(top, QPoint(0, 0));
    top->setMask(m_shape.translated(offset));
}

void ShapedWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_image.isNull())
        painter.drawImage(QPoint(0, 0), m_image);
}

void ShapedWindow::showEvent(QShowEvent *event)
{
    // A hidden parent's resizes reach no filter until it is shown.
    resize(parentWidget()->size());
    applyMask();
    QWidget::showEvent(event);
}

bool ShapedWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        resize(parentWidget()->size());
    return QWidget::eventFilter(watched, event);
}

} // namespace kv
