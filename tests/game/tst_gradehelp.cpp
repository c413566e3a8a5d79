// The help's table of the game's grades says what the game gives, for every number of right
// answers a game can end with.

#include "game/luckgame.h"
#include "platform/help.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace kv;

class TestGradeHelp : public QObject
{
    Q_OBJECT

private slots:
    void helpTableMatchesTheGame()
    {
        QFile file(QLatin1Char(':') + helpPage(QStringLiteral("Modes")).path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Rows "<tr><td>4–8</td><td>3</td></tr>"; the last, "все ...", is a whole game.
        static const QRegularExpression row(
            QStringLiteral("<tr><td>(\\d+)–(\\d+)</td><td>(\\d)</td></tr>|<tr><td>все[^<]*</"
                           "td><td>(\\d)</td></tr>"));
        QMap<int, int> told; // right answers -> grade
        for (const QRegularExpressionMatch &m : row.globalMatch(text)) {
            if (m.captured(4).isEmpty()) {
                for (int right = m.captured(1).toInt(); right <= m.captured(2).toInt(); ++right)
                    told.insert(right, m.captured(3).toInt());
            } else {
                told.insert(kLadderRungs, m.captured(4).toInt());
            }
        }
        QCOMPARE(told.size(), kLadderRungs + 1);
        for (int right = 0; right <= kLadderRungs; ++right)
            QCOMPARE(told.value(right), gradeFor(right));
    }
};

QTEST_GUILESS_MAIN(TestGradeHelp)
#include "tst_gradehelp.moc"
