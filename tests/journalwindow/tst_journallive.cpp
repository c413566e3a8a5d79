// The journal window's "Сейчас" page against a real PostgreSQL server whose sittings the
// server runs: pupils sit while the window is open; the teacher ends and extends sittings.

#include "journal/pgserver.h"

#include "journal/database.h"
#include "journal/livefeed.h"
#include "journal/publish.h"
#include "journal/serversitting.h"
#include "journalwindow/journallive.h"
#include "journalwindow/journalwindow.h"
#include "platform/fakeplatform.h"
#include "widgets/shadowbutton.h"

#include <QInputDialog>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

using namespace kv;

namespace {

const QString Class = QStringLiteral("9В");
const QStringList Pupils { QStringLiteral("Антонов Антон"), QStringLiteral("Белова Вера"),
    QStringLiteral("Гусев Глеб") };

PublishedBank bank()
{
    PublishedBank b;
    b.mode = SittingMode::ControlWork;
    b.questionCount = 5;
    b.timeSeconds = 600;
    b.timeText = QStringLiteral("00.10.00");
    b.reviewAllowed = true;
    b.sections = { { "\x0a", {}, QStringLiteral("Дроби"), true, QStringLiteral("Work") } };
    for (int i = 0; i < 8; ++i)
        b.questions.push_back({ QByteArray("\x0a"), QStringLiteral("Вопрос %1").arg(i),
            QStringLiteral("Верно %1").arg(i),
            { QStringLiteral("Неверно а %1").arg(i), QStringLiteral("Неверно б %1").arg(i),
                QStringLiteral("Неверно в %1").arg(i) } });
    return b;
}

int rightIn(const ServerQuestion &q)
{
    for (int i = 0; i < q.answers.size(); ++i)
        if (q.answers[i].startsWith(QStringLiteral("Верно")))
            return i;
    return -1;
}

QStringList column(const QTableWidget *t, int c)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return out;
}

int rowOf(const QTableWidget *t, const QString &pupil)
{
    return int(column(t, 0).indexOf(pupil));
}

} // namespace

class TestJournalLive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void classAtWork();
    void serverRestartIsSurvived();

private:
    JournalSettings settings() const
    {
        JournalSettings s = m_server.pupilSettings();
        s.sittings = SittingsAt::Server;
        return s;
    }
    std::unique_ptr<TJournalWindow> window();

    kv::test::PgServer m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<FakePlatform> m_platform;
};

void TestJournalLive::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_platform = std::make_unique<FakePlatform>();
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    auto journal = openJournal(settings(), m_dir.path(), m_server.teacher());
    journal->pasteNames(Class, Pupils.join(QLatin1Char('\n')));
    journal->pasteNames(QStringLiteral("10А"), QStringLiteral("Дроздов Денис"));
    publishBank(settings(), m_server.teacher(), bank(), {});
}

std::unique_ptr<TJournalWindow> TestJournalLive::window()
{
    const JournalSettings s = settings();
    const QString dir = m_dir.path();
    const JournalLogin teacher = m_server.teacher();
    auto w = std::make_unique<TJournalWindow>(openJournal(s, dir, teacher), dir, s, QString(),
        nullptr, Class, [s, dir, teacher] { return openJournal(s, dir, teacher); });
    w->startLive(journalConnectOptions(s, teacher.user, teacher.password));
    return w;
}

void TestJournalLive::classAtWork()
{
    {
        // Nothing runs: the page is there, the window opens on the sittings.
        auto idle = window();
        QVERIFY(idle->Live);
        QVERIFY(idle->Pages->isTabVisible(TJournalWindow::LivePage));
        QSignalSpy read(idle->Live, &TJournalLive::firstRead);
        QVERIFY(read.wait(10000));
        QCOMPARE(read.at(0).at(0).toBool(), false);
        QCOMPARE(idle->Pages->currentIndex(), int(TJournalWindow::SittingsPage));
        QCOMPARE(idle->Live->Rows->rowCount(), 0);
        QVERIFY(!idle->Live->EndAll->isEnabled());
    }

    std::vector<std::unique_ptr<ServerSitting>> pupils;
    for (const QString &name : Pupils) {
        auto p = std::make_unique<ServerSitting>(settings());
        p->signIn(Class, name, {}, QStringLiteral("pc-%1").arg(pupils.size() + 1), QString());
        p->start(SittingMode::ControlWork, { "\x0a" });
        pupils.push_back(std::move(p));
    }
    ServerSitting other(settings());
    other.signIn(QStringLiteral("10А"), QStringLiteral("Дроздов Денис"), {}, {}, {});
    other.start(SittingMode::ControlWork, { "\x0a" });
    // Антонов: the first right, the second wrong, on the third; Белова on the first.
    const ServerQuestion a1 = pupils[0]->next();
    pupils[0]->answer(1, rightIn(a1));
    const ServerQuestion a2 = pupils[0]->next();
    pupils[0]->answer(2, (rightIn(a2) + 1) % 4);
    pupils[0]->next();
    pupils[1]->next();

    auto w = window();
    TJournalLive *live = w->Live;
    // A class at work: the window opens on it.
    QTRY_COMPARE_WITH_TIMEOUT(w->Pages->currentIndex(), int(TJournalWindow::LivePage), 10000);
    QCOMPARE(live->Rows->rowCount(), 3); // the other class's sitting is not here
    QCOMPARE(column(live->Rows, 0), Pupils);
    QCOMPARE(column(live->Rows, 5),
        QStringList({ QStringLiteral("3 из 5"), QStringLiteral("1 из 5"), QStringLiteral("—") }));
    QCOMPARE(column(live->Rows, 8),
        QStringList({ QStringLiteral("идёт"), QStringLiteral("идёт"), QStringLiteral("идёт") }));
    QVERIFY(column(live->Rows, 6)[0].startsWith(QStringLiteral("9:5"))
        || column(live->Rows, 6)[0] == u"10:00");
    QCOMPARE(column(live->Rows, 2)[2], QStringLiteral("pc-3"));

    // The grid: Антонов's two answers in their questions' columns, the share right below.
    const auto gridColumn = [&](const QString &question) {
        for (int c = 0; c < live->Grid->columnCount(); ++c)
            if (live->Grid->horizontalHeaderItem(c)->toolTip() == question)
                return c;
        return -1;
    };
    const int last = live->Grid->rowCount() - 1;
    QCOMPARE(live->Grid->rowCount(), 4);
    QCOMPARE(live->Grid->item(0, gridColumn(a1.question))->background().color(), QColor(0, 0, 255));
    QCOMPARE(live->Grid->item(0, gridColumn(a2.question))->background().color(), QColor(255, 0, 0));
    QCOMPARE(live->Grid->item(last, gridColumn(a1.question))->text(), QStringLiteral("100"));
    QCOMPARE(live->Grid->item(last, gridColumn(a2.question))->text(), QStringLiteral("0"));

    // A step on the pupil's side shows without anyone asking.
    pupils[2]->next();
    QTRY_COMPARE_WITH_TIMEOUT(column(live->Rows, 5)[2], QStringLiteral("1 из 5"), 5000);
    pupils[1]->note(1, 3.0, QStringLiteral("Окно потеряло фокус"));
    QTRY_COMPARE_WITH_TIMEOUT(
        column(live->Rows, 7)[1], QStringLiteral("Окно потеряло фокус"), 5000);

    // A selection of several rows follows its sittings while the page changes under it.
    live->Rows->selectRow(0);
    live->Rows->selectionModel()->select(
        live->Rows->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    pupils[2]->note(2, 4.0, QStringLiteral("Выбрано"));
    QTRY_COMPARE_WITH_TIMEOUT(column(live->Rows, 7)[2], QStringLiteral("Выбрано"), 5000);
    QCOMPARE(live->Rows->selectionModel()->selectedRows().size(), 2);
    QVERIFY(live->Rows->selectionModel()->isRowSelected(2, {}));
    live->Rows->clearSelection();

    // "Добавить время…" for Белова: asked for minutes first.
    live->Rows->selectRow(rowOf(live->Rows, Pupils[1]));
    m_platform->modalAnswers.push_back([](QDialog &d) {
        static_cast<QInputDialog &>(d).setIntValue(7);
        return int(QDialog::Accepted);
    });
    live->AddTimeClick();
    QTRY_VERIFY_WITH_TIMEOUT(column(live->Rows, 6)[1].endsWith(QStringLiteral("(+7 мин)")), 5000);
    QVERIFY(*pupils[1]->status().secondsLeft > 600);

    // "Завершить" for Антонов: "Нет" leaves it running, "Да" ends it as a time-out.
    live->Rows->clearSelection();
    live->Rows->selectRow(rowOf(live->Rows, Pupils[0]));
    m_platform->answers.push_back(Platform::Answer::No);
    live->EndClick();
    m_platform->answers.push_back(Platform::Answer::Yes);
    live->EndClick();
    QTRY_COMPARE_WITH_TIMEOUT(column(live->Rows, 8)[0], QStringLiteral("время вышло"), 5000);
    QVERIFY(pupils[0]->status().finished);
    QVERIFY(!pupils[1]->status().finished);
    QCOMPARE(column(live->Rows, 8)[1], QStringLiteral("идёт"));

    // The listening connection is cut: opened again, the page read again, a line says so.
    QString out;
    m_server.psql(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                 "WHERE usename = 'kv_teacher' AND query = 'LISTEN kv_live'"),
        &out);
    QTRY_VERIFY_WITH_TIMEOUT(live->Link->text().contains(QStringLiteral("восстановлена")), 10000);
    pupils[2]->note(3, 1.0, QStringLiteral("Снова"));
    QTRY_COMPARE_WITH_TIMEOUT(column(live->Rows, 7)[2], QStringLiteral("Снова"), 5000);

    // "Завершить у всех": every running sitting of the class, not the other class's.
    m_platform->answers.push_back(Platform::Answer::Yes);
    live->EndAllClick();
    QTRY_COMPARE_WITH_TIMEOUT(column(live->Rows, 8),
        QStringList({ QStringLiteral("время вышло"), QStringLiteral("время вышло"),
            QStringLiteral("время вышло") }),
        5000);
    QVERIFY(pupils[1]->status().finished);
    QVERIFY(!other.status().finished);
    QVERIFY(!live->EndAll->isEnabled());
    QVERIFY(m_platform->answers.empty());

    // Every class: the other class's sitting joins the grid, which grows by a row; the
    // pupils' cells show colours only, never the shares the last row held before.
    live->setClassName(QString());
    QTRY_COMPARE_WITH_TIMEOUT(live->Rows->rowCount(), 4, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(live->Grid->rowCount(), 5, 5000);
    for (int r = 0; r + 1 < live->Grid->rowCount(); ++r)
        for (int c = 0; c < live->Grid->columnCount(); ++c)
            if (QTableWidgetItem *item = live->Grid->item(r, c))
                QVERIFY2(item->text().isEmpty(), qPrintable(item->text()));
}

void TestJournalLive::serverRestartIsSurvived()
{
    // A finished sitting for the list to show.
    {
        ServerSitting pupil(settings());
        pupil.signIn(Class, Pupils[2], {}, {}, {});
        if (!pupil.resume())
            pupil.start(SittingMode::ControlWork, { "\x0a" });
        for (ServerQuestion q = pupil.next(); !q.none; q = pupil.next())
            pupil.answer(q.number, 0);
        pupil.finish();
    }
    auto w = window();
    QSignalSpy read(w->Live, &TJournalLive::firstRead);
    QVERIFY(read.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!w->SittingsCount->text().isEmpty(), 10000);
    const QString before = w->SittingsCount->text();
    QVERIFY2(!before.contains(QStringLiteral(": 0")), qPrintable(before));

    // The server goes and comes back while the window stays open.
    QVERIFY(m_server.stop());
    QVERIFY(m_server.restart());

    // The next read finds the old socket dead and goes over a connection made again; the page
    // hears the server again.
    w->FilterChange();
    QTRY_COMPARE_WITH_TIMEOUT(w->SittingsCount->text(), before, 15000);
    QVERIFY2(!w->Status->text().contains(QStringLiteral("FATAL")), qPrintable(w->Status->text()));
    QTRY_VERIFY2_WITH_TIMEOUT(w->Live->Link->text().contains(QStringLiteral("восстановлена")),
        qPrintable(w->Live->Link->text()), 20000);
}

QTEST_MAIN(TestJournalLive)
#include "tst_journallive.moc"
