#pragma once

#include "widgets/bevelpanel.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

namespace kv {

// A 5 x 7 dot glyph: seven rows from the top, bit 4 of a row the leftmost dot.
using DotGlyph = std::array<std::uint8_t, 7>;
constexpr int glyphColumns = 5;
constexpr int glyphRows = 7;

// The glyph of a printable ASCII character (Latin letters, digits, space, punctuation);
// nothing for any other character.
std::optional<DotGlyph> dotGlyph(QChar c);

// The character shown in each of `cellCount` cells: the text placed left, centred (an odd
// spare cell goes to the right) or right, blanks elsewhere. A text longer than the cells
// shows its first `cellCount` characters.
QString matrixCells(const QString &text, int cellCount, Qt::Alignment alignment);

// A row of character cells drawn as LED dots, with an outer and an inner bevel.
class LedMatrix : public QWidget
{
    Q_OBJECT

public:
    explicit LedMatrix(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int cellCount() const { return m_cells; }
    void setCellCount(int count);
    // Only the horizontal part counts.
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    QColor litColor() const { return m_lit; }
    void setLitColor(const QColor &color);
    QColor unlitColor() const { return m_unlit; }
    void setUnlitColor(const QColor &color);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

    Bevel outerBevel() const { return m_outer; }
    void setOuterBevel(const Bevel &bevel);
    Bevel innerBevel() const { return m_inner; }
    void setInnerBevel(const Bevel &bevel);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    int m_cells = 1;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QColor m_lit = QColor(0, 255, 0);
    QColor m_unlit = QColor(0, 128, 0);
    QColor m_background = QColor(0, 0, 0);
    Bevel m_outer { Bevel::Style::Raised, QColor(255, 255, 255), QColor(128, 128, 128), 1 };
    Bevel m_inner { Bevel::Style::Lowered, QColor(255, 255, 255), QColor(128, 128, 128), 1 };
};

} // namespace kv
