/*
 * Tests fitText, which picks the largest pixel size, no lower than a least size, at which wrapped
 * text fits a box. When even that fails it falls back to the smaller of the least size and the
 * font's own. The fit test rebuilds the lines at the chosen size with wrapText and withPixelSize.
 * It checks the reported height, that no character is lost, that every line fits the width, and
 * that one pixel more would overflow. ShadowedLabel's long-word breaking and the scroll box made
 * by textScrollBox and filled by fitIntoScrollBox are tested too.
 */
#include "widgets/fonts.h"
#include "widgets/shadowedlabel.h"
#include "widgets/textfit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace kv;

namespace {

const QString kLongQuestion = QStringLiteral(
    "Какой из перечисленных документов проекта фиксирует согласованные заинтересованными "
    "сторонами границы содержания, основные результаты, допущения и ограничения, а также "
    "критерии приёмки результатов?");

QFont questionFont()
{
    // The font's own size is 19 px, which the scrollBox test compares the shrunk label font
    // against.
    QFont f = uiFont(QStringLiteral("MS Sans Serif"), 19);
    f.setItalic(true);
    return f;
}

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT

private slots:
    void fit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("least");
        QTest::addColumn<bool>("shrinks");
        QTest::addColumn<bool>("fits");
        QTest::newRow("short question keeps its size")
            << QStringLiteral("Сколько будет 2 + 2?") << QSize(409, 81) << 11 << false << true;
        QTest::newRow("200 characters shrink into the exam's box")
            << kLongQuestion << QSize(409, 81) << 11 << true << true;
        QTest::newRow("200 characters shrink into the game's box")
            << kLongQuestion << QSize(301, 85) << 11 << true << true;
        QTest::newRow("one-sentence answer in an answer button")
            << QStringLiteral("Устав проекта, утверждённый спонсором") << QSize(160, 54) << 11
            << true << true;
        QTest::newRow("a word longer than the box breaks inside")
            << QStringLiteral("Электроэнцефалографический") << QSize(90, 60) << 11 << true << true;
        QTest::newRow("line breaks keep their lines")
            << QStringLiteral("a\nb\r\nc\rd") << QSize(200, 80) << 11 << true << true;
        QTest::newRow("too long even at the least size")
            << kLongQuestion.repeated(4) << QSize(409, 81) << 11 << true << false;
        // A least size of 40 above the font's 19 leaves 19 as the floor, kept even though the text
        // does not fit.
        QTest::newRow("least above the font's own size")
            << kLongQuestion << QSize(409, 81) << 40 << false << false;
    }

    // The size found is the largest that fits: its lines stay within the box, and one pixel
    // more would not.
    void fit()
    {
        QFETCH(QString, text);
        QFETCH(QSize, box);
        QFETCH(int, least);
        QFETCH(bool, shrinks);
        QFETCH(bool, fits);
        const QFont font = questionFont();
        const TextFit fit = fitText(box, font, text, least);
        QCOMPARE(fit.fits, fits);
        QCOMPARE(fit.pixelSize < font.pixelSize(), shrinks);
        QVERIFY(fit.pixelSize >= qMin(least, font.pixelSize()));

        const QFont at = withPixelSize(font, fit.pixelSize);
        const QStringList lines = wrapText(text, at, box.width());
        // The reported height equals the number of lines times the line height at that size.
        QCOMPARE(fit.height, int(lines.size()) * QFontMetrics(at).height());
        QString joined = lines.join(QString());
        joined.remove(QLatin1Char(' '));
        QString whole = text;
        // Spaces and breaks can vanish in wrapping, so both sides drop them; everything else must
        // match letter for letter, even when a word is split.
        whole.remove(QRegularExpression(QStringLiteral("[ \r\n]")));
        QCOMPARE(joined, whole); // nothing lost to wrapping
        if (!fits) {
            // If nothing fits, the result is the floor, min(least, font size), which is 11 for the
            // repeated question.
            QCOMPARE(fit.pixelSize, qMin(least, font.pixelSize()));
            QVERIFY(fit.height > box.height());
            return;
        }
        QVERIFY(fit.height <= box.height());
        for (const QString &line : lines)
            QVERIFY2(QFontMetrics(at).horizontalAdvance(line) <= box.width(), qPrintable(line));
        if (shrinks) {
            const QFont larger = withPixelSize(font, fit.pixelSize + 1);
            const QStringList more = wrapText(text, larger, box.width());
            // One pixel larger the wrapped lines are taller than the box, so the size found is the
            // largest that fits.
            QVERIFY(int(more.size()) * QFontMetrics(larger).height() > box.height());
        }
    }

    // A shadowed label breaks a word too long for its width only when asked to, as the
    // exam's question box does.
    void labelBreaksLongWordsWhenAsked()
    {
        ShadowedLabel label(QStringLiteral("Контрольная"));
        label.setFont(questionFont());
        label.setWordWrap(true);
        // Without setBreakLongWords the word stays whole although it is wider than 30 px.
        QCOMPARE(label.layoutLines(30), QStringList { "Контрольная" });
        label.setBreakLongWords(true);
        const QStringList lines = label.layoutLines(30);
        QVERIFY(lines.size() > 1);
        // The pieces join back into the word with nothing added or lost.
        QCOMPARE(lines.join(QString()), QStringLiteral("Контрольная"));
        for (const QString &line : lines)
            QVERIFY(QFontMetrics(label.font()).horizontalAdvance(line) <= 30);
    }

    // The scroll box: a text that fits fills the box with no bar; one that does not keeps
    // the least size, takes its whole height and scrolls from its top.
    void scrollBox()
    {
        QWidget window;
        window.resize(500, 300);
        auto *label = new ShadowedLabel;
        label->setWordWrap(true);
        label->setBreakLongWords(true);
        QScrollArea *box = textScrollBox(label, QRect(10, 10, 409, 81), &window);
        window.show();

        fitIntoScrollBox(box, label, questionFont(), kLongQuestion, QSize(1, 1));
        // A fitting text gives the label exactly the box's size, and the bar has no range.
        QCOMPARE(label->size(), box->size());
        QVERIFY(label->font().pixelSize() < 19);
        QCOMPARE(box->verticalScrollBar()->maximum(), 0);

        const QString huge = kLongQuestion.repeated(4);
        label->setText(huge);
        fitIntoScrollBox(box, label, questionFont(), huge, QSize(1, 1));
        // A text too long even at the floor keeps kReadablePixelSize and makes the label taller
        // than the box.
        QCOMPARE(label->font().pixelSize(), kReadablePixelSize);
        QVERIFY(label->height() > box->height());
        QVERIFY(label->width() < box->width());
        const int lines = int(label->layoutLines(label->width() - 1).size());
        // All lines fit within the label's height, so none is cut off at the bottom.
        QVERIFY(lines * QFontMetrics(label->font()).height() <= label->height());
        // QTRY_VERIFY keeps retrying, since the bar's range may only update once pending events
        // are handled.
        QTRY_VERIFY(box->verticalScrollBar()->maximum() > 0);
        // The box starts scrolled to the top.
        QCOMPARE(box->verticalScrollBar()->value(), 0);
    }
};

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
