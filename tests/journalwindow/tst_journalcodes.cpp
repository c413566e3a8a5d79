#include "journal/journal.h"
#include "journal/pgserver.h"
#include "journal/serversitting.h"
#include "journalwindow/journalcodes.h"
#include "journalwindow/journalwindow.h"
#include "platform/fakeplatform.h"
#include "widgets/shadowbutton.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using namespace kv::test;

// "Коды входа…" on the classes page: codes made by the server for a class or a pupil, on cards
// to cut, printed or saved as PDF; a code on a card signs its pupil in.
class TestJournalCodes : public QObject
{
    Q_OBJECT

    PgServer m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<TJournalWindow> m_window;

    // journal.conf with the sittings on the server: the pupils' role may call the sign-in.
    JournalSettings settings() const
    {
        JournalSettings s = m_server.pupilSettings();
        s.sittings = SittingsAt::Server;
        return s;
    }

    static void settle(const TJournalWindow &w)
    {
        QVERIFY(QTest::qWaitFor([&] { return !w.busy(); }, 60000));
    }

    TJournalWindow &open(const JournalLogin &teacher)
    {
        const JournalSettings s = settings();
        const QString dir = m_dir.path();
        m_window = std::make_unique<TJournalWindow>(nullptr, dir, s, QString(), nullptr, QString(),
            [s, dir, login = m_server.teacher()] { return openJournal(s, dir, login); });
        m_window->setTeacherLogin(teacher);
        return *m_window;
    }

    static void choose(TJournalWindow &w, const QString &className, const QString &pupil = {})
    {
        w.Pages->setCurrentIndex(TJournalWindow::ClassesPage);
        settle(w);
        w.ClassList->setCurrentItem(w.ClassList->findItems(className, Qt::MatchExactly).value(0));
        settle(w);
        w.PupilList->setCurrentItem(nullptr);
        if (!pupil.isEmpty())
            w.PupilList->setCurrentItem(w.PupilList->findItems(pupil, Qt::MatchExactly).value(0));
    }

    // Answers "Коды входа…" with whose codes, saved as PDF at `pdf`.
    void answer(QRadioButton *TPupilCodes::*whose, const QString &pdf)
    {
        m_platform->modalAnswers.push_back([whose](QDialog &d) {
            auto &dialog = dynamic_cast<TPupilCodes &>(d);
            (dialog.*whose)->setChecked(true);
            return int(TPupilCodes::SavePdf);
        });
        m_window->setAskFileName(
            [pdf](const QString &, const QString &, const QString &) { return pdf; });
    }

    // The cards in the PDF: each pupil's name and code, in the order printed.
    static QList<std::pair<QString, QString>> cards(const QString &pdf)
    {
        QProcess text;
        text.start(
            QStringLiteral("pdftotext"), { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
        if (!text.waitForFinished(60000))
            return {};
        const QStringList lines = QString::fromUtf8(text.readAllStandardOutput()).split('\n');
        // Two cards to a row: the columns are split by the run of spaces between them.
        static const QRegularExpression gap(QStringLiteral("\\s{2,}"));
        QList<std::pair<QString, QString>> out;
        QStringList names;
        for (const QString &line : lines) {
            const QStringList cells = line.trimmed().split(gap, Qt::SkipEmptyParts);
            if (cells.isEmpty() || cells.front().startsWith(QStringLiteral("Класс ")))
                continue;
            if (cells.front().startsWith(QStringLiteral("Код входа"))) {
                static const QRegularExpression code(QStringLiteral("Код входа:\\s*(\\S+)"));
                int i = 0;
                for (auto m = code.globalMatch(line); m.hasNext(); ++i)
                    out.push_back({ names.value(i), m.next().captured(1) });
                names.clear();
            } else {
                names = cells;
            }
        }
        return out;
    }

    // Whether `code` signs `pupil` of 7Б in; the server's refusal otherwise.
    QString signIn(const QString &pupil, const QString &code)
    {
        ServerSitting sitting(settings());
        try {
            sitting.signIn(
                QStringLiteral("7Б"), pupil, code, QStringLiteral("pc"), QStringLiteral("u"));
            return {};
        } catch (const ServerSittingError &e) {
            return e.message().isEmpty() ? QStringLiteral("refused") : e.message();
        }
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        openJournal(settings(), m_dir.path(), m_server.teacher())
            ->pasteNames(
                QStringLiteral("7Б"), QStringLiteral("Иванова Мария\nПетров Олег\nСидорова Анна"));
    }
    void init() { m_platform = std::make_unique<FakePlatform>(); }
    void cleanup()
    {
        m_window.reset();
        m_platform.reset();
    }

    // The class: a card for each pupil, its code signing that pupil in and no other; asked
    // again, nobody lacks a code and nothing is written. Then one pupil's new code: only his
    // card, and his old code no longer works.
    void cardsSignTheirPupilsIn()
    {
        TJournalWindow &w = open(m_server.teacher());
        settle(w);
        QVERIFY(w.isOpen());
        QVERIFY(!w.Codes->isHidden());
        choose(w, QStringLiteral("7Б"));
        const QString pdf = m_dir.filePath(QStringLiteral("коды.pdf"));
        answer(&TPupilCodes::ForMissing, pdf);
        w.PupilCodesClick();
        settle(w);
        QVERIFY2(QFile::exists(pdf), qPrintable(w.Status->text()));
        // Only the teacher's account reads the codes.
        QCOMPARE(QFile::permissions(pdf)
                & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                    | QFileDevice::WriteOther),
            QFileDevice::Permissions());
        const auto class7 = cards(pdf);
        QCOMPARE(class7.size(), 3);
        QStringList names;
        for (const auto &[name, code] : class7) {
            names << name;
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d{6}$")).match(code).hasMatch(),
                qPrintable(code));
            QVERIFY2(!w.Status->text().contains(code), qPrintable(w.Status->text()));
            QCOMPARE(signIn(name, code), QString());
        }
        names.sort();
        QCOMPARE(names,
            QStringList({ QStringLiteral("Иванова Мария"), QStringLiteral("Петров Олег"),
                QStringLiteral("Сидорова Анна") }));
        QVERIFY(!signIn(class7[0].first, class7[1].second).isEmpty());

        QVERIFY(QFile::remove(pdf));
        answer(&TPupilCodes::ForMissing, pdf);
        w.PupilCodesClick();
        settle(w);
        QVERIFY2(w.Status->text().contains(QStringLiteral("уже есть коды")),
            qPrintable(w.Status->text()));
        QCOMPARE(QFileInfo(pdf).size(), 0); // the place was tried before any code was made

        const QString petrov = QStringLiteral("Петров Олег");
        QString oldCode;
        for (const auto &[name, code] : class7)
            if (name == petrov)
                oldCode = code;
        choose(w, QStringLiteral("7Б"), petrov);
        answer(&TPupilCodes::ForPupil, pdf);
        w.PupilCodesClick();
        settle(w);
        const auto one = cards(pdf);
        QCOMPARE(one.size(), 1);
        QCOMPARE(one[0].first, petrov);
        QCOMPARE(signIn(petrov, one[0].second), QString());
        if (one[0].second != oldCode)
            QVERIFY(!signIn(petrov, oldCode).isEmpty());
    }

    // A teacher's password the server refuses: told, no code made, asked at the next try.
    void wrongPasswordMakesNoCode()
    {
        TJournalWindow &w = open({ QStringLiteral("kv_teacher"), QStringLiteral("wrong") });
        settle(w);
        choose(w, QStringLiteral("7Б"));
        const QString pdf = m_dir.filePath(QStringLiteral("нет.pdf"));
        answer(&TPupilCodes::ForAll, pdf);
        w.PupilCodesClick();
        settle(w);
        QCOMPARE(m_platform->messages.size(), 1);
        QVERIFY2(m_platform->messages.front().text.contains(QStringLiteral("Коды входа не выданы")),
            qPrintable(m_platform->messages.front().text));
        QCOMPARE(QFileInfo(pdf).size(), 0);

        answer(&TPupilCodes::ForAll, pdf);
        w.PupilCodesClick(); // the login is asked now: the fake platform cancels it
        QCOMPARE(m_platform->modalRuns, 3);
        settle(w);
        QCOMPARE(QFileInfo(pdf).size(), 0);
    }
};

QTEST_MAIN(TestJournalCodes)
#include "tst_journalcodes.moc"
