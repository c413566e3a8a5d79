/*
 * Tests LinkLabel, a clickable text label. Its current colour switches to the hover colour between
 * Enter and Leave events. A disabled label neither changes colour nor emits clicked. Its size
 * follows its text's size hint, and it shows a pointing-hand cursor without taking focus.
 */
#include "widgets/linklabel.h"

#include "widgets/fonts.h"

#include <QSignalSpy>
#include <QTest>

class TestLinkLabel : public QObject
{
    Q_OBJECT

private slots:
    void hoverColour()
    {
        kv::LinkLabel link(QStringLiteral("Контрольная работа"), nullptr);
        link.setColor(QColor(0, 128, 0));
        link.setHoverColor(QColor(0, 255, 0));
        QCOMPARE(link.currentColor(), QColor(0, 128, 0));
        // The events are sent directly, so the colour switch is tested without moving a real
        // pointer.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&link, &enter);
        QCOMPARE(link.currentColor(), QColor(0, 255, 0));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&link, &leave);
        QCOMPARE(link.currentColor(), QColor(0, 128, 0));
    }

    void disabledNeitherLightsNorClicks()
    {
        kv::LinkLabel link(QStringLiteral("Резулультат"), nullptr);
        link.setColor(QColor(0, 128, 0));
        link.show();
        // The label is disabled after show(). Enabling it again at the end shows that the same
        // click does land once allowed.
        link.setEnabled(false);
        QSignalSpy clicks(&link, &kv::LinkLabel::clicked);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&link, &enter);
        QCOMPARE(link.currentColor(), QColor(0, 128, 0));
        QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(clicks.count(), 0);
        link.setEnabled(true);
        QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(clicks.count(), 1);
    }

    void sizedToItsText()
    {
        kv::LinkLabel link(QStringLiteral("Да"), nullptr);
        link.setFont(kv::uiFont(QStringLiteral("Arial"), 16, true));
        // No resize is called here: the label must set its own size to the hint, both after
        // setFont and after setText.
        const int shortWidth = link.width();
        QCOMPARE(link.size(), link.sizeHint());
        link.setText(QStringLiteral("Контрольная работа"));
        QVERIFY(link.width() > shortWidth);
        QCOMPARE(link.size(), link.sizeHint());
    }

    void handCursorAndNoFocus()
    {
        kv::LinkLabel link;
        QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(link.focusPolicy(), Qt::NoFocus);
    }
};

QTEST_MAIN(TestLinkLabel)
#include "tst_linklabel.moc"
