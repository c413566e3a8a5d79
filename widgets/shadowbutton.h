#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kv {

// A flat button whose face stands off a drop shadow and sinks onto it while pressed.
// Its face may be transparent (only the outline and the caption drawn over the parent).
// It takes no focus when clicked.
class ShadowButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(QColor faceColor READ faceColor WRITE setFaceColor)
    Q_PROPERTY(bool transparent READ isTransparent WRITE setTransparent)
    Q_PROPERTY(QColor outlineColor READ outlineColor WRITE setOutlineColor)
    Q_PROPERTY(Qt::PenStyle outlineStyle READ outlineStyle WRITE setOutlineStyle)
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor)
    Q_PROPERTY(int shadowDepth READ shadowDepth WRITE setShadowDepth)

public:
    explicit ShadowButton(QWidget *parent = nullptr);
    explicit ShadowButton(const QString &caption, QWidget *parent = nullptr);

    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    QColor faceColor() const { return m_faceColor; }
    void setFaceColor(const QColor &color);
    bool isTransparent() const { return m_transparent; }
    void setTransparent(bool on);
    QColor outlineColor() const { return m_outlineColor; }
    void setOutlineColor(const QColor &color);
    Qt::PenStyle outlineStyle() const { return m_outlineStyle; }
    void setOutlineStyle(Qt::PenStyle style);
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor &color);
    int shadowDepth() const { return m_shadowDepth; }
    void setShadowDepth(int pixels);
    void setHandCursor(bool on);

    // Where the face is drawn in the current (pressed or raised) state.
    QRect faceRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_textColor = Qt::black;
    QColor m_faceColor = QColor(192, 192, 192);
    bool m_transparent = false;
    QColor m_outlineColor = Qt::black;
    Qt::PenStyle m_outlineStyle = Qt::SolidLine;
    QColor m_shadowColor = QColor(0, 0, 0);
    int m_shadowDepth = 3;
};

} // namespace kv
