#include "bankfixture.h"

#include "editor/PassUnit.h"
#include "editor/password.h"
#include "platform/fakeplatform.h"
#include "shell/Questionform.h"
#include "shell/main.h"
#include "widgets/treecombo.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

class TestGate : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TQuestion> m_question;
    std::unique_ptr<TMainForm> m_form;
    std::unique_ptr<TPassword> m_dialog;
    std::unique_ptr<QWidget> m_editor;
    int m_shown = 0;
    QStringList m_asked; // the box's content at each run: it starts empty every time

    TMainForm &start(const QByteArray &password)
    {
        test::writeBank(m_dir->path(), { { "A", "10", "", true } },
            composeStore(LineList::split("*Begin*10\r\n*End\r\n"), { .password = password }));
        m_question = std::make_unique<TQuestion>();
        m_form = std::make_unique<TMainForm>();
        m_form->setQuestion(m_question.get());
        m_dialog = std::make_unique<TPassword>();
        m_editor = std::make_unique<QWidget>();
        m_form->setPasswordDialog(m_dialog.get());
        m_form->setShowEditor([this] {
            ++m_shown;
            m_editor->show();
        });
        m_form->setEditorVisible([this] { return m_editor->isVisible(); });
        m_form->show();
        m_form->IdleLoad();
        return *m_form;
    }

    void script(const QStringList &entries)
    {
        for (const QString &e : entries) {
            m_platform->modalAnswers.push_back([this, e](QDialog &d) {
                auto &dialog = static_cast<TPassword &>(d);
                m_asked << dialog.Pass->text();
                if (e == "\x1b")
                    return int(QDialog::Rejected);
                dialog.Pass->setText(e);
                return int(QDialog::Accepted);
            });
        }
    }

private slots:
    void init()
    {
        m_platform = std::make_unique<FakePlatform>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_platform->setDataDirectory(m_dir->path());
        m_shown = 0;
        m_asked.clear();
    }
    void cleanup()
    {
        m_form.reset();
        m_question.reset();
        m_editor.reset();
        m_dialog.reset();
        m_platform.reset();
    }

    void attempts_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("entries"); // "\x1b" is Cancel
        QTest::addColumn<bool>("opens");
        QTest::addColumn<int>("attempts");
        const QByteArray hashed = password::hash("Pw");
        QTest::newRow("right at the first") << hashed << QStringList { "Pw" } << true << 1;
        QTest::newRow("right at the second") << hashed << QStringList { "x", "Pw" } << true << 2;
        QTest::newRow("right at the third")
            << hashed << QStringList { "x", "y", "Pw" } << true << 3;
        QTest::newRow("three wrong") << hashed << QStringList { "x", "y", "z" } << false << 3;
        QTest::newRow("letter case counts")
            << hashed << QStringList { "pw", "PW", "pW" } << false << 3;
        QTest::newRow("cancel at the first") << hashed << QStringList { "\x1b" } << false << 1;
        QTest::newRow("cancel at the second")
            << hashed << QStringList { "x", "\x1b" } << false << 2;
        QTest::newRow("plain password of an older bank")
            << QByteArray("Pw") << QStringList { "pw", "Pw" } << true << 2;
        QTest::newRow("no password: empty entry")
            << QByteArray() << QStringList { "" } << true << 1;
        QTest::newRow("no password: any other is wrong")
            << QByteArray() << QStringList { "a", "b", "c" } << false << 3;
    }
    void attempts()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, entries);
        QFETCH(bool, opens);
        TMainForm &form = start(stored);
        script(entries);
        QVERIFY(form.FormKeyDown(Qt::Key_F12, Qt::NoModifier));
        QTEST(form.attempts(), "attempts");
        QCOMPARE(m_platform->modalRuns, entries.size());
        QCOMPARE(m_asked, QStringList(QList<QString>(entries.size(), QString())));
        QCOMPARE(m_shown, opens ? 1 : 0);
        QCOMPARE(m_platform->terminations, opens ? 0 : 1);
        if (!opens)
            QCOMPARE(m_platform->lastExitCode, 0);
        QVERIFY(form.isHidden());
        QVERIFY(m_platform->messages.isEmpty());
    }

    void onlyF12WhileTheEditorIsHidden()
    {
        TMainForm &form = start("Pw");
        QVERIFY(!form.FormKeyDown(Qt::Key_F11, Qt::NoModifier));
        QVERIFY(!form.TestKeyDown(Qt::Key_Return, Qt::NoModifier));
        QCOMPARE(m_platform->modalRuns, 0);
        m_editor->show();
        QVERIFY(!form.FormKeyDown(Qt::Key_F12, Qt::NoModifier));
        QCOMPARE(m_platform->modalRuns, 0);
        QVERIFY(form.isVisible());
    }

    // The picker and the window both lead to the gate, whatever the modifiers.
    void keysReachTheGate()
    {
        TMainForm &form = start("Pw");
        script({ "Pw" });
        QTest::keyClick(form.Test, Qt::Key_F12, Qt::ShiftModifier);
        QCOMPARE(m_shown, 1);
        m_editor->hide();
        form.show();
        script({ "Pw" });
        QTest::keyClick(&form, Qt::Key_F12);
        QCOMPARE(m_shown, 2);
    }
};

QTEST_MAIN(TestGate)
#include "tst_gate.moc"
