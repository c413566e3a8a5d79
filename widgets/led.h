#pragma once

#include <QColor>
#include <QWidget>

namespace kv {

// A single indicator lamp in a raised bevel: the lit colour when on, the dark colour when off.
class Led : public QWidget
{
    Q_OBJECT

public:
    explicit Led(QWidget *parent = nullptr);

    bool isLit() const { return m_lit; }
    void setLit(bool lit);
    void toggle() { setLit(!m_lit); }

    QColor litColor() const { return m_litColor; }
    void setLitColor(const QColor &color);
    QColor darkColor() const { return m_darkColor; }
    void setDarkColor(const QColor &color);

    QSize sizeHint() const override { return { 17, 17 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_lit = false;
    QColor m_litColor = QColor(255, 0, 0);
    QColor m_darkColor = QColor(128, 0, 0);
};

} // namespace kv
