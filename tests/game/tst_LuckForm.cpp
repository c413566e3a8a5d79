#include "game/LuckForm.h"
#include "platform/fakeplatform.h"
#include "store/cp1251.h"
#include "store/errors.h"
#include "store/sectiontree.h"
#include "store/storefile.h"
#include "widgets/effectlabel.h"
#include "widgets/led.h"
#include "widgets/textfit.h"

#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <set>

using namespace kv;

namespace {
// Section 20 with `n` questions "<tag> k" whose right answer is "right <tag> k"; the empty
// section 30; the trailer.
LineList bank(int n, const QByteArray &tag = "Q")
{
    QByteArray text = "#Pass\r\npw\r\n*Begin*20\r\n";
    for (int k = 0; k < n; ++k) {
        const QByteArray i = tag + ' ' + QByteArray::number(k);
        text += i + "\r\nright " + i + "\r\nwrong " + i + " a\r\nwrong " + i + " b\r\nwrong " + i
            + " c\r\n";
    }
    text += "*End\r\n*Begin*30\r\n*End\r\n15\r\n00.25.00\r\n30\r\n";
    return LineList::split(text);
}

void writeStore(const QString &dir, const LineList &lines)
{
    kv::writeBank(dir, SectionTree(), lines);
}
} // namespace

class TestLuckForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TLucky> m_form;
    QStringList m_events; // the hand-overs in the order they came
    std::vector<SittingRecord> m_sittings;
    // The answer gate's clock: a pupil here takes a minute over every step, so that no press
    // is the second half of a double click unless a test says so.
    qint64 m_now = 0;
    qint64 m_step = 60000;

    TLucky &form()
    {
        m_form = std::make_unique<TLucky>();
        TLucky *f = m_form.get();
        f->setCompanionStart([this] { m_events << "companion start"; });
        f->setQuestionStep([this](int c) { m_events << QStringLiteral("step %1").arg(c); });
        f->setCompanionEnd([this] { m_events << "companion end"; });
        f->setMarksPrepare([this](int g) { m_events << QStringLiteral("grade %1").arg(g); });
        f->setMarksStart(
            [this, f] { m_events << (f->isVisible() ? "marks over the game" : "marks"); });
        f->setShowMainForm([this] { m_events << "main"; });
        f->setSittingFinished([this](const SittingRecord &r) { m_sittings.push_back(r); });
        f->answerGate().setClock([this] { return m_now += m_step; });
        return *f;
    }

    EffectLabel *rightLabel(TLucky &f)
    {
        for (EffectLabel *l : { f.AnswA, f.AnswB, f.AnswC, f.AnswD })
            if (f.answerText(l) == f.round().current().answers[0])
                return l;
        return nullptr;
    }
    EffectLabel *wrongLabel(TLucky &f)
    {
        for (EffectLabel *l : { f.AnswA, f.AnswB, f.AnswC, f.AnswD })
            if (f.answerText(l) != f.round().current().answers[0])
                return l;
        return nullptr;
    }
    static void click(EffectLabel *label) { QTest::mouseClick(label, Qt::LeftButton); }

    // The label draws its whole text: the lines it lays out hold every word, none is cut
    // with an ellipsis, and together they fit within the label less its outline and shadow.
    static void showsWhole(const EffectLabel *label)
    {
        const QFont font = label->drawnFont();
        const QFontMetrics fm(font);
        const int pad = label->outlineColor().isValid() ? 2 * label->outlineWidth() : 0;
        const QSize box = label->size()
            - QSize(pad + qAbs(label->shadowOffset().x()), pad + qAbs(label->shadowOffset().y()));
        const QString text = label->displayText().text;
        const std::vector<TextLine> lines
            = layoutLines(text, font, box.width(), box.height(), true, true);
        QString joined;
        int widest = 0;
        for (const TextLine &line : lines) {
            QVERIFY2(!line.text.contains(QChar(0x2026)), qPrintable(line.text));
            joined += line.text;
            widest = qMax(widest, fm.horizontalAdvance(line.text));
        }
        QString squeezed = text;
        squeezed.remove(QLatin1Char(' '));
        joined.remove(QLatin1Char(' '));
        QCOMPARE(joined, squeezed);
        QVERIFY2(int(lines.size()) * fm.height() <= box.height(), qPrintable(text));
        QVERIFY2(widest <= box.width(), qPrintable(text));
    }

private slots:
    void init()
    {
        m_platform = std::make_unique<FakePlatform>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_platform->setDataDirectory(m_dir->path());
        m_events.clear();
        m_sittings.clear();
        m_step = 60000;
        RandomSource::instance().seed(99);
    }
    void cleanup()
    {
        m_form.reset();
        m_dir.reset();
        m_platform.reset();
    }

    void createdHiddenWithTheLedBlinking()
    {
        TLucky &f = form();
        QVERIFY(!f.isVisible());
        QCOMPARE(f.size(), QSize(489, 393));
        QCOMPARE(f.questionCounter(), -1);
        QVERIFY(f.Status->isLit());
        QVERIFY(f.Mig.isActive());
        QCOMPARE(f.Mig.interval(), 250);
        f.MigTimer();
        QVERIFY(!f.Status->isLit());
        f.MigTimer();
        QVERIFY(f.Status->isLit());
        for (QLabel *r : { f.r100, f.r400, f.l32, f.m1 })
            QCOMPARE(r->geometry().right() + 1, 489);
    }

    // Fifteen right answers: fifteen different questions, the LED one rung up each time and
    // level with the rung played for, then grade 5 and no sixteenth question.
    void fifteenRightAnswersWin()
    {
        writeStore(m_dir->path(), bank(20));
        TLucky &f = form();
        f.Go("20");
        QVERIFY(f.isVisible());
        QCOMPARE(f.poolSize(), 20);
        const QLabel *rungs[] = { f.r100, f.r200, f.r300, f.r400, f.l1, f.l2, f.l4, f.l8, f.l16,
            f.l32, f.l64, f.l125, f.l250, f.l500, f.m1 };
        std::set<QString> questions;
        for (int n = 1; n <= 15; ++n) {
            QCOMPARE(f.questionCounter(), n - 1);
            QCOMPARE(f.Status->y(), 392 - 24 * n);
            QCOMPARE(f.Status->y(), rungs[n - 1]->y());
            questions.insert(f.QuestLab->text());
            QCOMPARE(f.QuestLab->text(), cp1251::decode(f.round().current().text));
            click(rightLabel(f));
        }
        QCOMPARE(int(questions.size()), 15);
        QVERIFY(!f.isVisible());
        QCOMPARE(f.questionCounter(), 14);
        QCOMPARE(f.Status->y(), f.m1->y()); // a win leaves the LED where it was
        QStringList expected { "companion start" };
        for (int c = 0; c < 15; ++c)
            expected << QStringLiteral("step %1").arg(c);
        expected << "grade 5"
                 << "marks"
                 << "companion end";
        QCOMPARE(m_events, expected);
    }

    void wrongAnswerEndsTheGame_data()
    {
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("grade");
        QTest::newRow("at once") << 0 << 2;
        QTest::newRow("after 4") << 4 << 3;
        QTest::newRow("after 13") << 13 << 4;
        QTest::newRow("on the fifteenth") << 14 << 4;
    }
    void wrongAnswerEndsTheGame()
    {
        QFETCH(int, right);
        QFETCH(int, grade);
        writeStore(m_dir->path(), bank(15));
        TLucky &f = form();
        f.Go("20");
        for (int i = 0; i < right; ++i)
            click(rightLabel(f));
        m_events.clear();
        click(wrongLabel(f));
        QVERIFY(!f.isVisible());
        QCOMPARE(m_events,
            (QStringList { QStringLiteral("grade %1").arg(grade), "marks", "companion end" }));
    }

    // What the game hands over for the journal when the grade screen shows.
    void sittingRecord_data()
    {
        QTest::addColumn<int>("right"); // right answers before a wrong one; 15: a win
        QTest::addColumn<int>("grade");
        QTest::newRow("lost after 4") << 4 << 3;
        QTest::newRow("lost at once") << 0 << 2;
        QTest::newRow("won") << 15 << 5;
    }
    void sittingRecord()
    {
        QFETCH(int, right);
        QFETCH(int, grade);
        writeStore(m_dir->path(), bank(20));
        TLucky &f = form();
        const QDateTime before = QDateTime::currentDateTimeUtc();
        f.Go("20");
        for (int i = 0; i < right; ++i)
            click(rightLabel(f));
        if (right < 15)
            click(wrongLabel(f));
        QVERIFY(!f.isVisible());

        QCOMPARE(m_sittings.size(), size_t(1));
        const SittingRecord &r = m_sittings.front();
        const int asked = qMin(right + 1, 15);
        QCOMPARE(r.mode, SittingMode::Game);
        QCOMPARE(r.mark, grade);
        QCOMPARE(r.rungs, right);
        QCOMPARE(r.rightCount, right);
        QCOMPARE(r.questionCount, asked);
        QCOMPARE(r.started.timeSpec(), Qt::UTC);
        QVERIFY(r.started >= before.addSecs(-1) && r.started <= r.finished);
        QVERIFY(r.timeAllowed.isEmpty() && r.pupil.isEmpty() && r.sections.empty());
        QCOMPARE(r.answers.size(), size_t(asked));
        std::set<QString> questions;
        for (int p = 0; p < asked; ++p) {
            const AnswerRecord &a = r.answers[size_t(p)];
            questions.insert(a.question);
            QVERIFY(a.question.startsWith(QLatin1String("Q ")));
            QCOMPARE(a.answers.size(), 4);
            QVERIFY(a.right >= 0 && a.right < 4);
            QCOMPARE(a.answers[a.right], QStringLiteral("right ") + a.question);
            QVERIFY(a.chosen >= 0 && a.chosen < 4);
            QCOMPARE(a.correct, p < right);
            QCOMPARE(a.chosen == a.right, p < right);
            QVERIFY(a.seconds >= 0);
        }
        QCOMPARE(int(questions.size()), asked);
    }

    // Closing the game window (Alt+F4, the window manager's close) leaves the game: no grade
    // screen, the companion gone and the main window back; the journal gets the game as
    // left at the rung reached.
    void closingTheWindowLeavesTheGame()
    {
        writeStore(m_dir->path(), bank(20));
        TLucky &f = form();
        std::vector<SittingRecord> soFar;
        f.setSittingProgress([&](const SittingRecord &r) { soFar.push_back(r); });
        f.Go("20");
        for (int i = 0; i < 3; ++i)
            click(rightLabel(f));
        QCOMPARE(soFar.size(), size_t(4)); // as each question showed
        QVERIFY(soFar.back().interrupted);
        QCOMPARE(soFar.back().rungs, 3);
        m_events.clear();
        QVERIFY(f.close());
        QVERIFY(!f.isVisible());
        QCOMPARE(m_events, (QStringList { "companion end", "main" }));
        QCOMPARE(m_sittings.size(), size_t(1));
        const SittingRecord &left = m_sittings.front();
        QVERIFY(left.interrupted);
        QCOMPARE(left.rungs, 3);
        QCOMPARE(left.rightCount, 3);
        QCOMPARE(left.answers.size(), size_t(4));
        QCOMPARE(left.answers.back().chosen, -1); // the question on screen when it was left
        QCOMPARE(left.started, soFar.front().started);
        m_sittings.clear();
        // A later game starts afresh.
        f.Go("20");
        QCOMPARE(f.questionCounter(), 0);
    }

    // The second click of a double click answers nothing: not on "Begin", whose second click
    // lands on the first question's answer, nor on an answer, where it would hit the next.
    void doubleClickAnswersOnce_data()
    {
        QTest::addColumn<int>("pressAfter"); // ms after the question came up
        QTest::addColumn<bool>("counts");
        const int interval = AnswerGate::settleTime();
        QTest::newRow("second click of a double click") << interval / 4 << false;
        QTest::newRow("just inside the interval") << interval - 1 << false;
        QTest::newRow("at the interval") << interval << true;
    }
    void doubleClickAnswersOnce()
    {
        QFETCH(int, pressAfter);
        QFETCH(bool, counts);
        writeStore(m_dir->path(), bank(20));
        TLucky &f = form();
        m_step = 0;
        f.Go("20"); // the question comes up at m_now
        m_now += pressAfter;
        click(wrongLabel(f));
        QCOMPARE(f.isVisible(), !counts);
        QCOMPARE(f.questionCounter(), 0);
        if (!counts) {
            // A press that comes once the question has settled answers it.
            m_now += AnswerGate::settleTime();
            click(rightLabel(f));
            QCOMPARE(f.questionCounter(), 1);
            m_now += 50;
            click(rightLabel(f));
            QCOMPARE(f.questionCounter(), 1);
        }
    }

    // A small section asks each question once; its last right answer wins.
    void smallSectionWinsAfterItsLastQuestion()
    {
        writeStore(m_dir->path(), bank(3));
        TLucky &f = form();
        f.Go("20");
        std::set<QString> questions;
        for (int i = 0; i < 3; ++i) {
            questions.insert(f.QuestLab->text());
            click(rightLabel(f));
        }
        QCOMPARE(int(questions.size()), 3);
        QVERIFY(!f.isVisible());
        QVERIFY(m_events.contains("grade 5"));
    }

    void noGameWithoutQuestions_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QString>("message");
        QTest::newRow("no block") << QByteArray("40")
                                  << QStringLiteral("Раздел не найден в банке вопросов");
        QTest::newRow("empty block")
            << QByteArray("30") << QStringLiteral("В этом разделе нет вопросов");
        // Ids are whole lines: "2" is not the block of 20.
        QTest::newRow("prefix of an id")
            << QByteArray("2") << QStringLiteral("Раздел не найден в банке вопросов");
    }
    void noGameWithoutQuestions()
    {
        QFETCH(QByteArray, id);
        QFETCH(QString, message);
        writeStore(m_dir->path(), bank(15));
        TLucky &f = form();
        f.Go(id);
        QVERIFY(!f.isVisible());
        QCOMPARE(m_platform->messages.size(), 1);
        QCOMPARE(m_platform->messages[0].caption, QStringLiteral("Внимание"));
        QCOMPARE(m_platform->messages[0].text, message);
        QCOMPARE(m_events, QStringList { "main" });
        QCOMPARE(m_platform->terminations, 0);
    }

    void missingOrDamagedStoreEndsTheProgram()
    {
        TLucky &f = form();
        f.Go("20");
        QCOMPARE(m_platform->terminations, 1);
        QVERIFY(m_platform->messages.isEmpty());

        QFile file(storePathIn(m_dir->path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("no bank here");
        file.close();
        f.Go("20");
        QCOMPARE(m_platform->terminations, 2);
        QCOMPARE(m_platform->messages.size(), 1);
        QCOMPARE(m_platform->messages[0].text, QString::fromUtf8(StoreDamagedError().what()));
        QVERIFY(!f.isVisible());
        QVERIFY(m_events.isEmpty());
    }

    // The next game starts from rung 1 with a fresh draw, over what was saved meanwhile.
    void secondGameStartsFreshOnTheSavedBank()
    {
        writeStore(m_dir->path(), bank(15, "old"));
        TLucky &f = form();
        f.Go("20");
        for (int i = 0; i < 5; ++i)
            click(rightLabel(f));
        click(wrongLabel(f));

        writeStore(m_dir->path(), bank(16, "new"));
        m_events.clear();
        f.Go("20");
        QVERIFY(f.isVisible());
        QCOMPARE(f.poolSize(), 16);
        QCOMPARE(f.questionCounter(), 0);
        QCOMPARE(f.Status->y(), f.r100->y());
        QVERIFY(f.QuestLab->text().startsWith(QStringLiteral("new ")));
        QCOMPARE(f.round().drawn().size(), 16);
        QCOMPARE(f.round().drawn().at(1), -1);
        QCOMPARE(m_events, (QStringList { "companion start", "step 0" }));
        // The store's last line, the id counter, is not kept.
        QCOMPARE(f.storeLines().last(), QByteArrayView("00.25.00"));
    }

    // Every question and answer shows whole: the text shrinks, no lower than a readable
    // size, and wraps to fit its box; a question too long even then scrolls from its top.
    // Answers of one sentence (60 to 120 characters) are what real banks hold.
    void longTextsShowWhole_data()
    {
        const QString question = QStringLiteral(
            "Какой из перечисленных документов проекта фиксирует согласованные границы "
            "содержания, основные результаты, допущения и ограничения, а также критерии "
            "приёмки результатов работ по проекту и его этапам?");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("200 characters, answers of a few words")
            << question
            << QStringList { QStringLiteral("Устав проекта, утверждённый спонсором"),
                   QStringLiteral("Реестр рисков с оценкой вероятности"),
                   QStringLiteral("План управления коммуникациями"),
                   QStringLiteral("Журнал изменений руководителя") }
            << false;
        QTest::newRow("answers of 60 to 120 characters")
            << question
            << QStringList { QStringLiteral(
                                 "Документ, который формально утверждает существование проекта"),
                   QStringLiteral("Иерархическая декомпозиция всего объёма работ, который должна "
                                  "выполнить команда проекта для достижения его целей"),
                   QStringLiteral("Реестр рисков с оценкой вероятности и влияния каждого риска "
                                  "на сроки, бюджет и качество результатов проекта"),
                   QStringLiteral("Процесс формального принятия завершённых результатов "
                                  "проекта заказчиком и спонсором после их проверки") }
            << false;
        QTest::newRow("long words, no spaces to break at")
            << QStringLiteral("Электрофотополупроводниковый") + QStringLiteral(" и ")
                + QStringLiteral("высокопревосходительство").repeated(3)
            << QStringList { QStringLiteral("Человеконенавистничество"),
                   QStringLiteral("Достопримечательность"),
                   QStringLiteral("Рентгеноэлектрокардиографический"),
                   QStringLiteral("Частнопредпринимательский") }
            << false;
        QTest::newRow("too long to fit")
            << question.repeated(4) << QStringList { "4", "5", "22", "3" } << true;
    }
    void longTextsShowWhole()
    {
        QFETCH(QString, question);
        QFETCH(QStringList, answers);
        QFETCH(bool, scrolls);
        QByteArray text = "*Begin*20\r\n" + *cp1251::encode(question) + "\r\n";
        for (const QString &a : answers)
            text += *cp1251::encode(a) + "\r\n";
        writeStore(m_dir->path(), LineList::split(text + "*End\r\n15\r\n00.25.00\r\n30\r\n"));
        TLucky &f = form();
        f.Go("20");
        QVERIFY(f.isVisible());

        QCOMPARE(f.QuestLab->text(), question);
        QVERIFY(f.QuestLab->textFits());
        QVERIFY(f.QuestLab->drawnFont().pixelSize() >= kReadablePixelSize);
        if (scrolls) {
            QVERIFY(f.QuestLab->height() > f.QuestBox->height());
            QTRY_VERIFY(f.QuestBox->verticalScrollBar()->maximum() > 0);
        } else {
            QCOMPARE(f.QuestLab->size(), f.QuestBox->size());
        }
        showsWhole(f.QuestLab);
        for (EffectLabel *l : { f.AnswA, f.AnswB, f.AnswC, f.AnswD }) {
            QVERIFY(l->drawnFont().pixelSize() >= kReadablePixelSize);
            showsWhole(l);
            QVERIFY(l->toolTip().isEmpty());
            // The pointer over an answer draws it in italics, which run wider.
            f.AnswBMouseEnter(l);
            showsWhole(l);
            f.AnswBMouseLeave(l);
        }
    }

    // The boxes of the question, the answers and the pictures lie in the window, clear of
    // each other and of the ladder.
    void controlsKeepTheirPlaces()
    {
        TLucky &f = form();
        const QRect window = f.rect();
        const QRect left(0, 0, f.Splitter1->x(), window.height());
        const std::vector<std::pair<const char *, QRect>> boxes
            = { { "photo", f.Image1->geometry() }, { "question", f.QuestBox->geometry() },
                  { "A", f.AnswA->geometry() }, { "B", f.AnswB->geometry() },
                  { "C", f.AnswC->geometry() }, { "D", f.AnswD->geometry() } };
        for (size_t i = 0; i < boxes.size(); ++i) {
            QVERIFY2(left.contains(boxes[i].second), boxes[i].first);
            for (size_t j = i + 1; j < boxes.size(); ++j)
                QVERIFY2(!boxes[i].second.intersects(boxes[j].second),
                    qPrintable(QStringLiteral("%1 and %2").arg(boxes[i].first, boxes[j].first)));
        }
        for (EffectLabel *l : { f.AnswA, f.AnswB, f.AnswC, f.AnswD })
            QVERIFY(f.Image3->geometry().contains(l->geometry()));
        QCOMPARE(f.size(), QSize(489, 393));
    }

    // "&" is a character on A and the question, an accelerator mark on B to D; the answer
    // test compares the stored texts either way.
    void ampersands()
    {
        writeStore(m_dir->path(),
            LineList::split("*Begin*20\r\nR&D\r\n&Right\r\n&Wrong1\r\n&Wrong2\r\n&Wrong3\r\n"
                            "*End\r\n1\r\n2\r\n3\r\n"));
        TLucky &f = form();
        f.Go("20");
        QCOMPARE(f.QuestLab->displayText().text, QStringLiteral("R&D"));
        QVERIFY(f.AnswA->displayText().text.startsWith(QLatin1Char('&')));
        QCOMPARE(f.AnswA->displayText().underline, -1);
        for (EffectLabel *l : { f.AnswB, f.AnswC, f.AnswD }) {
            QVERIFY(!l->displayText().text.contains(QLatin1Char('&')));
            QCOMPARE(l->displayText().underline, 0);
        }
        click(rightLabel(f));
        QVERIFY(m_events.contains("grade 5"));
    }

    void hoverLightsTheAnswer()
    {
        TLucky &f = form();
        for (EffectLabel *l : { f.AnswA, f.AnswD }) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(l, &enter);
            QVERIFY(l->font().italic() && l->font().bold());
            QCOMPARE(l->textColor(), QColor(Qt::white));
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(l, &leave);
            QVERIFY(!l->font().italic() && l->font().bold());
            QCOMPARE(l->textColor(), QColor(255, 0, 255));
        }
    }

    // A block that stops short of whole groups of five runs past the end of the store.
    void brokenBlockReachesTheFaultReport()
    {
        writeStore(
            m_dir->path(), LineList::split("*Begin*20\r\nQ\r\nR\r\n*End\r\n1\r\n2\r\n3\r\n"));
        TLucky &f = form();
        QVERIFY_THROWS_EXCEPTION(ListIndexError, f.Go("20"));
    }
};

QTEST_MAIN(TestLuckForm)
#include "tst_LuckForm.moc"
