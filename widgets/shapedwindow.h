#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>

namespace kv {

// Every pixel of the image except those of colour `cut` (alpha not looked at).
QRegion regionWithout(const QImage &image, QRgb cut);
// Every pixel whose alpha is at least `minAlpha`.
QRegion opaqueRegion(const QImage &image, int minAlpha = 128);

// Renders an SVG picture at `size` for a shaped window: what the picture leaves
// see-through becomes pure red (255, 0, 0), the rest is made opaque. Returns a null
// image when the file cannot be read as SVG.
QImage shapedPicture(const QString &svgPath, const QSize &size);

// Fills its parent window's client area with a background picture and cuts the top-level
// window to that picture's outline: pure red (255, 0, 0) pixels are left out.
class ShapedWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ShapedWindow(QWidget *parent);

    static constexpr QRgb cutColor = 0xffff0000;

    void setImage(const QImage &image);
    QImage image() const { return m_image; }
    // The region cut out of the picture, in this widget's coordinates.
    QRegion shape() const { return m_shape; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyMask();

    QImage m_image;
    QRegion m_shape;
};

} // namespace kv
