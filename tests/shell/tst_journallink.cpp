/*
 * Tests JournalLink, which ties a sitting to a class journal. start() reads journal.conf from the
 * bank folder, pickPupil() runs the pupil picker as a modal dialog answered by the fake platform,
 * and record() writes a sitting asynchronously and reports a status line and a mark through
 * callbacks. Most cases use a SQLite journal seeded with classes 7Б (three names) and 8А (none).
 * Others cover a server that never answers, a damaged conf, an unwritable journal whose sitting
 * waits in the outbox folder, the typed-name rule, and how the main window and result windows
 * supply sections and show the line.
 */
#include "bankfixture.h"

#include "exam/Result.h"
#include "game/markform.h"
#include "journal/journal.h"
#include "journal/outbox.h"
#include "platform/fakeplatform.h"
#include "shell/Questionform.h"
#include "shell/journallink.h"
#include "shell/main.h"
#include "shell/pupilform.h"
#include "store/cp1251.h"
#include "widgets/treecombo.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kv;

namespace {
// The journal's settings for a SQLite file in the bank's folder.
JournalSettings sqliteOn(AskName ask = AskName::List)
{
    // Only enabled, backend and askName are set; every other field keeps its default.
    JournalSettings s;
    s.enabled = true;
    s.backend = JournalBackend::SQLite;
    s.askName = ask;
    return s;
}

// Builds a finished control work of count questions where the first right ones are correct. The
// percent uses integer division, so 7 of 10 gives 70, and count 0 gives 0 instead of dividing by
// zero. Right answers choose option 0 and wrong ones option 1, out of four options each.
SittingRecord controlWork(int right, int count)
{
    SittingRecord r;
    r.mode = SittingMode::ControlWork;
    r.started = QDateTime::currentDateTimeUtc().addSecs(-300);
    r.finished = QDateTime::currentDateTimeUtc();
    r.timeAllowed = QStringLiteral("00.05.00");
    r.questionCount = count;
    r.rightCount = right;
    r.percent = count ? right * 100 / count : 0;
    for (int i = 0; i < count; ++i)
        r.answers.push_back({ QStringLiteral("Вопрос %1").arg(i + 1),
            { QStringLiteral("а"), QStringLiteral("б"), QStringLiteral("в"), QStringLiteral("г") },
            i < right ? 0 : 1, 0, i < right, 4.5 });
    return r;
}

// One section with id "20", its subject and its name, shared by the outbox test.
const std::vector<SectionRef> kSections { { "20", QStringLiteral("Математика"),
    QStringLiteral("Дроби") } };

// Names as the bank's files hold them.
QByteArray w(const QString &text)
{
    // Text that cp1251 cannot encode becomes empty bytes.
    return cp1251::encode(text).value_or(QByteArray());
}

// The picker once the class lists have come from the journal (on a worker thread).
TPupilForm &loaded(QDialog &d)
{
    // Waits up to 20 s for the class lists; the form is returned even if loading has not ended by
    // then.
    auto &form = static_cast<TPupilForm &>(d);
    QTest::qWaitFor([&] { return !form.loading(); }, 20000);
    return form;
}

// A modal answer that picks the row of `pupil` in the list, or types the name.
std::function<int(QDialog &)> picks(const QString &cls, const QString &pupil)
{
    // The class is chosen by its text. If the pupil has no exact row, the answer rejects as a
    // cancelled picker would. Otherwise it presses OK and returns the form's own result, so the
    // picker's checks still decide.
    return [cls, pupil](QDialog &d) {
        auto &form = loaded(d);
        form.ClassBox->setCurrentIndex(form.ClassBox->findText(cls));
        const QList<QListWidgetItem *> found = form.PupilList->findItems(pupil, Qt::MatchExactly);
        if (found.isEmpty())
            return int(QDialog::Rejected);
        form.PupilList->setCurrentItem(found.front());
        form.OkClick();
        return form.result();
    };
}
} // namespace

class TestJournalLink : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_outbox;

    // The settings go to disk first so openJournal finds the same journal the link will. 7Б is
    // added before 8А and gets three names pasted one per line; 8А gets no names.
    void setUpJournal(const JournalSettings &settings)
    {
        QString error;
        QVERIFY2(writeJournalSettings(m_dir->path(), settings, &error), qPrintable(error));
        std::unique_ptr<Journal> j = openJournal(settings, m_dir->path());
        j->addClass(QStringLiteral("7Б"));
        j->pasteNames(
            QStringLiteral("7Б"), QStringLiteral("Иванова Мария\nПетров Олег\nСидорова Анна\n"));
        j->addClass(QStringLiteral("8А"));
    }

    std::unique_ptr<Journal> journal()
    {
        // Reopens from the conf on disk each time, so reads see what the link has written.
        return openJournal(readJournalSettings(m_dir->path()).settings, m_dir->path());
    }

    // Waits for the line the write hands back.
    static QString lineOf(
        JournalLink &link, SittingRecord sitting, std::vector<SectionRef> sections = {})
    {
        // Polls every 10 ms for up to 20 s and returns an empty string if no line arrived.
        QString line;
        link.record(std::move(sitting), std::move(sections), [&](const QString &l) { line = l; });
        QDeadlineTimer deadline(20000);
        while (line.isEmpty() && !deadline.hasExpired())
            QTest::qWait(10);
        return line;
    }

private slots:
    void init()
    {
        // Test mode keeps QStandardPaths away from the user's real folders.
        QStandardPaths::setTestModeEnabled(true);
        m_platform = std::make_unique<FakePlatform>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_outbox = std::make_unique<QTemporaryDir>();
        m_platform->setDataDirectory(m_dir->path());
    }
    void cleanup() { m_platform.reset(); }

    // No journal.conf, or one that says off: no step before the work, nothing written.
    void journalOffChangesNothing_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::newRow("no journal.conf") << false;
        QTest::newRow("enabled=false") << true;
    }
    // With the journal off, pickPupil succeeds without any dialog, record never calls back within
    // 50 ms, no message is raised and the outbox stays empty.
    void journalOffChangesNothing()
    {
        QFETCH(bool, withFile);
        if (withFile) {
            JournalSettings off = sqliteOn();
            off.enabled = false;
            QString error;
            QVERIFY(writeJournalSettings(m_dir->path(), off, &error));
        }
        JournalLink link(m_dir->path(), m_outbox->path());
        link.start();
        QVERIFY(!link.enabled());
        QVERIFY(link.pickPupil());
        QCOMPARE(m_platform->modalRuns, 0);
        bool called = false;
        link.record(controlWork(3, 3), {}, [&](const QString &) { called = true; });
        QTest::qWait(50);
        QVERIFY(!called);
        QVERIFY(m_platform->messages.isEmpty());
        QVERIFY(QDir(m_outbox->path()).isEmpty());
    }

    // A damaged journal.conf: one message naming the file and the key, and the work goes on
    // without the journal.
    void damagedSettingsAreToldOnceAndTheJournalIsOff_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<QString>("key");
        // Each row spoils one key, whose name the message must contain.
        QTest::newRow("backend") << QByteArray("[journal]\nenabled=true\nbackend=oracle\n")
                                 << QStringLiteral("backend");
        QTest::newRow("marks") << QByteArray("[journal]\nenabled=true\nmarks=85, 90, 50\n")
                               << QStringLiteral("marks");
        QTest::newRow("enabled") << QByteArray("[journal]\nenabled=perhaps\n")
                                 << QStringLiteral("enabled");
    }
    // A single message is raised, after which the link reports itself off and the work proceeds
    // without a dialog, as with no conf.
    void damagedSettingsAreToldOnceAndTheJournalIsOff()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QString, key);
        test::writeFile(journalSettingsPath(m_dir->path()), conf);
        JournalLink link(m_dir->path(), m_outbox->path());
        link.start();
        QVERIFY(!link.enabled());
        QCOMPARE(m_platform->messages.size(), 1);
        const QString text = m_platform->messages.front().text;
        QVERIFY2(
            text.contains(QStringLiteral("journal.conf")) && text.contains(key), qPrintable(text));
        QVERIFY(link.pickPupil());
        QCOMPARE(m_platform->modalRuns, 0);
    }

    // The pupil picks her name from her class's list; the sitting lands with her name, the
    // class and the sections, and the line says so.
    void pickedPupilIsRecorded()
    {
        // setUpJournal seeded 7Б first, so the picker opens on its list.
        setUpJournal(sqliteOn());
        JournalLink link(m_dir->path(), m_outbox->path());
        link.start();
        QVERIFY(link.enabled());
        m_platform->modalAnswers.push_back([](QDialog &d) {
            auto &form = loaded(d);
            // The classes in the journal's order, the first class's pupils listed.
            [&] {
                QCOMPARE(form.ClassBox->count(), 2);
                QVERIFY(!form.PupilList->isHidden());
                QVERIFY(form.Surname->isHidden());
            }();
            return picks(QStringLiteral("7Б"), QStringLiteral("Сидорова Анна"))(d);
        });
        QVERIFY(link.pickPupil());
        QCOMPARE(link.pupil(), QStringLiteral("Сидорова Анна"));
        QCOMPARE(link.className(), QStringLiteral("7Б"));

        // 7 of 10 gives 70 percent. The fourth argument of record() receives the journal's mark,
        // which must match the stored row.
        SittingRecord sitting = controlWork(7, 10);
        int mark = 0;
        QString line;
        link.record(
            sitting, { { "20", QStringLiteral("Математика"), QStringLiteral("Дроби") } },
            [&](const QString &l) { line = l; }, [&](int m) { mark = m; });
        QTRY_VERIFY_WITH_TIMEOUT(!line.isEmpty(), 20000);
        QCOMPARE(line, QStringLiteral("Результат записан в журнал"));
        QCOMPARE(mark, 4); // 70 % by the journal's thresholds, as the row holds

        // One stored row carries the picked name and class. The full record fetched by its id
        // keeps the section and all 10 answers.
        const std::vector<SittingRow> rows = journal()->sittings({});
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows.front().pupil, QStringLiteral("Сидорова Анна"));
        QCOMPARE(rows.front().className, QStringLiteral("7Б"));
        QCOMPARE(rows.front().percent, 70);
        QCOMPARE(rows.front().mark, 4);
        const std::optional<SittingRecord> stored = journal()->sitting(rows.front().id);
        QVERIFY(stored);
        QCOMPARE(stored->sections.size(), size_t(1));
        QCOMPARE(stored->sections.front().id, QByteArray("20"));
        QCOMPARE(stored->sections.front().section, QStringLiteral("Дроби"));
        QCOMPARE(stored->answers.size(), size_t(10));
    }

    // A server that takes the connection and never answers: the picker shows at once with a
    // busy line while the lists are awaited, the event loop turns all the while, and after the
    // wait the picker says the journal is out of reach and takes a typed class and name.
    void silentServerHoldsNothingUp()
    {
        // Listening is enough: the system completes the connection, and nobody answers it.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The scope guard closes the socket on every return, including a failed QVERIFY.
        QVERIFY(listener >= 0);
        const auto closeListener = qScopeGuard([listener] { ::close(listener); });
        // A zero port from the empty initialiser lets the system pick a free one, which
        // getsockname reads back for the settings.
        sockaddr_in at {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&at), size) == 0);
        QVERIFY(::listen(listener, 8) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&at), &size) == 0);

        JournalSettings s;
        s.enabled = true;
        s.backend = JournalBackend::PostgreSQL;
        s.host = QStringLiteral("127.0.0.1");
        s.port = ntohs(at.sin_port);
        s.database = QStringLiteral("journal");
        s.user = QStringLiteral("kv_pupil");
        s.password = QStringLiteral("secret");
        s.sittings = SittingsAt::Local; // the pupil's computer writes: the picker of the local journal
        QString error;
        QVERIFY2(writeJournalSettings(m_dir->path(), s, &error), qPrintable(error));
        JournalLink link(m_dir->path(), m_outbox->path());
        link.start();
        QVERIFY(link.enabled());

        // The timer ticks every 20 ms only while the event loop runs. More than 10 ticks after the
        // picker opened prove the wait did not block the loop.
        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++turns; });
        ticker.start(20);
        bool busyAtFirst = false;
        int turnsAtOpen = -1;
        QString busyLine, hint;
        // The state and hint are recorded at open. OK while loading must leave the dialog open.
        // The answer then waits up to 30 s for the attempt to fail, types a class and name, and
        // presses OK again.
        m_platform->modalAnswers.push_back([&](QDialog &d) {
            auto &form = static_cast<TPupilForm &>(d);
            busyAtFirst = form.loading();
            busyLine = form.Hint->text();
            turnsAtOpen = turns;
            form.OkClick(); // nothing to pick yet: the picker stays
            QTest::qWaitFor([&] { return !form.loading(); }, 30000);
            hint = form.Hint->text();
            form.ClassBox->setEditText(QStringLiteral("7Б"));
            form.Surname->setText(QStringLiteral("Иванова"));
            form.FirstName->setText(QStringLiteral("Мария"));
            form.OkClick();
            return form.result();
        });
        QVERIFY(link.pickPupil());
        QVERIFY(busyAtFirst);
        QVERIFY2(!busyLine.isEmpty(), "no busy line while the lists come");
        QVERIFY2(turns > turnsAtOpen + 10, qPrintable(QString::number(turns - turnsAtOpen)));
        QVERIFY2(hint.contains(QStringLiteral("Журнал недоступен")), qPrintable(hint));
        QCOMPARE(link.pupil(), QStringLiteral("Иванова Мария"));
        QCOMPARE(link.className(), QStringLiteral("7Б"));
    }

    // A control work over no chosen section (a bank with nothing ticked) is recorded too.
    void sittingWithoutSectionsIsRecorded()
    {
        setUpJournal(sqliteOn());
        JournalLink link(m_dir->path(), m_outbox->path());
        link.start();
        m_platform->modalAnswers.push_back(
            picks(QStringLiteral("7Б"), QStringLiteral("Петров Олег")));
        QVERIFY(link.pickPupil());
        // No questions, no answers and no sections: the sitting is still written as one row.
        QCOMPARE(lineOf(link, controlWork(0, 0)), QStringLiteral("Результат записан в журнал"));
        QCOMPARE(journal()->sittings({}).size(), size_t(1));
    }

    // Typed names: when the journal asks for them, and in a class without a list.
    void typedNames_data()
    {
        QTest::addColumn<bool>("askTyped");
        QTest::addColumn<QString>("cls");
        QTest::newRow("ask_name=typed") << true << QStringLiteral("7Б");
        QTest::newRow("class without a list") << false << QStringLiteral("8А");
    }
    // The answer rejects unless the picker is in typed mode (list hidden, surname shown), so a
    // wrong mode makes pickPupil fail.
    void typedNames()
    {
        QFETCH(bool, askTyped);
        QFETCH(QString, cls);
        setUpJournal(sqliteOn(askTyped ? AskName::Typed : AskName::List));
        JournalLink link(m_dir->path(), m_outbox->path());
        link.start();
        QStringList hints;
        m_platform->modalAnswers.push_back([&](QDialog &d) {
            auto &form = loaded(d);
            form.ClassBox->setCurrentIndex(form.ClassBox->findText(cls));
            if (!form.PupilList->isHidden() || form.Surname->isHidden())
                return int(QDialog::Rejected);
            // One letter is not a name: refused, said, the dialog stays.
            form.Surname->setText(QStringLiteral("  Кузнецова "));
            form.FirstName->setText(QStringLiteral("Я"));
            form.OkClick();
            hints << form.Hint->text();
            // If the one-letter name were accepted, the pupil comparison below would fail on it.
            if (form.result() == QDialog::Accepted)
                return int(QDialog::Accepted);
            // Spaces around both parts are trimmed, so the kept name is "Кузнецова Яна".
            form.FirstName->setText(QStringLiteral(" Яна  "));
            form.OkClick();
            return form.result();
        });
        QVERIFY(link.pickPupil());
        QCOMPARE(hints.size(), 1);
        QVERIFY(!hints.front().isEmpty());
        QCOMPARE(link.pupil(), QStringLiteral("Кузнецова Яна"));
        QCOMPARE(link.className(), cls);
    }

    // A journal that has no classes at all: the typed name is enough, the class may be left
    // empty (there is none to choose), as it may be typed.
    void noClassesTypedNameIsEnough_data()
    {
        QTest::addColumn<int>("ask");
        QTest::addColumn<QString>("cls");
        QTest::newRow("ask_name=typed, class left empty") << int(AskName::Typed) << QString();
        QTest::newRow("ask_name=list, class left empty") << int(AskName::List) << QString();
        QTest::newRow("ask_name=typed, class typed") << int(AskName::Typed) << QStringLiteral("9В");
    }
    // No setUpJournal here: the journal has no classes. The AskName goes through an int column and
    // is cast back. On failure the last hint explains why.
    void noClassesTypedNameIsEnough()
    {
        QFETCH(int, ask);
        QFETCH(QString, cls);
        const JournalSettings settings = sqliteOn(AskName(ask));
        QString error;
        QVERIFY2(writeJournalSettings(m_dir->path(), settings, &error), qPrintable(error));
        JournalLink link(m_dir->path(), m_outbox->path());
        link.start();
        QString hint;
        m_platform->modalAnswers.push_back([&](QDialog &d) {
            auto &form = loaded(d);
            form.ClassBox->setEditText(cls);
            form.Surname->setText(QStringLiteral("Кузнецова"));
            form.FirstName->setText(QStringLiteral("Яна"));
            form.OkClick();
            hint = form.Hint->text();
            return form.result();
        });
        QVERIFY2(link.pickPupil(), qPrintable(hint));
        QCOMPARE(link.pupil(), QStringLiteral("Кузнецова Яна"));
        QCOMPARE(link.className(), cls);
    }

    void typedNameRule_data()
    {
        QTest::addColumn<QString>("surname");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept");
        QTest::newRow("trimmed") << QStringLiteral("  Иванов ") << QStringLiteral(" Пётр")
                                 << QStringLiteral("Иванов Пётр");
        QTest::newRow("two letters each")
            << QStringLiteral("Ли") << QStringLiteral("Ян") << QStringLiteral("Ли Ян");
        QTest::newRow("one-letter name")
            << QStringLiteral("Иванов") << QStringLiteral("П") << QString();
        QTest::newRow("empty surname")
            << QStringLiteral("   ") << QStringLiteral("Пётр") << QString();
        QTest::newRow("digits are not letters")
            << QStringLiteral("12") << QStringLiteral("Пётр") << QString();
        QTest::newRow("double-barrelled")
            << QStringLiteral("Петрова-Водкина") << QStringLiteral("Анна")
            << QStringLiteral("Петрова-Водкина Анна");
        // The class lists' rule: a formula for the teacher's spreadsheet is no name.
        QTest::newRow("formula") << QStringLiteral("=HYPERLINK(\"http://x\";\"Открыть\")")
                                 << QStringLiteral("Анна") << QString();
        QTest::newRow("at sign") << QStringLiteral("@Иванов") << QStringLiteral("Пётр")
                                 << QString();
        QTest::newRow("apostrophe and dot")
            << QStringLiteral("О'Нил") << QStringLiteral("Дж.") << QStringLiteral("О'Нил Дж.");
    }
    // A refused name becomes an empty string, so an empty "kept" means refused. At least two
    // letters are needed in each part, digits are no letters, and hyphen, apostrophe and dot are
    // kept.
    void typedNameRule()
    {
        QFETCH(QString, surname);
        QFETCH(QString, name);
        QFETCH(QString, kept);
        QCOMPARE(TPupilForm::typedName(surname, name).value_or(QString()), kept);
    }

    // Cancel on the picker: the work does not start and the main window stays.
    void cancelKeepsTheMainWindow()
    {
        // A control bank with one ticked checkbox section, so GoClick reaches the picker. With no
        // queued answer the one run ends cancelled, starts stays 0 and the window stays shown.
        // With a pick, the work starts once and the window hides.
        setUpJournal(sqliteOn());
        const LineList store
            = composeStore(LineList::split("*Begin*10\r\n*End\r\n"), { .control = true });
        test::writeBank(
            m_dir->path(), { { "Математика", "10", "", true } }, store, SectionNode::CheckBox);
        JournalLink link(m_dir->path(), m_outbox->path());
        link.start();
        TQuestion question;
        TMainForm main;
        main.setQuestion(&question);
        main.show();
        main.IdleLoad();
        main.setPickPupil([&] { return link.pickPupil(); });
        int starts = 0;
        main.setStartWork([&](const QByteArray &) { ++starts; });
        main.GoClick(); // no scripted answer: the picker is cancelled
        QCOMPARE(m_platform->modalRuns, 1);
        QCOMPARE(starts, 0);
        QVERIFY(main.isVisible());

        m_platform->modalAnswers.push_back(
            picks(QStringLiteral("7Б"), QStringLiteral("Петров Олег")));
        main.GoClick();
        QCOMPARE(starts, 1);
        QVERIFY(!main.isVisible());
        QCOMPARE(link.pupil(), QStringLiteral("Петров Олег"));
    }

    // The sections a sitting names come from the main window's tree, in both modes.
    void sectionsFromTheMainWindow()
    {
        // Control bank with checkboxes: Математика is unticked, its child Дроби is ticked and
        // Проценты is not, and top-level Физика is ticked. Only ticked sections come back. A child
        // takes its parent's name as subject, while a top-level section has an empty subject.
        // Names are stored in cp1251 through w().
        TQuestion question;
        {
            const LineList store
                = composeStore(LineList::split("*Begin*20\r\n*End\r\n"), { .control = true });
            test::writeBank(m_dir->path(),
                { { w(QStringLiteral("Математика")), "10", "", false,
                      { { w(QStringLiteral("Дроби")), "20", "Work", true },
                          { w(QStringLiteral("Проценты")), "30", "" } } },
                    { w(QStringLiteral("Физика")), "40", "", true } },
                store, SectionNode::CheckBox);
            TMainForm main;
            main.setQuestion(&question);
            main.IdleLoad();
            const std::vector<SectionRef> s = sittingSections(main);
            QCOMPARE(s.size(), size_t(2));
            QCOMPARE(s[0].id, QByteArray("20"));
            QCOMPARE(s[0].subject, QStringLiteral("Математика"));
            QCOMPARE(s[0].section, QStringLiteral("Дроби"));
            QCOMPARE(s[1].id, QByteArray("40"));
            QCOMPARE(s[1].subject, QString());
            QCOMPARE(s[1].section, QStringLiteral("Физика"));
        }
        {
            // Without the control flag, the sections come from what is picked in the Test picker.
            // Here that is the single child "20" with its parent as subject.
            const LineList store = composeStore(LineList::split("*Begin*20\r\n*End\r\n"), {});
            test::writeBank(m_dir->path(),
                { { w(QStringLiteral("История")), "10", "", true,
                    { { w(QStringLiteral("Древний мир")), "20", "Work" } } } },
                store);
            TMainForm main;
            main.setQuestion(&question);
            main.IdleLoad();
            QVERIFY(main.Test->pick(main.Test->Items().GetFirstNode()));
            const std::vector<SectionRef> s = sittingSections(main);
            QCOMPARE(s.size(), size_t(1));
            QCOMPARE(s[0].id, QByteArray("20"));
            QCOMPARE(s[0].subject, QStringLiteral("История"));
            QCOMPARE(s[0].section, QStringLiteral("Древний мир"));
        }
    }

    // A journal that cannot take the sitting: the line says so and why, and the outbox has it;
    // once the journal is back, the next sitting sends it and it lands once.
    void unwritableJournalGoesToTheOutboxAndLandsLater()
    {
        // An explicit path gives the journal file a known name, so it can be moved aside and
        // replaced by a folder.
        JournalSettings s = sqliteOn();
        s.path = QStringLiteral("journal.sqlite");
        setUpJournal(s);
        // The file is replaced by a folder: SQLite cannot open it.
        const QString file = m_dir->filePath(QStringLiteral("journal.sqlite"));
        QVERIFY(QFile::rename(file, file + QStringLiteral(".kept")));
        QVERIFY(QDir().mkdir(file));

        JournalLink link(m_dir->path(), m_outbox->path());
        link.start();
        // The lists cannot load, so the class and name are typed.
        m_platform->modalAnswers.push_back([](QDialog &d) {
            auto &form = loaded(d);
            form.ClassBox->setEditText(QStringLiteral("7Б"));
            form.Surname->setText(QStringLiteral("Иванова"));
            form.FirstName->setText(QStringLiteral("Мария"));
            form.OkClick();
            return form.result();
        });
        QVERIFY(link.pickPupil());
        // The line gives the reason between a fixed opening and closing, and the sitting waits in
        // the outbox.
        const QString line = lineOf(link, controlWork(5, 5), kSections);
        QVERIFY2(
            line.startsWith(QStringLiteral("Результат не записан в журнал: ")), qPrintable(line));
        QVERIFY2(line.endsWith(QStringLiteral(". Он будет отправлен позже.")), qPrintable(line));
        QCOMPARE(Outbox(m_outbox->path()).count(), 1);

        // With the file restored, the next record writes its own sitting and sends the queued one.
        // The outbox empties, and the journal then holds exactly 2 rows, so the queued sitting
        // landed once.
        QVERIFY(QDir(file).removeRecursively());
        QVERIFY(QFile::rename(file + QStringLiteral(".kept"), file));
        QCOMPARE(lineOf(link, controlWork(4, 5), kSections),
            QStringLiteral("Результат записан в журнал"));
        QTRY_COMPARE_WITH_TIMEOUT(Outbox(m_outbox->path()).count(), 0, 20000);
        QCOMPARE(journal()->sittings({}).size(), size_t(2));
    }

    // The result window's line sits under the integrity note and grows the window by itself.
    void resultWindowShowsTheLine()
    {
        // The journal line sits below the integrity note and grows the window while staying inside
        // it, and the mark goes on its own line below that. The next ShowResult hides both lines
        // and the height returns to 200. TMarks hides its line again on the next prepare().
        TResultForm result;
        result.ShowResult({}, 70, false, true);
        const int withNote = result.height();
        result.setJournalLine(QStringLiteral("Результат записан в журнал"));
        QVERIFY(result.JournalLine->isVisible());
        QCOMPARE(result.JournalLine->text(), QStringLiteral("Результат записан в журнал"));
        QVERIFY(result.JournalLine->geometry().top() >= result.Integrity->geometry().bottom());
        QVERIFY(result.height() > withNote);
        QVERIFY(result.rect().contains(result.JournalLine->geometry()));
        // The journal's mark on a line of its own, under the journal's line.
        result.setJournalMark(4);
        QVERIFY(result.JournalMark->isVisible());
        QCOMPARE(result.JournalMark->text(), QStringLiteral("Оценка в журнале: 4"));
        QVERIFY(result.JournalMark->geometry().top() > result.JournalLine->geometry().bottom());
        QVERIFY(result.rect().contains(result.JournalMark->geometry()));
        // The next result starts without the last one's lines.
        result.ShowResult({}, 50, false, false);
        QVERIFY(!result.JournalLine->isVisible());
        QVERIFY(!result.JournalMark->isVisible());
        QCOMPARE(result.height(), 200);

        TMarks marks;
        marks.prepare(4);
        marks.start();
        marks.setJournalLine(QStringLiteral("Результат записан в журнал"));
        QVERIFY(marks.JournalLine->isVisible());
        QVERIFY(marks.rect().contains(marks.JournalLine->geometry()));
        marks.prepare(3);
        QVERIFY(!marks.JournalLine->isVisible());
    }
};

// QTEST_MAIN supplies main(); the moc include builds the meta-object for this file's Q_OBJECT
// class.
QTEST_MAIN(TestJournalLink)
#include "tst_journallink.moc"
