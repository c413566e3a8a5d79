/*
 * Tests the shadowed label. It checks how text splits into lines on CR, LF and CR LF and under
 * word wrap, where bottom-aligned and centred text lands, and that '&' is drawn as a plain
 * character. It also checks which side the shadow falls to, how auto-size follows text, font and
 * shadow, and that clicked fires only on a label someone listens to. Rendering tests grab the
 * widget into an image and measure bounding boxes of pixels. plainLabel gives an unantialiased
 * font, an opaque white background and no shadow, so every pixel is text, shadow or white.
 */
#include "presscounter.h"
#include "widgets/fonts.h"
#include "widgets/shadowedlabel.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using kv::ShadowedLabel;

// Registering the enum lets the QTest data columns and QFETCH carry it.
Q_DECLARE_METATYPE(ShadowedLabel::ShadowDirection)

namespace {
// Crisp glyphs, so that a pixel is either text, shadow or background.
QFont crispFont(int pixelSize)
{
    QFont font = kv::uiFont(QStringLiteral("Arial"), pixelSize, true);
    // Antialiased edges would blend the text and shadow colours into pixels that boxOf matches to
    // neither colour.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// The bounding box of the pixels of one colour.
QRect boxOf(const QImage &image, QRgb color)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only the RGB bits are compared, so the alpha of the grabbed image plays no part.
            if ((image.pixel(x, y) & RGB_MASK) == (color & RGB_MASK))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

QRect inkOf(ShadowedLabel &label)
{
    const QImage image = label.grab().toImage();
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Any pixel that is not pure white counts as ink, text and shadow alike.
            if ((image.pixel(x, y) & RGB_MASK) != 0xffffff)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

ShadowedLabel *plainLabel(const QString &text, QWidget *parent = nullptr)
{
    auto *label = new ShadowedLabel(text, parent);
    label->resize(185, 120);
    label->setFont(crispFont(13));
    label->setTransparent(false);
    label->setBackgroundColor(Qt::white);
    // No shadow by default; tests that need one set it afterwards.
    label->setShadowSize(0);
    return label;
}

} // namespace

class TestShadowedLabel : public QObject
{
    Q_OBJECT

private slots:
    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("lines");
        // A null text yields no lines at all, not one empty line.
        QTest::newRow("empty") << QString() << false << 100 << QStringList();
        QTest::newRow("CR") << QStringLiteral("a\rb") << false << 100 << QStringList { "a", "b" };
        QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << false << 100
                               << QStringList { "a", "b" };
        QTest::newRow("LF") << QStringLiteral("a\nb") << false << 100 << QStringList { "a", "b" };
        // Each CR after "ab" closes a line, so two trailing breaks add two empty lines.
        QTest::newRow("trailing breaks each make a line")
            << QStringLiteral("ab\r\r") << false << 100 << QStringList { "ab", "", "" };
        // With wrap off the width is not used, and the long line stays whole.
        QTest::newRow("no wrap keeps a long line") << QStringLiteral("Контрольная работа") << false
                                                   << 177 << QStringList { "Контрольная работа" };
        QTest::newRow("wrap between words") << QStringLiteral("Контрольная работа") << true << 177
                                            << QStringList { "Контрольная", "работа" };
        QTest::newRow("wrap keeps short text")
            << QStringLiteral("Игра") << true << 177 << QStringList { "Игра" };
        // A single word wider than 30 px stays unbroken; splitting it needs setBreakLongWords.
        QTest::newRow("wrap does not split a word")
            << QStringLiteral("Контрольная") << true << 30 << QStringList { "Контрольная" };
        QTest::newRow("wrap inside CR lines")
            << QStringLiteral("Контрольная работа\rИгра") << true << 177
            << QStringList { "Контрольная", "работа", "Игра" };
    }
    void lines()
    {
        QFETCH(QString, text);
        QFETCH(bool, wrap);
        QFETCH(int, width);
        QFETCH(QStringList, lines);
        ShadowedLabel label(text);
        label.setFont(kv::uiFont(QStringLiteral("Arial"), 20, true));
        label.setWordWrap(wrap);
        QCOMPARE(label.layoutLines(width), lines);
    }

    // The credits label: every line break at the end lifts the text by one line.
    void bottomAlignedBreaksLiftText_data()
    {
        QTest::addColumn<int>("breaks");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("three") << 3;
    }
    void bottomAlignedBreaksLiftText()
    {
        QFETCH(int, breaks);
        std::unique_ptr<ShadowedLabel> base(plainLabel(QStringLiteral("Авторы\rпрограммы")));
        base->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        std::unique_ptr<ShadowedLabel> label(
            plainLabel(base->text() + QString(breaks, QLatin1Char('\r'))));
        label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        const int line = QFontMetrics(label->font()).height();
        // Bottom alignment puts the empty lines at the bottom, so the same ink moves up by breaks
        // times the line height; with a 15 px line, three breaks lift it by 45 px.
        QCOMPARE(inkOf(*label), inkOf(*base).translated(0, -breaks * line));
        // The text block, empty lines included, ends on the last pixel row, height - 1.
        QCOMPARE(label->textBlockRect().bottom(), label->height() - 1);
    }

    void ampersandIsPlain()
    {
        std::unique_ptr<ShadowedLabel> amp(plainLabel(QStringLiteral("&")));
        QVERIFY(!inkOf(*amp).isEmpty());
        std::unique_ptr<ShadowedLabel> withAmp(plainLabel(QStringLiteral("A&B")));
        std::unique_ptr<ShadowedLabel> without(plainLabel(QStringLiteral("AB")));
        // A wider "A&B" than "AB" shows the '&' is drawn, not taken as a mnemonic marker.
        QVERIFY(inkOf(*withAmp).width() > inkOf(*without).width());
    }

    void centredBothWays()
    {
        std::unique_ptr<ShadowedLabel> label(plainLabel(QStringLiteral("Игра")));
        label->resize(177, 49);
        label->setAlignment(Qt::AlignCenter);
        const QRect block = label->textBlockRect();
        // A tolerance of one pixel allows for rounding when odd sizes are halved.
        QVERIFY(qAbs(block.center().x() - label->width() / 2) <= 1);
        QVERIFY(qAbs(block.center().y() - label->height() / 2) <= 1);
    }

    void shadowFallsToItsSide_data()
    {
        QTest::addColumn<ShadowedLabel::ShadowDirection>("direction");
        QTest::addColumn<QPoint>("offset");
        QTest::newRow("lower right") << ShadowedLabel::LowerRight << QPoint(2, 2);
        QTest::newRow("upper right") << ShadowedLabel::UpperRight << QPoint(2, -2);
        QTest::newRow("lower left") << ShadowedLabel::LowerLeft << QPoint(-2, 2);
        QTest::newRow("upper left") << ShadowedLabel::UpperLeft << QPoint(-2, -2);
    }
    void shadowFallsToItsSide()
    {
        QFETCH(ShadowedLabel::ShadowDirection, direction);
        QFETCH(QPoint, offset);
        std::unique_ptr<ShadowedLabel> label(plainLabel(QStringLiteral("Тест")));
        label->resize(82, 30);
        label->setColor(QColor(0, 0, 255));
        label->setShadowColor(QColor(255, 0, 0));
        label->setShadowSize(2);
        label->setShadowDirection(direction);
        const QImage image = label->grab().toImage();
        // Text is blue and shadow red, so the union of their boxes covers everything drawn.
        const QRect text = boxOf(image, qRgb(0, 0, 255));
        const QRect all = text | boxOf(image, qRgb(255, 0, 0));
        QVERIFY(!text.isEmpty());
        // The shadow sticks out by its size on its own side only.
        QCOMPARE(all.right() - text.right(), qMax(offset.x(), 0));
        QCOMPARE(text.left() - all.left(), qMax(-offset.x(), 0));
        QCOMPARE(all.bottom() - text.bottom(), qMax(offset.y(), 0));
        QCOMPARE(text.top() - all.top(), qMax(-offset.y(), 0));
        // And the label keeps it inside.
        QVERIFY(QRect(QPoint(), label->size()).contains(all));
    }

    // A label sized to its text shows all of its text and shadow: the same ink as in a
    // roomy label.
    void autoSizeKeepsAllInk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("shadow");
        QTest::addColumn<ShadowedLabel::ShadowDirection>("direction");
        QTest::newRow("no shadow") << QStringLiteral("15") << 0 << ShadowedLabel::LowerRight;
        QTest::newRow("lower right") << QStringLiteral("Прошло") << 1 << ShadowedLabel::LowerRight;
        QTest::newRow("upper right") << QStringLiteral("Тест") << 2 << ShadowedLabel::UpperRight;
        QTest::newRow("two lines, lower left")
            << QStringLiteral("Количество\r\nвопросов") << 3 << ShadowedLabel::LowerLeft;
        QTest::newRow("upper left")
            << QStringLiteral("Используется") << 2 << ShadowedLabel::UpperLeft;
    }
    void autoSizeKeepsAllInk()
    {
        QFETCH(QString, text);
        QFETCH(int, shadow);
        QFETCH(ShadowedLabel::ShadowDirection, direction);
        // Both labels are built the same way apart from auto size, so any difference in ink comes
        // from sizing alone.
        auto make = [&](bool autoSize) {
            std::unique_ptr<ShadowedLabel> label(plainLabel(text));
            // The resize comes before setAutoSize, so the fitted label has to shrink below 400 x
            // 200.
            label->resize(400, 200);
            label->setColor(QColor(0, 0, 255));
            label->setShadowColor(QColor(255, 0, 0));
            label->setShadowSize(shadow);
            label->setShadowDirection(direction);
            label->setAutoSize(autoSize);
            return label;
        };
        std::unique_ptr<ShadowedLabel> fitted = make(true);
        std::unique_ptr<ShadowedLabel> roomy = make(false);
        QCOMPARE(roomy->size(), QSize(400, 200));
        QVERIFY(fitted->width() < 400 && fitted->height() < 200);
        QVERIFY(!inkOf(*roomy).isEmpty());
        // Equal boxes in label coordinates mean the fitted label clips no pixel and does not shift
        // the ink relative to its top left.
        QCOMPARE(inkOf(*fitted), inkOf(*roomy));
    }

    // The counters of the exam change their text at every question.
    void autoSizeFollowsTextAndFont()
    {
        std::unique_ptr<ShadowedLabel> label(plainLabel(QStringLiteral("0")));
        // The position is set before auto size and checked at the end, so resizing to the text
        // must keep the top-left corner in place.
        label->move(176, 168);
        label->setAutoSize(true);
        const QSize one = label->size();
        label->setText(QStringLiteral("10"));
        QVERIFY(label->width() > one.width());
        QCOMPARE(label->height(), one.height());
        label->setText(QStringLiteral("0\r\n0"));
        // A second line adds exactly one font line height, and CR LF counts as a single break.
        QCOMPARE(label->height(), one.height() + QFontMetrics(label->font()).height());
        label->setText(QStringLiteral("0"));
        // Going back to "0" restores the first size, so auto size shrinks as well as grows.
        QCOMPARE(label->size(), one);
        label->setFont(crispFont(26));
        QVERIFY(label->width() > one.width() && label->height() > one.height());
        label->setShadowSize(4);
        // A shadow change also resizes the label, to its size hint.
        QCOMPARE(label->size(), label->sizeHint());
        QCOMPARE(label->pos(), QPoint(176, 168));

        // Off again: the size stays whatever the text.
        label->setAutoSize(false);
        const QSize kept = label->size();
        label->setText(QStringLiteral("Осталось много"));
        QCOMPARE(label->size(), kept);
    }

    void clickedOnlyWhenListenedTo()
    {
        kv::test::PressCounter parent;
        parent.resize(200, 100);
        // Both labels are children of the parent whose presses field records whether a press got
        // past a label.
        auto *heard = new ShadowedLabel(QStringLiteral("Да"), &parent);
        heard->setGeometry(0, 0, 50, 30);
        auto *silent = new ShadowedLabel(QStringLiteral("Нет"), &parent);
        silent->setGeometry(100, 0, 50, 30);
        // Only heard has a connection to clicked, through the spy; silent has none.
        QSignalSpy clicks(heard, &ShadowedLabel::clicked);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));

        QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(clicks.count(), 1);
        // The listened-to label keeps the press, so none reaches the parent.
        QCOMPARE(parent.presses, 0);
        // A label without a listener hands the press to what lies beneath it.
        QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, QPoint(110, 10));
        QCOMPARE(parent.presses, 1);
        // Released outside: no click.
        QTest::mousePress(parent.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        // Release at 80, 60 falls outside heard's 50 x 30 rectangle.
        QTest::mouseRelease(parent.windowHandle(), Qt::LeftButton, {}, QPoint(80, 60));
        QCOMPARE(clicks.count(), 1);
    }
};

QTEST_MAIN(TestShadowedLabel)
#include "tst_shadowedlabel.moc"
