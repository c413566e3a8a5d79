#include "editfixture.h"

#include "journal/pgserver.h"
#include "journalwindow/journallogin.h"

#include <QDirIterator>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kv;
using namespace kv::test;

namespace {
// A socket listening on a free port of 127.0.0.1 (closed by the caller): the system completes
// every connection to it and nobody answers.
int listenOnFreePort(int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&at), size) != 0 || ::listen(fd, 8) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &size) != 0)
        return -1;
    *port = ntohs(at.sin_port);
    return fd;
}
} // namespace

// With the sittings on the journal's server, each save of the editor publishes the bank there
// as the teacher's role; the password is asked once, kept in memory only, and a publish that
// fails never costs the save.
class TestEditPublish : public QObject, public EditFixture
{
    Q_OBJECT

    PgServer m_server;

    void writeSettings(int port)
    {
        JournalSettings s = m_server.pupilSettings();
        s.port = port;
        s.sittings = SittingsAt::Server;
        QString error;
        QVERIFY2(writeJournalSettings(m_dir->path(), s, &error), qPrintable(error));
    }

    // Answers the teacher's login with `password`.
    void login(const QString &password)
    {
        m_platform->modalAnswers.push_back([password](QDialog &d) {
            auto &dialog = dynamic_cast<TJournalLogin &>(d);
            dialog.User->setText(QStringLiteral("kv_teacher"));
            dialog.Pass->setText(password);
            return int(QDialog::Accepted);
        });
    }

    // The versions on the server, and the questions of the latest.
    std::pair<int, int> published()
    {
        pq::Connection c(m_server.connectOptions(m_server.teacher()));
        const pq::Result r = c.exec("SELECT (SELECT count(*) FROM bank_versions), "
                                    "(SELECT count(*) FROM bank_questions WHERE version = "
                                    "(SELECT max(id) FROM bank_versions))");
        return { r.value(0, 0).toInt(), r.value(0, 1).toInt() };
    }

    bool saveAndWait()
    {
        const bool saved = base().SaveClick();
        return QTest::qWaitFor([this] { return !base().publishing(); }, 60000) && saved;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        // The schema is made by the teacher's role, as the journal window's first opening does.
        openJournal(m_server.pupilSettings(), QDir::tempPath(), m_server.teacher());
    }
    void init() { setUp(); }
    void cleanup()
    {
        QTest::qWaitFor([this] { return !m_base || !m_base->publishing(); }, 60000);
        tearDown();
    }

    // Each save is a new version; the password asked at the first save only, and written
    // nowhere.
    void eachSavePublishesANewVersion()
    {
        writeSettings(m_server.port());
        const int before = published().first;
        buildSmallBank();
        login(QStringLiteral("teacher-secret"));
        QVERIFY(saveAndWait());
        QCOMPARE(m_platform->modalRuns, 1);
        QCOMPARE(published(), std::make_pair(before + 1, 3));

        select(node("30"));
        typeRow(2, { "qb2", "r", "w1", "w2", "w3" });
        QVERIFY(saveAndWait());
        QCOMPARE(m_platform->modalRuns, 1);
        QCOMPARE(published(), std::make_pair(before + 2, 4));
        QVERIFY2(m_platform->messages.isEmpty(), qPrintable(m_platform->messages.value(0).text));

        const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        for (const QString &folder : { m_dir->path(), config }) {
            QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext())
                QVERIFY2(!fileBytes(files.next()).contains("teacher-secret"),
                    qPrintable(files.filePath()));
        }
    }

    // Closing the editor ends the program: a save made on the way out is published first.
    void closingWaitsForThePublish()
    {
        writeSettings(m_server.port());
        const int before = published().first;
        buildSmallBank();
        login(QStringLiteral("teacher-secret"));
        m_platform->answers = { Platform::Answer::Yes }; // "Сохранить изменения?"
        QVERIFY(base().FormClose());
        QCOMPARE(m_mainClosed, 1);
        QVERIFY(!base().publishing());
        QCOMPARE(published().first, before + 1);
    }

    // A publish that fails: the files are saved, the message says the bank is not published,
    // and the next save asks for the password again.
    void failedPublishKeepsTheSave_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("serverThere");
        QTest::newRow("wrong password") << QStringLiteral("wrong") << true;
        QTest::newRow("no server") << QStringLiteral("teacher-secret") << false;
    }
    void failedPublishKeepsTheSave()
    {
        QFETCH(QString, password);
        QFETCH(bool, serverThere);
        int port = m_server.port();
        if (!serverThere) {
            const int fd = listenOnFreePort(&port); // nobody listens once it is closed
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        writeSettings(port);
        const int before = published().first;
        buildSmallBank();
        login(password);
        QVERIFY(saveAndWait());
        QVERIFY(savedStore().contains("qb1"));
        QCOMPARE(m_platform->messages.size(), 1);
        const QString told = m_platform->messages.front().text;
        QVERIFY2(told.contains(QStringLiteral("Банк сохранён, но в журнале не опубликован"))
                && told.contains(QStringLiteral("%1").arg(port)),
            qPrintable(told));
        QCOMPARE(published().first, before);

        // Asked again: the password never worked.
        login(QStringLiteral("teacher-secret"));
        writeSettings(m_server.port());
        QVERIFY(saveAndWait());
        QCOMPARE(m_platform->modalRuns, 2);
        QCOMPARE(published().first, before + 1);
    }

    // "Отмена" at the login: saved, and told that the pupils keep the earlier bank.
    void cancelledLoginKeepsTheSave()
    {
        writeSettings(m_server.port());
        const int before = published().first;
        buildSmallBank();
        QVERIFY(saveAndWait()); // the fake platform's dialog is cancelled
        QCOMPARE(m_platform->modalRuns, 1);
        QVERIFY(savedStore().contains("qa2"));
        QCOMPARE(m_platform->messages.size(), 1);
        QVERIFY(m_platform->messages.front().text.contains(QStringLiteral("не опубликован")));
        QCOMPARE(published().first, before);
    }
};

QTEST_MAIN(TestEditPublish)
#include "tst_editpublish.moc"
