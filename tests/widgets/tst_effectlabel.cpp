/*
 * Checks the text widgets through Qt Test data-driven slots: each *_data slot fills a table of
 * rows, and the slot of the same name fetches one row at a time with QFETCH. Accelerator parsing
 * is tested as a plain function on captions. layoutLines is driven with a font and a box height
 * given as a whole number of font-metric lines, so each expected split depends only on how many
 * lines fit. Later slots build real EffectLabel objects to check that the ampersand setting, the
 * shrinking font and textFits agree with layoutLines, and that mouse and enter/leave events raise
 * the label's signals.
 */
#include "widgets/effectlabel.h"

#include "widgets/fonts.h"
#include "widgets/textfit.h"

#include <QSignalSpy>
#include <QTest>

class TestEffectLabel : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a caption with the text left once the marks are stripped and the index of the
    // underlined character, or -1 when there is none. For example, in "R&&D &x" the doubled &
    // becomes one & to give "R&D ", then &x marks x, which lands at index 4 of "R&D x".
    void accelerator_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("underline");
        QTest::newRow("no marks") << "Да"
                                  << "Да" << -1;
        QTest::newRow("first letter") << "&Да"
                                      << "Да" << 0;
        QTest::newRow("inner letter") << "Д&а"
                                      << "Да" << 1;
        QTest::newRow("double is a plain &") << "R&&D"
                                             << "R&D" << -1;
        QTest::newRow("double before a mark") << "R&&D &x"
                                              << "R&D x" << 4;
        QTest::newRow("only the first mark counts") << "&a&b"
                                                    << "ab" << 0;
        QTest::newRow("lone & at the end dropped") << "end&"
                                                   << "end" << -1;
        // A mark before a blank still counts: the & is dropped, the result keeps two blanks, and
        // index 2, the second blank, is underlined.
        QTest::newRow("& before a blank") << "a & b"
                                          << "a  b" << 2;
    }

    // parseAccelerator returns both the cleaned text and the underline index, so each row checks
    // the two together.
    void accelerator()
    {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(int, underline);
        const kv::AcceleratorText parsed = kv::parseAccelerator(caption);
        QCOMPARE(parsed.text, text);
        QCOMPARE(parsed.underline, underline);
    }

    // The same caption shows "&" on one label and an underline on another.
    void ampersandSetting()
    {
        kv::EffectLabel label;
        label.setText(QStringLiteral("Tom & &Jerry"));
        // By default ampersands are literal: the text is shown unchanged and nothing is
        // underlined.
        QCOMPARE(label.displayText().text, QStringLiteral("Tom & &Jerry"));
        QCOMPARE(label.displayText().underline, -1);
        // Once & marks accelerators, the lone & in " & " is dropped, which leaves two blanks, and
        // &J underlines the J at index 4 of "Tom  Jerry".
        label.setAmpersandMarksAccelerator(true);
        QCOMPARE(label.displayText().text, QStringLiteral("Tom  Jerry"));
        QCOMPARE(label.displayText().underline, 4);
    }

    // The box height is given in lines and turned into pixels in layout(), so each row reads as
    // how many lines a box 300 pixels wide holds.
    void layout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lineCount"); // height in lines
        QTest::addColumn<bool>("wordWrap");
        QTest::addColumn<bool>("ellipsis");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("fits on one line") << "один" << 3 << true << true << QStringList { "один" };
        QTest::newRow("CR starts a line")
            << "Да...\rСложные" << 3 << true << true << QStringList { "Да...", "Сложные" };
        QTest::newRow("CR LF is one line end")
            << "a\r\nb" << 3 << false << false << QStringList { "a", "b" };
        // One line of height with the ellipsis on folds the three source lines into one shown
        // line, joined by blanks and ending in the ellipsis. With the ellipsis off, all three
        // lines come back even though only one fits.
        QTest::newRow("hidden lines end in an ellipsis")
            << "a\nb\nc" << 1 << true << true << QStringList { "a b c…" };
        QTest::newRow("hidden lines without ellipsis")
            << "a\nb\nc" << 1 << true << false << QStringList { "a", "b", "c" };
    }

    void layout()
    {
        QFETCH(QString, text);
        QFETCH(int, lineCount);
        QFETCH(bool, wordWrap);
        QFETCH(bool, ellipsis);
        QFETCH(QStringList, lines);
        const QFont font = kv::uiFont(QStringLiteral("MS Sans Serif"), 13, true);
        // The height is an exact multiple of the font's line height, so no partial line enters the
        // count.
        const int height = lineCount * QFontMetrics(font).height();
        QStringList got;
        for (const kv::TextLine &line :
            kv::layoutLines(text, font, 300, height, wordWrap, ellipsis))
            got << line.text;
        QCOMPARE(got, lines);
    }

    // A question too long for its box: wrapped at word gaps, every line within the width,
    // and, with the ellipsis on, cut after the last line that fits.
    void wrapAndCut()
    {
        const QFont font = kv::uiFont(QStringLiteral("MS Sans Serif"), 13, true);
        const QFontMetrics fm(font);
        const QString text
            = QStringLiteral("Сколько будет дважды два, если считать в уме и без калькулятора");
        const int width = 120;
        auto texts = [](const std::vector<kv::TextLine> &lines) {
            QStringList out;
            for (const auto &line : lines)
                out << line.text;
            return out;
        };

        // A height of 100 lines is large enough that nothing is cut, so this gives the reference
        // split.
        const QStringList whole
            = texts(kv::layoutLines(text, font, width, 100 * fm.height(), true, true));
        QVERIFY(whole.size() > 3);
        // Joining with single blanks rebuilds the original text, so breaks fall only at the single
        // word gaps, and the gap itself is dropped from both lines.
        QCOMPARE(whole.join(QLatin1Char(' ')), text);
        for (const QString &line : whole)
            QVERIFY(fm.horizontalAdvance(line) <= width);

        // Two lines plus 3 spare pixels must still give only two lines, the last of them trimmed.
        const QStringList cut
            = texts(kv::layoutLines(text, font, width, 2 * fm.height() + 3, true, true));
        QCOMPARE(cut.size(), 2);
        QCOMPARE(cut.at(0), whole.at(0));
        // QChar(0x2026) is the horizontal ellipsis. The cut line must end with it and still fit
        // within the width.
        QVERIFY(cut.at(1).endsWith(QChar(0x2026)));
        QVERIFY(fm.horizontalAdvance(cut.at(1)) <= width);

        // Without the ellipsis the short box does not trim: every line of the full layout comes
        // back.
        const QStringList uncut
            = texts(kv::layoutLines(text, font, width, 2 * fm.height(), true, false));
        QCOMPARE(uncut, whole);

        // With wrapping off, the whole text stays on one line, cut with the ellipsis to the width.
        const QStringList oneLine
            = texts(kv::layoutLines(text, font, width, fm.height(), false, true));
        QCOMPARE(oneLine.size(), 1);
        QVERIFY(oneLine.at(0).endsWith(QChar(0x2026)));
        QVERIFY(fm.horizontalAdvance(oneLine.at(0)) <= width);
    }

    // A label that shrinks its text says it fits only when the lines it draws hold it all:
    // boxes of exactly a whole number of lines at the least size, where a line drawn taller
    // than the fitting measured would push the last one out behind an ellipsis.
    void fittedTextIsNeverCut_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lines");
        const QString sizes[] = { QStringLiteral("narrow"), QStringLiteral("wide") };
        // This gives twelve rows: widths 120 and 160 times boxes of 2 to 7 lines. sizes[w == 160]
        // picks the word used in the row name.
        for (int w : { 120, 160 })
            for (int n = 2; n <= 7; ++n)
                QTest::addRow("%s, %d lines", qPrintable(sizes[w == 160]), n) << w << n;
    }
    void fittedTextIsNeverCut()
    {
        QFETCH(int, width);
        QFETCH(int, lines);
        const QString text = QStringLiteral("Иерархическая декомпозиция всего объёма работ, "
                                            "который должна выполнить команда проекта для "
                                            "достижения его целей и получения результатов");
        kv::EffectLabel label(text, nullptr);
        label.setFont(kv::uiFont(QStringLiteral("MS Sans Serif"), 15, true));
        label.setWordWrap(true);
        label.setEllipsis(true);
        // The label may shrink from 15 pixels down to 11, and the box is measured in lines of that
        // least size.
        label.setLeastPixelSize(11);
        const int line = QFontMetrics(kv::withPixelSize(label.font(), 11)).height();
        const QPoint shadow = label.shadowOffset();
        // The shadow offset is added on top, so the area laid out again below, width by
        // lines*line, excludes the shadow.
        label.resize(width + shadow.x(), lines * line + shadow.y());
        // The text is laid out again with the font the label actually draws in; any ellipsis in
        // that layout means the drawn lines lose text.
        const QFont drawn = label.drawnFont();
        bool cut = false;
        for (const kv::TextLine &l : kv::layoutLines(text, drawn, width, lines * line, true, true))
            cut = cut || l.text.contains(QChar(0x2026));
        // textFits must be false exactly when that layout cuts the text.
        QCOMPARE(cut, !label.textFits());
    }

    void clickAndHover()
    {
        kv::EffectLabel label;
        label.resize(80, 40);
        label.show();
        QSignalSpy clicked(&label, &kv::EffectLabel::clicked);
        QSignalSpy entered(&label, &kv::EffectLabel::entered);
        QSignalSpy left(&label, &kv::EffectLabel::left);
        QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(10, 10));
        // Only the left button counts as a click, so two clicks give one signal.
        QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(clicked.count(), 1);
        // Enter and Leave are sent straight to the label as events, so each signal is expected
        // exactly once.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&label, &enter);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&label, &leave);
        QCOMPARE(entered.count(), 1);
        QCOMPARE(left.count(), 1);
    }
};

// QTEST_MAIN supplies main(), which creates the application object and runs every private slot in
// declaration order.
QTEST_MAIN(TestEffectLabel)
#include "tst_effectlabel.moc"
