#include "platform/help.h"
#include "platform/helpwindow.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>

using namespace kv;

namespace {
QString page(const QUrl &url)
{
    QFile f(QLatin1Char(':') + url.path());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

class TestHelp : public QObject
{
    Q_OBJECT

private slots:
    void topicsAndContexts_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("page");
        QTest::newRow("editor's button") << "WorkEdit"
                                         << "/help/WorkEdit.html";
        QTest::newRow("F1 in the editor") << helpTopicForContext(9) << "/help/Editor.html";
        QTest::newRow("unknown topic") << "NoSuchTopic"
                                       << "/help/Contents.html";
        QTest::newRow("unknown context") << helpTopicForContext(77) << "/help/Contents.html";
    }
    void topicsAndContexts()
    {
        QFETCH(QString, topic);
        QFETCH(QString, page);
        QCOMPARE(helpPage(topic).path(), page);
        QVERIFY(!::page(helpPage(topic)).isEmpty());
    }

    // Every page is reachable from the contents, and every link leads to a page.
    void pagesLinkUp()
    {
        const QString contents = page(helpPage("Contents"));
        static const QRegularExpression link(QStringLiteral("href=\"([A-Za-z]+)\\.html\""));
        QSet<QString> listed;
        for (const auto &m : link.globalMatch(contents))
            listed << m.captured(1);
        for (const QString &topic : { "Program", "Modes", "Editor", "WorkEdit", "Settings",
                 "SaveLoad", "Password", "Classroom", "BankTool" }) {
            QVERIFY2(listed.contains(topic), qPrintable(topic));
            const QString text = page(helpPage(topic));
            QVERIFY2(text.contains(QStringLiteral("lang=\"ru\"")), qPrintable(topic));
            for (const auto &m : link.globalMatch(text))
                QVERIFY2(helpPage(m.captured(1)).path() == "/help/" + m.captured(1) + ".html",
                    qPrintable(topic + " -> " + m.captured(1)));
        }
        QVERIFY(page(helpPage("Classroom")).contains("KORVANELITH_DATA_DIR"));
        QVERIFY(page(helpPage("BankTool")).contains("korvanelith-bank export"));
    }

    void windowOpensAtTheTopic()
    {
        HelpWindow *window = HelpWindow::showTopic("WorkEdit");
        QVERIFY(window->isVisible());
        QCOMPARE(window->browser()->source().path(), QStringLiteral("/help/WorkEdit.html"));
        QVERIFY(window->browser()->toPlainText().contains(QStringLiteral("Новый подраздел")));
        QCOMPARE(HelpWindow::showTopic("Editor"), window);
        QCOMPARE(window->browser()->source().path(), QStringLiteral("/help/Editor.html"));
        delete window;
    }
};

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
