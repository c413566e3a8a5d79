/*
 * Tests the help system. Topic names and context numbers must map to page paths, with unknown ones
 * landing on the contents page. The resource pages must exist, link to each other, and be listed
 * in the contents with the start page first. A HelpWindow must run registered "korvanelith:"
 * actions, or report where they work. The classroom page must repeat the man page's set-up
 * commands, and showTopic must reuse one window. Most checks read page text straight from the
 * resources through the page helper, so they need no window.
 */
#include "platform/fakeplatform.h"
#include "platform/help.h"
#include "platform/helpwindow.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>

using namespace kv;

namespace {
// Turns a help URL into its resource file by putting ':' before the path, e.g. "/help/Start.html"
// becomes ":/help/Start.html". Returns an empty string when the file can't be opened, which the
// tests treat as a missing page.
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
        // The topic comes from the context number and then goes through helpPage like any typed
        // name.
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
        // The page must also exist in the resources, the Contents fallback included, not just have
        // the right path.
        QVERIFY(!::page(helpPage(topic)).isEmpty());
    }

    // Every page is reachable from the contents, and every link leads to a page.
    void pagesLinkUp()
    {
        const QString contents = page(helpPage("Contents"));
        // Captures only bare links made of letters, e.g. href="Start.html" yields "Start". Links
        // with paths, digits or a scheme don't match and are left unchecked.
        static const QRegularExpression link(QStringLiteral("href=\"([A-Za-z]+)\\.html\""));
        QSet<QString> listed;
        for (const auto &m : link.globalMatch(contents))
            listed << m.captured(1);
        for (const QString &topic : { "Start", "Program", "Modes", "Editor", "WorkEdit", "Settings",
                 "SaveLoad", "Password", "Classroom", "BankTool" }) {
            QVERIFY2(listed.contains(topic), qPrintable(topic));
            const QString text = page(helpPage(topic));
            // Every listed page must declare lang="ru".
            QVERIFY2(text.contains(QStringLiteral("lang=\"ru\"")), qPrintable(topic));
            // Each link on a page must map back through helpPage to its own file. A name helpPage
            // doesn't know would fall back to Contents.html and fail here.
            for (const auto &m : link.globalMatch(text))
                QVERIFY2(helpPage(m.captured(1)).path() == "/help/" + m.captured(1) + ".html",
                    qPrintable(topic + " -> " + m.captured(1)));
        }
        QVERIFY(page(helpPage("Classroom")).contains("KORVANELITH_DATA_DIR"));
        QVERIFY(page(helpPage("BankTool")).contains("korvanelith-bank export"));
    }

    // The first thing the contents offer is the way from installing to the first control work.
    void startPageComesFirst()
    {
        const QString contents = page(helpPage("Contents"));
        const qsizetype start
            = contents.indexOf(QStringLiteral("href=\"Start.html\">С чего начать<"));
        QVERIFY(start > 0);
        // The first href after the first <ul> must be the Start link itself, so Start leads the
        // list.
        QCOMPARE(
            contents.indexOf(QStringLiteral("href=\""), contents.indexOf(QStringLiteral("<ul>"))),
            start);
        const QString text = page(helpPage("Start"));
        for (const char *step :
            { "apt install", "Создать новую ?", "Изменить пароль", "Новый предмет",
                "Новый подраздел", "Пр.Ответ", "Контрольная работа", "Сохранить", "Begin" })
            QVERIFY2(text.contains(QString::fromUtf8(step)), step);
    }

    // A page's "korvanelith:" link runs what a window offers under its name; with nothing
    // offered it says where the link works; any other link is followed as before.
    void actionLinks()
    {
        // FakePlatform collects shown message boxes in `messages`, which lets the test see the
        // notice for an unregistered action.
        FakePlatform fake;
        HelpWindow help;
        help.openTopic(QStringLiteral("Start"));
        int runs = 0;
        setHelpAction(QStringLiteral("journal-classes"), [&] { ++runs; });
        const QUrl link(QStringLiteral("korvanelith:journal-classes"));
        // Emitting the browser's anchorClicked signal directly stands in for a user's click.
        emit help.browser()->anchorClicked(link);
        QCOMPARE(runs, 1);
        QVERIFY(fake.messages.isEmpty());
        // Running an action leaves the browser on the page it was showing.
        QCOMPARE(help.browser()->source().path(), QStringLiteral("/help/Start.html"));

        // Registering an empty function clears the action, so the same link now gives one message
        // and no run.
        setHelpAction(QStringLiteral("journal-classes"), {});
        emit help.browser()->anchorClicked(link);
        QCOMPARE(runs, 1);
        QCOMPARE(fake.messages.size(), 1);
        QVERIFY(fake.messages.front().text.contains(QStringLiteral("редактор")));

        emit help.browser()->anchorClicked(QUrl(QStringLiteral("Journal.html")));
        QCOMPARE(help.browser()->source().path(), QStringLiteral("/help/Journal.html"));
    }

    // The help's classroom page and the man page tell one set-up: every command of the man
    // page's set-up stands in the help as it is, and both say who can read the answers.
    void classroomAgreesWithTheManPage()
    {
        QFile man(QStringLiteral(KV_SOURCE_DIR "/dist/korvanelith.1.in"));
        QVERIFY(man.open(QIODevice::ReadOnly));
        const QString manText = QString::fromUtf8(man.readAll());
        QString help = page(helpPage("Classroom"));
        // The page is HTML, so "&gt;" is turned back into ">" before comparing commands with the
        // man page's plain text.
        help.replace(QStringLiteral("&gt;"), QStringLiteral(">"));

        const qsizetype from = manText.indexOf(QStringLiteral(".SH CLASSROOM SET-UP"));
        // The section ends at the next ".SH " heading. Searching from from + 1 skips the section's
        // own heading.
        const qsizetype to = manText.indexOf(QStringLiteral(".SH "), from + 1);
        QVERIFY(from >= 0 && to > from);
        const QStringList section = manText.mid(from, to - from).split(u'\n');
        QStringList commands;
        bool inExample = false;
        // Lines between roff's .nf and .fi markers are the example commands. Each "\-" becomes "-"
        // so the commands read as typed.
        for (const QString &line : section) {
            if (line == u".nf")
                inExample = true;
            else if (line == u".fi")
                inExample = false;
            else if (inExample)
                commands << QString(line).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        }
        // Exactly four commands are expected, which also catches a parse that found none.
        QCOMPARE(commands.size(), 4);
        for (const QString &command : commands)
            QVERIFY2(help.contains(command), qPrintable(command));

        QVERIFY(manText.contains(QStringLiteral("scrambled, not encrypted")));
        QVERIFY(help.contains(QStringLiteral("перемешаны, но не зашифрованы")));
        for (const QString &command : { QStringLiteral("chmod o-rx /srv/korvanelith"),
                 QStringLiteral("chmod o+rx /srv/korvanelith") }) {
            QVERIFY2(help.contains(command), qPrintable(command));
            // The man text needs the same "\-" unescaping before the chmod lines can match.
            QVERIFY2(QString(manText)
                         .replace(QStringLiteral("\\-"), QStringLiteral("-"))
                         .contains(command),
                qPrintable(command));
        }
    }

    void windowOpensAtTheTopic()
    {
        HelpWindow *window = HelpWindow::showTopic("WorkEdit");
        QVERIFY(window->isVisible());
        QCOMPARE(window->browser()->source().path(), QStringLiteral("/help/WorkEdit.html"));
        QVERIFY(window->browser()->toPlainText().contains(QStringLiteral("Новый подраздел")));
        // A second showTopic returns the same window and moves it to the new topic.
        QCOMPARE(HelpWindow::showTopic("Editor"), window);
        QCOMPARE(window->browser()->source().path(), QStringLiteral("/help/Editor.html"));
        delete window;
    }
};

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
