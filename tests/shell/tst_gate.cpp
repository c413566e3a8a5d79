/*
 * Exercises the password gate that F12 opens on the main form. A fake platform answers each modal
 * password dialog from a script, and the tests then check how many attempts were made, whether the
 * editor was shown or the program terminated, and that no message was raised. init() creates the
 * platform and a temporary bank folder. start() writes a bank there and wires a fresh form to a
 * question, the password dialog and editor hooks. cleanup() destroys the form before the objects
 * it was handed, and the platform last.
 */
#include "bankfixture.h"

#include "editor/PassUnit.h"
#include "editor/editbase.h"
#include "editor/password.h"
#include "platform/fakeplatform.h"
#include "shell/Questionform.h"
#include "shell/main.h"
#include "widgets/sectiontreeview.h"
#include "widgets/treecombo.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {
// Reads the whole file, or returns an empty array when it cannot be opened, so a missing file
// compares as empty bytes.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestGate : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TQuestion> m_question;
    std::unique_ptr<TMainForm> m_form;
    std::unique_ptr<TPassword> m_dialog;
    std::unique_ptr<QWidget> m_editor;
    // Counts calls of the show-editor hook; tests expect 1 when the gate opens and 0 when it stays
    // shut.
    int m_shown = 0;
    QStringList m_asked; // the box's content at each run: it starts empty every time

    // Writes one section "A" with id "10" and a store holding the given password, then builds the
    // form over it. The form gets raw pointers to the question and dialog, so those stay owned
    // here.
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
        // FormKeyDown consults this to refuse F12 while the editor is already up, as
        // onlyF12WhileTheEditorIsHidden checks.
        m_form->setEditorVisible([this] { return m_editor->isVisible(); });
        m_form->show();
        // Loads the bank just written, so the form starts from a readable bank.
        m_form->IdleLoad();
        return *m_form;
    }

    // Queues one modal answer per entry, used in order, one per dialog run. "\x1b" rejects the
    // dialog; any other entry is typed into the box and accepted.
    void script(const QStringList &entries)
    {
        for (const QString &e : entries) {
            m_platform->modalAnswers.push_back([this, e](QDialog &d) {
                auto &dialog = static_cast<TPassword &>(d);
                // Read before typing, so attempts() can prove the box was empty at every run
                // rather than keeping the last wrong entry.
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
    // The form goes first because it holds pointers to the question and dialog; the platform goes
    // last.
    void cleanup()
    {
        m_form.reset();
        m_question.reset();
        m_editor.reset();
        m_dialog.reset();
        m_platform.reset();
    }

    // At most three tries. For "x", "y", "Pw" the third entry opens after 3 attempts, and "three
    // wrong" shuts after 3. A stored "Pw" that is not a hash is compared as plain text. An empty
    // stored password accepts only an empty entry.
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
    // F12 must report itself handled. modalRuns equal to the entry count proves no dialog follows
    // an accepted or cancelled entry. On failure the program terminates once with exit code 0, and
    // the form is hidden either way.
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
        // N runs, each of which saw an empty box.
        QCOMPARE(m_asked, QStringList(QList<QString>(entries.size(), QString())));
        QCOMPARE(m_shown, opens ? 1 : 0);
        QCOMPARE(m_platform->terminations, opens ? 0 : 1);
        if (!opens)
            QCOMPARE(m_platform->lastExitCode, 0);
        QVERIFY(form.isHidden());
        QVERIFY(m_platform->messages.isEmpty());
    }

    // The right password on a bank the editor cannot load: the editor stays shut (it would
    // save an empty bank over the files), the pupils' window comes back, the files stay.
    void failedLoadKeepsTheEditorShut_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("named"); // the file the message names
        QTest::addColumn<QString>("why");
        // Each row gives the kind of damage, the file the message must name and a fragment of the
        // reason it must give.
        QTest::newRow("letter in the id counter") << "7O"
                                                  << "qovrad.dat"
                                                  << "«7O»";
        QTest::newRow("tree cut short") << "cut"
                                        << "qovraz.dat"
                                        << "обрезан";
        QTest::newRow("no signature") << "signature"
                                      << "qovrad.dat"
                                      << "повреждён";
    }
    // start() has already loaded a good bank, so the damage written afterwards is seen only by the
    // editor when F12 opens it.
    void failedLoadKeepsTheEditorShut()
    {
        QFETCH(QString, damage);
        QFETCH(QString, named);
        QFETCH(QString, why);
        const QByteArray hashed = password::hash("Pw");
        TMainForm &form = start(hashed);
        const QString dir = m_dir->path();
        test::writeBank(dir, { { "A", "10", "", true } },
            composeStore(LineList::split("*Begin*10\r\n*End\r\n"),
                { .password = hashed, .idCounter = damage == "7O" ? "7O" : "10" }));
        // Dropping the last 5 bytes leaves the tree file short.
        if (damage == "cut") {
            QFile tree(treePathIn(dir));
            QVERIFY(tree.resize(tree.size() - 5));
        }
        if (damage == "signature")
            test::writeFile(storePathIn(dir), "not a bank at all");
        // Snapshots of the damaged files, compared at the end to prove the failed load wrote
        // nothing.
        const QByteArray store = fileBytes(storePathIn(dir));
        const QByteArray tree = fileBytes(treePathIn(dir));

        TBase base;
        m_form->setShowEditor([&base] { base.showLoaded(); });
        m_form->setEditorVisible([&base] { return base.isVisible(); });
        script({ "Pw" });
        QVERIFY(form.FormKeyDown(Qt::Key_F12, Qt::NoModifier));
        QVERIFY(base.isHidden());
        QVERIFY(form.isVisible());
        QCOMPARE(m_platform->terminations, 0);
        // Exactly one message, which must name the file, the reason and "korvanelith-bank", and
        // must not contain the two other phrasings.
        QCOMPARE(m_platform->messages.size(), 1);
        const QString told = m_platform->messages[0].text;
        QVERIFY2(told.contains(named) && told.contains(why) && told.contains("korvanelith-bank"),
            qPrintable(told));
        QVERIFY2(!told.contains("Emergency") && !told.contains("not a valid"), qPrintable(told));
        QCOMPARE(fileBytes(storePathIn(dir)), store);
        QCOMPARE(fileBytes(treePathIn(dir)), tree);

        // F12 again, once the files are mended, opens the editor on them.
        test::writeBank(dir, { { "A", "10", "", true } },
            composeStore(LineList::split("*Begin*10\r\n*End\r\n"),
                { .password = hashed, .idCounter = "10" }));
        script({ "Pw" });
        QVERIFY(form.FormKeyDown(Qt::Key_F12, Qt::NoModifier));
        QVERIFY(base.isVisible());
        QVERIFY(form.isHidden());
        // The mended bank's tree shows its single section.
        QCOMPARE(base.TreeView->Items().count(), 1);
    }

    // F11 on the form and Return on the picker are not handled and run no dialog. With the editor
    // visible, F12 is refused too and the form stays shown.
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
        // Shift+F12 on the picker widget and plain F12 on the form both open the gate. Between
        // them the editor is hidden and the form shown again so the second press passes the
        // visibility check, and a fresh answer is queued before each press.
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

// QTEST_MAIN supplies main(); the moc include builds the meta-object for the Q_OBJECT class
// defined in this file.
QTEST_MAIN(TestGate)
#include "tst_gate.moc"
