#include "editor/editbase.h"
#include "journal/journal.h"
#include "journalwindow/journallogin.h"
#include "journalwindow/journalmodel.h"
#include "journalwindow/journalwindow.h"
#include "platform/fakeplatform.h"
#include "platform/help.h"

#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kv;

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

// "Журнал…" in the editor: the window over the journal that journal.conf names; on the
// school's server, the teacher's role and password asked at each opening and kept nowhere.
class TestEditJournal : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TBase> m_base;

    TJournalWindow *openedWindow() const { return m_base->findChild<TJournalWindow *>(); }

    // Answers the login dialog with a role and a password, remembering what it offered.
    void login(const QString &user, const QString &password, QString *offered = nullptr)
    {
        m_platform->modalAnswers.push_back([=](QDialog &d) {
            auto &dialog = dynamic_cast<TJournalLogin &>(d);
            if (offered)
                *offered = dialog.User->text();
            dialog.User->setText(user);
            dialog.Pass->setText(password);
            return int(QDialog::Accepted);
        });
    }

    static QString pgserver() { return QStringLiteral(KV_SOURCE_DIR "/tests/journal/pgserver.sh"); }

    static bool run(const QStringList &args, QString *out = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral("bash"), QStringList { pgserver() } + args);
        p.waitForFinished(120000);
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            qWarning().noquote() << p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private slots:
    void init()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_platform = std::make_unique<FakePlatform>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_platform->setDataDirectory(m_dir->path());
        m_base = std::make_unique<TBase>();
        m_base->setDataDirectory([this] { return m_dir->path(); });
    }
    void cleanup()
    {
        m_base.reset();
        m_platform.reset();
    }

    // A SQLite journal opens at once; a second "Журнал…" raises the same window.
    void sqliteOpensWithoutAsking()
    {
        JournalSettings s;
        s.enabled = true;
        QString error;
        QVERIFY(writeJournalSettings(m_dir->path(), s, &error));
        openJournal(s, m_dir->path())
            ->pasteNames(QStringLiteral("7Б"), QStringLiteral("Иванова Мария"));
        m_base->JournalClick();
        QCOMPARE(m_platform->modalRuns, 0);
        TJournalWindow *w = openedWindow();
        QVERIFY(w);
        QTRY_VERIFY(w->isOpen());
        QVERIFY(w->isVisible());
        QTRY_COMPARE(w->ClassBox->count(), 2);
        m_base->JournalClick();
        QCOMPARE(m_base->findChildren<TJournalWindow *>().size(), 1);

        // The next opening in the run starts on the class the teacher chose last.
        w->ClassBox->setCurrentText(QStringLiteral("7Б"));
        delete w;
        m_base->JournalClick();
        QTRY_COMPARE(openedWindow()->ClassBox->currentText(), QStringLiteral("7Б"));
    }

    // A bank with nothing in it offers the first steps over the grid; their links, the same as
    // the help's "С чего начать" has, open the journal window on its settings or classes page,
    // and only while the editor is shown (the help is open to the pupils too).
    void firstStepsReachTheJournalPages_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("page");
        QTest::newRow("settings") << "korvanelith:journal-settings"
                                  << int(TJournalWindow::SettingsPage);
        QTest::newRow("classes") << "korvanelith:journal-classes"
                                 << int(TJournalWindow::ClassesPage);
    }
    void firstStepsReachTheJournalPages()
    {
        QFETCH(QString, link);
        QFETCH(int, page);
        JournalSettings s;
        s.enabled = true;
        QString error;
        QVERIFY(writeJournalSettings(m_dir->path(), s, &error));
        m_base->show();
        QVERIFY(m_base->FirstSteps && m_base->FirstSteps->isVisible());
        QVERIFY(m_base->FirstSteps->text().contains(QStringLiteral("href=\"%1\"").arg(link)));

        // Every link of the help's first page that asks for the editor finds it.
        QFile start(helpPage(QStringLiteral("Start")).path().prepend(u':'));
        QVERIFY(start.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(start.readAll());
        QVERIFY(text.contains(QStringLiteral("Импорт → Печать → Контрольная")));
        static const QRegularExpression action(QStringLiteral("href=\"korvanelith:([a-z-]+)\""));
        QStringList offered;
        for (const auto &m : action.globalMatch(text)) {
            QVERIFY2(helpActionOffered(m.captured(1)), qPrintable(m.captured(1)));
            offered << m.captured(1);
        }
        QVERIFY(offered.contains(QStringLiteral("journal-settings"))
            && offered.contains(QStringLiteral("journal-classes")));

        emit m_base->FirstSteps->linkActivated(link);
        TJournalWindow *w = openedWindow();
        QVERIFY(w);
        QTRY_VERIFY(w->isOpen());
        QCOMPARE(w->Pages->currentIndex(), page);
        delete w;

        m_base->NewItemClick();
        QVERIFY(!m_base->FirstSteps->isVisible());
        m_base->hide();
        QVERIFY(!runHelpAction(QStringLiteral("journal-classes")));
        QVERIFY(!openedWindow());
    }

    // With no journal.conf the window opens for the teacher to set the journal up.
    void noSettingsOpensTheSettings()
    {
        m_base->JournalClick();
        TJournalWindow *w = openedWindow();
        QVERIFY(w);
        QVERIFY(m_platform->messages.isEmpty());
    }

    // A damaged journal.conf is told, and only the settings page is offered to mend it.
    void damagedSettingsAreToldAndCanBeMended()
    {
        QFile f(journalSettingsPath(m_dir->path()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[journal]\nenabled=true\nbackend=postgresql\nport=seventy\n");
        f.close();
        m_base->JournalClick();
        QCOMPARE(m_platform->messages.size(), 1);
        QVERIFY(m_platform->messages.front().text.contains(QStringLiteral("port")));
        TJournalWindow *w = openedWindow();
        QVERIFY(w && !w->isOpen() && !w->busy());
        QCOMPARE(w->Pages->currentIndex(), int(TJournalWindow::SettingsPage));
        QCOMPARE(m_platform->modalRuns, 0);
    }

    // A server that takes the connection and never answers: the journal opens off the editor's
    // thread, the window shows it is on its way and the editor stays live until the journal
    // gives up.
    void silentServerHoldsNothingUp()
    {
        int port = 0;
        const int silent = listenOnFreePort(&port);
        QVERIFY(silent >= 0);
        const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
        JournalSettings s;
        s.enabled = true;
        s.backend = JournalBackend::PostgreSQL;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.database = QStringLiteral("korvanelith");
        s.user = QStringLiteral("kv_pupil");
        s.password = QStringLiteral("pupil-secret");
        QString error;
        QVERIFY(writeJournalSettings(m_dir->path(), s, &error));

        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++turns; });
        ticker.start(20);
        login(QStringLiteral("kv_teacher"), QStringLiteral("teacher-secret"));
        m_base->JournalClick();
        TJournalWindow *w = openedWindow();
        QVERIFY(w && w->isVisible());
        QVERIFY(w->busy() && !w->isOpen());
        QVERIFY(!w->Busy->isHidden());
        QVERIFY(!w->Pages->isTabEnabled(TJournalWindow::SittingsPage));
        const int turnsAtOpen = turns;
        QTRY_VERIFY_WITH_TIMEOUT(!w->busy(), 60000);
        QVERIFY2(turns > turnsAtOpen + 10, qPrintable(QString::number(turns - turnsAtOpen)));
        QVERIFY(!w->isOpen());
        QVERIFY2(w->Status->text().startsWith(QStringLiteral("Журнал не открыт: ")),
            qPrintable(w->Status->text()));
        QCOMPARE(w->Pages->currentIndex(), int(TJournalWindow::SettingsPage));
    }

    // The server: the teacher's role asked, a wrong password refused with the reason, the
    // right one opening the journal; the password is in no file afterwards, and the role is
    // offered again at the next opening.
    void serverAsksTheTeacherEachTime()
    {
        QTemporaryDir pg;
        QFile::setPermissions(pg.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadOther | QFileDevice::ExeOther);
        QString port;
        QVERIFY2(run({ QStringLiteral("start"), pg.path() }, &port),
            "the test's PostgreSQL server starts");
        const auto stopServer = qScopeGuard([&] { run({ QStringLiteral("remove"), pg.path() }); });

        JournalSettings s;
        s.enabled = true;
        s.backend = JournalBackend::PostgreSQL;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port.toInt();
        s.database = QStringLiteral("korvanelith");
        s.user = QStringLiteral("kv_pupil");
        s.password = QStringLiteral("pupil-secret");
        s.sslmode = QStringLiteral("disable");
        QString error;
        QVERIFY(writeJournalSettings(m_dir->path(), s, &error));

        // The role is kept in the user's settings from one run to the next.
        const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QDir(config).removeRecursively();

        // Cancel: no window.
        m_base->JournalClick();
        QCOMPARE(m_platform->modalRuns, 1);
        QVERIFY(!openedWindow());

        login(QStringLiteral("kv_teacher"), QStringLiteral("wrong"));
        m_base->JournalClick();
        TJournalWindow *w = openedWindow();
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(!w->busy(), 30000);
        QVERIFY(!w->isOpen());
        QVERIFY2(w->Status->text().startsWith(QStringLiteral("Журнал не открыт: ")),
            qPrintable(w->Status->text()));
        delete w;

        login(QStringLiteral("kv_teacher"), QStringLiteral("teacher-secret"));
        m_base->JournalClick();
        w = openedWindow();
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(!w->busy(), 30000);
        QVERIFY2(w->isOpen(), qPrintable(w->Status->text()));
        // Another program of the teacher's adds a class and a sitting meanwhile.
        const auto other = openJournal(s, m_dir->path(),
            JournalLogin { QStringLiteral("kv_teacher"), QStringLiteral("teacher-secret") });
        other->pasteNames(QStringLiteral("7Б"), QStringLiteral("Иванова Мария"));
        SittingRecord r;
        r.id = QUuid::createUuid();
        r.pupil = QStringLiteral("Иванова Мария");
        r.className = QStringLiteral("7Б");
        r.started = QDateTime::currentDateTimeUtc().addSecs(-60);
        r.finished = QDateTime::currentDateTimeUtc();
        r.sections = { { "10", {}, QStringLiteral("Дроби") } };
        r.questionCount = 2;
        r.rightCount = 2;
        r.percent = 100;
        completeSitting(r, {});
        other->writeSitting(r);
        w->FilterChange();
        // Read off the window's thread, over a second connection as the same role.
        QTRY_VERIFY_WITH_TIMEOUT(!w->busy(), 30000);
        QCOMPARE(w->sittingsModel()->rowCount(), 1);
        delete w;

        // The next opening asks again, offering the role but not the password.
        QString offered;
        login(QStringLiteral("kv_teacher"), QStringLiteral("teacher-secret"), &offered);
        m_base->JournalClick();
        QCOMPARE(offered, QStringLiteral("kv_teacher"));
        QCOMPARE(m_platform->modalRuns, 4);

        bool roleKept = false;
        for (const QString &folder : { m_dir->path(), config }) {
            QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QByteArray bytes = file.readAll();
                QVERIFY2(!bytes.contains("teacher-secret"), qPrintable(file.fileName()));
                roleKept = roleKept || (folder == config && bytes.contains("kv_teacher"));
            }
        }
        QVERIFY2(roleKept, "the role is in the user's settings");
    }
};

QTEST_MAIN(TestEditJournal)
#include "tst_editjournal.moc"
