// The editor's import, export and print commands, driven through their handlers with the
// platform's dialogs answered from a script.

#include "editor/PassUnit.h"
#include "editor/editbase.h"
#include "editor/importdialog.h"
#include "editor/printdialog.h"
#include "platform/fakeplatform.h"
#include "store/cp1251.h"
#include "store/sectiontree.h"
#include "store/storefile.h"
#include "widgets/sectiontreeview.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

// Encodes text to the bank's Windows-1251 bytes so expectations compare with what the store lines
// hold. It dereferences the encoder's result, and every call here passes Cyrillic or ASCII text.
QByteArray cp(const QString &text)
{
    return *cp1251::encode(text);
}

// Answers a file dialog with a path.
std::function<int(QDialog &)> pick(const QString &path, const QString &filter = {})
{
    // Each answer is pushed onto the fake platform's modalAnswers and answers the command's next
    // dialog. The tests queue them in the order the command opens its dialogs. An empty filter
    // leaves the dialog's own filter selection as it is.
    return [path, filter](QDialog &d) {
        // A dynamic_cast to a reference throws std::bad_cast when the next dialog is not a file
        // dialog, so a script out of step with the command fails loudly.
        auto &dialog = dynamic_cast<QFileDialog &>(d);
        if (!filter.isEmpty())
            dialog.selectNameFilter(filter);
        // The dialog is never shown. The selected path stands as the chosen file once Accepted is
        // returned.
        dialog.selectFile(path);
        return int(QDialog::Accepted);
    };
}

// Answers a dialog of type D after acting on it.
template<typename D>
std::function<int(QDialog &)> answer(std::function<void(D &)> act, int result = QDialog::Accepted)
{
    // The action runs before the result is returned, so the command reads the dialog in the state
    // the action left it. The print tests pass TPrintDialog::PdfResult instead of Accepted.
    return [act, result](QDialog &d) {
        act(dynamic_cast<D &>(d));
        return result;
    };
}

// Writes raw bytes, so each test decides the file's encoding itself, such as UTF-8 or KOI8-R.
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Every slot gets a fresh fake platform, temporary folder and editor window from init, so no test
// sees another's bank or queued answers.
class TestEditExchange : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePlatform> m_platform;
    // The temporary folder is the platform's data directory, so the bank file is expected at
    // storePathIn(m_dir->path()). Each init replaces it, which removes the previous test's folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Reset first in cleanup, so the editor is destroyed while the fake platform still exists.
    std::unique_ptr<TBase> m_base;
    // Text of the last import report, captured by scriptImport's third answer and cleared in init.
    QString m_report;

    TBase &base() { return *m_base; }
    // With sub set, the new node goes under the selected one. The name is set on the line edit and
    // then passed to NameItemChange directly, as typing would. The node returned is the one
    // selected right after creation.
    SectionNode *newItem(const QString &name, bool sub)
    {
        sub ? base().NewSubItemClick() : base().NewItemClick();
        SectionNode *n = base().TreeView->Selected();
        base().NameItem->setText(name);
        base().NameItemChange(name);
        return n;
    }
    // QuestDatEnter comes first, as when the grid gets the focus. Each cell is then set in the
    // model and also handed to QuestDatSetEditText. setCellText and cellText take the column
    // first, then the row. Column 0 is the question, column 1 the right answer and columns 2 to 4
    // the wrong ones.
    void typeRow(int row, const QStringList &cells)
    {
        base().QuestDatEnter();
        for (int c = 0; c < cells.size(); ++c) {
            base().Grid->setCellText(c, row, cells[c]);
            base().QuestDatSetEditText(c, row, cells[c]);
        }
    }
    // Row 0 is skipped as the header, and rows with an empty question cell are skipped, so the
    // empty rows below the last question never count.
    QStringList gridQuestions()
    {
        QStringList out;
        for (int r = 1; r < base().Grid->gridRowCount(); ++r) {
            if (!base().Grid->cellText(0, r).isEmpty())
                out << base().Grid->cellText(0, r);
        }
        return out;
    }
    // The file dialog, the options (acting on them) and the report, which is kept.
    void scriptImport(const QString &file, std::function<void(TImportDialog &)> options = {})
    {
        // Three answers in the order the import opens its dialogs: the file chooser, the options
        // dialog and the report. Without options the dialog is accepted as it opens.
        m_platform->modalAnswers.push_back(pick(file));
        m_platform->modalAnswers.push_back(answer<TImportDialog>([options](TImportDialog &d) {
            if (options)
                options(d);
        }));
        // The report text is copied while the dialog is still alive, before its Accepted result
        // returns.
        m_platform->modalAnswers.push_back(answer<TImportReport>(
            [this](TImportReport &d) { m_report = d.Report->toPlainText(); }));
    }

private slots:
    // The platform is made and pointed at the temporary folder before the editor is built, so the
    // editor only ever sees the test's own data directory.
    void init()
    {
        m_platform = std::make_unique<FakePlatform>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_platform->setDataDirectory(m_dir->path());
        m_base = std::make_unique<TBase>();
        m_report.clear();
    }
    void cleanup()
    {
        m_base.reset();
        m_platform.reset();
    }

    void importAppendsToTheGridUnsaved()
    {
        newItem("Физика", false);
        newItem("Оптика", true);
        typeRow(1, { "Свой вопрос", "а", "б", "в", "г" });
        const QString file = m_dir->filePath("q.gift");
        put(file, QString("Что такое линза?{=Стекло ~Вода ~Камень ~Дерево}\n\n"
                          "Плохой{=а ~б ~в}\n\nЧему равно π?{=3,14 ~3 ~4 ~5}\n")
                      .toUtf8());
        scriptImport(file);
        base().ImportClick();

        // Exactly three dialogs ran: file, options and report.
        QCOMPARE(m_platform->modalRuns, 3);
        QCOMPARE(gridQuestions(), (QStringList { "Свой вопрос", "Что такое линза?" }));
        // Two empty rows stay below the last question, as after a refill.
        QCOMPARE(base().Grid->gridRowCount(), 1 + 2 + 2 + 2);
        // The import commits the grid and marks the bank changed, yet writes no bank file; saving
        // stays the teacher's step.
        QVERIFY(base().gridCommitted());
        QVERIFY(base().hasUnsavedChanges());
        QVERIFY(!QFile::exists(storePathIn(m_dir->path())));
        QVERIFY2(m_report.contains("Принято вопросов: 1"), qPrintable(m_report));
        QVERIFY(m_report.contains("Строка 3: у вопроса 3 ответа, нужно 4"));
        QVERIFY(m_report.contains("Строка 5: символ «π» (U+03C0) нельзя сохранить в кодировке Windows-1251"));

        // The store lines hold the questions in order: typed, then imported.
        const BlockStore::Range range = base().storeLines().find(base().TreeView->Selected()->id());
        // Two questions of five lines each (question, right answer, three wrong) give 10. The
        // imported question starts at offset 5 and its right answer is at offset 6.
        QCOMPARE(range.count(), 10);
        QCOMPARE(base().storeLines().at(range.first + 5), cp("Что такое линза?"));
        QCOMPARE(base().storeLines().at(range.first + 6), cp("Стекло"));
    }

    // "≤" cannot be written in Windows-1251. With ReplaceBox checked it comes in as "?", giving "x
    // ? 2?". The .csv suffix makes the dialog show Csv, and ByCategories is disabled for it.
    void replaceUnknownFromTheDialog()
    {
        newItem("Математика", false);
        const QString file = m_dir->filePath("q.csv");
        put(file, QString("x ≤ 2?;да;нет;не знаю;может\n").toUtf8());
        scriptImport(file, [](TImportDialog &d) {
            QCOMPARE(d.format(), exchange::Format::Csv);
            QVERIFY(!d.ByCategories->isEnabled());
            d.ReplaceBox->setChecked(true);
        });
        base().ImportClick();
        QCOMPARE(gridQuestions(), QStringList { "x ? 2?" });
    }

    // The file's $CATEGORY paths are used: "Физика/Оптика" becomes a new child of the existing
    // subject, and "Химия" a new top-level subject with one question.
    void categoriesMakeSubjectsAndSections()
    {
        SectionNode *physics = newItem("Физика", false);
        const QString file = m_dir->filePath("moodle.txt");
        put(file, QString("$CATEGORY: $course$/top/Физика/Оптика\n\nЛинза?{=а ~б ~в ~г}\n\n"
                          "$CATEGORY: $course$/top/Химия\n\nКислота?{=а ~б ~в ~г}\n")
                      .toUtf8());
        scriptImport(file, [](TImportDialog &d) {
            QCOMPARE(d.format(), exchange::Format::Gift);
            QVERIFY(d.ByCategories->isEnabled());
            // A section is selected: the file goes there unless the teacher says otherwise.
            QVERIFY(d.IntoSection->isChecked());
            d.ByCategories->setChecked(true);
        });
        base().ImportClick();
        QVERIFY2(m_report.contains("Принято вопросов: 2"), qPrintable(m_report));

        // The new nodes get ids 20 and 30 after the existing subject, and the tree's counter ends
        // at 30. The new subject gets the RadioButton checkbox type.
        SectionTree &tree = base().TreeView->Items();
        QCOMPARE(tree.topLevelCount(), 2);
        QCOMPARE(physics->childCount(), 1);
        SectionNode *optics = physics->child(0);
        SectionNode *chemistry = tree.topLevel(1);
        QCOMPARE(optics->text(), cp("Оптика"));
        QCOMPARE(optics->id(), QByteArray("20"));
        QCOMPARE(chemistry->id(), QByteArray("30"));
        QCOMPARE(chemistry->checkboxType(), quint8(SectionNode::RadioButton));
        QCOMPARE(base().TreeView->idCounter, 30);
        const BlockStore::Range r = base().storeLines().find("20");
        // One question of five lines sits in the block of the new section "20".
        QCOMPARE(r.count(), 5);
        QCOMPARE(base().storeLines().at(r.first), cp("Линза?"));

        // Saved and loaded back, the new sections and their questions are in the files.
        m_platform->answers.push_back(Platform::Answer::Yes);
        QVERIFY(base().SaveClick());
        const LineList store = readStore(storePathIn(m_dir->path()));
        QVERIFY(store.contains(cp("Кислота?")));
        // The saved file ends with the counter value "30", so a reload keeps numbering after the
        // imported nodes.
        QCOMPARE(store.last(), QByteArrayView("30"));
    }

    // Two questions are exported from "Физика / Оптика" to GIFT, then imported into "Повторение".
    // IntoSection stays checked, so the file's category is not followed.
    void ownExportGoesIntoTheSelectedSection()
    {
        SectionNode *physics = newItem("Физика", false);
        newItem("Оптика", true);
        typeRow(1, { "Линза?", "Стекло", "Вода", "Камень", "Дерево" });
        typeRow(2, { "Фокус?", "Точка", "Линия", "Угол", "Цвет" });
        const QString file = m_dir->filePath("export.gift");
        // The filter chooses the format written.
        m_platform->modalAnswers.push_back(pick(file, "GIFT (*.gift)"));
        base().ExportClick();
        // Reselecting the subject makes the next sub-item a sibling of "Оптика".
        base().TreeView->setSelected(physics);
        SectionNode *other = newItem("Повторение", true);

        scriptImport(file, [](TImportDialog &d) {
            QVERIFY(d.ByCategories->isEnabled());
            QVERIFY(d.IntoSection->isChecked());
        });
        base().ImportClick();
        // The selection stays on the target section.
        QCOMPARE(base().TreeView->Selected(), other);
        QCOMPARE(gridQuestions(), (QStringList { "Линза?", "Фокус?" }));
        // Still three nodes: no section was made from the file's category.
        QCOMPARE(base().TreeView->Items().count(), 3);
        // The report is split into lines, so the per-section count must be a line of its own.
        const QStringList report = m_report.split('\n');
        QVERIFY2(report.contains("«Физика / Повторение»: 2"), qPrintable(m_report));

        // Again into the same section: both are there already, and the report says so.
        scriptImport(file);
        base().ImportClick();
        QCOMPARE(gridQuestions().size(), 4);
        QVERIFY2(
            m_report.contains("Строка 3: такой вопрос уже есть в разделе «Физика / Повторение»"),
            qPrintable(m_report));
    }

    // The header row's names are checked by the dialog by default for this file. The first import
    // skips the header and says so in the report at "строка 1".
    void csvHeaderIsTheTeachersChoice()
    {
        newItem("Физика", false);
        const QString file = m_dir->filePath("q.csv");
        put(file, QByteArray("Question,Right,Wrong 1,Wrong 2,Wrong 3\nQ1,a,b,c,d\n"));
        scriptImport(file, [](TImportDialog &d) {
            QVERIFY(d.HeaderBox->isEnabled());
            QVERIFY(d.HeaderBox->isChecked());
        });
        base().ImportClick();
        QCOMPARE(gridQuestions(), QStringList { "Q1" });
        QVERIFY2(m_report.contains("строка 1: заголовок пропущен"), qPrintable(m_report));

        // With the box cleared, the header row comes in as a question "Question" after the earlier
        // "Q1", and then "Q1" again, with no header note.
        scriptImport(file, [](TImportDialog &d) { d.HeaderBox->setChecked(false); });
        base().ImportClick();
        QCOMPARE(gridQuestions(), (QStringList { "Q1", "Question", "Q1" }));
        QVERIFY(!m_report.contains("заголовок"));
    }

    // The file is written in KOI8-R. The dialog guesses that encoding, and its preview shows the
    // first line decoded with it.
    void encodingIsShownAndChosen()
    {
        newItem("Физика", false);
        const QString file = m_dir->filePath("koi8.txt");
        QStringEncoder koi8r("KOI8-R");
        put(file,
            koi8r.encode(QStringLiteral("Что такое линза?\nA) Стекло\nB) Вода\nC) Камень\n"
                                        "D) Дерево\nANSWER: A\n")));
        // Captured by reference; the lambda runs inside ImportClick while shown is still alive.
        QString shown;
        scriptImport(file, [&shown](TImportDialog &d) {
            QCOMPARE(d.encoding(), exchange::Encoding::Koi8R);
            QCOMPARE(d.Preview->toPlainText().section('\n', 0, 0), QString("Что такое линза?"));
            // Switching to Windows-1251 changes the preview to other, non-empty text. Switching
            // back before accepting makes the import read KOI8-R.
            d.setEncoding(exchange::Encoding::Windows1251);
            shown = d.Preview->toPlainText().section('\n', 0, 0);
            d.setEncoding(exchange::Encoding::Koi8R);
        });
        base().ImportClick();
        QVERIFY(shown != "Что такое линза?" && !shown.isEmpty());
        QCOMPARE(gridQuestions(), QStringList { "Что такое линза?" });

        // Read as the teacher chose, even against the guess.
        scriptImport(
            file, [](TImportDialog &d) { d.setEncoding(exchange::Encoding::Windows1251); });
        base().ImportClick();
        QCOMPARE(gridQuestions().size(), 2);
        QVERIFY(gridQuestions()[1] != "Что такое линза?");
    }

    // No node exists. Only the file and options dialogs are answered: the import stops with one
    // message before any report and leaves the tree empty.
    void importNeedsASection()
    {
        const QString file = m_dir->filePath("q.txt");
        put(file, QString("Вопрос\nA) а\nB) б\nC) в\nD) г\nANSWER: A\n").toUtf8());
        m_platform->modalAnswers.push_back(pick(file));
        m_platform->modalAnswers.push_back(answer<TImportDialog>([](TImportDialog &d) {
            QCOMPARE(d.format(), exchange::Format::Aiken);
        }));
        base().ImportClick();
        QCOMPARE(m_platform->messages.size(), 1);
        QCOMPARE(m_platform->messages[0].text, QString("Выберите раздел, в который добавить вопросы."));
        QVERIFY(base().TreeView->Items().isEmpty());
    }

    // The first click has no queued answer, and the second has only the file chooser's. In both
    // the store lines stay as they were and no message is shown.
    void cancelledDialogsChangeNothing()
    {
        newItem("Физика", false);
        const std::vector<QByteArray> before = base().storeLines().lines();
        base().ImportClick(); // the file dialog, unanswered, is cancelled
        m_platform->modalAnswers.push_back(pick(m_dir->filePath("none.gift")));
        base().ImportClick(); // the options dialog is cancelled
        QCOMPARE(base().storeLines().lines(), before);
        QCOMPARE(m_platform->messages.size(), 0);
    }

    // The report dialog is built directly with its text. CopyClick puts exactly the shown text on
    // the system clipboard, and the view is read-only.
    void reportCopies()
    {
        TImportReport report(QStringLiteral("Принято вопросов: 1\nСтрока 14: у вопроса 3 ответа, нужно 4"));
        report.CopyClick();
        QCOMPARE(QGuiApplication::clipboard()->text(), report.Report->toPlainText());
        QVERIFY(report.Report->isReadOnly());
    }

    // Each row gives the file name typed, the filter chosen and the bytes the file must start
    // with. "out" has no suffix, so the GIFT file is expected as "out.gift". The Aiken file starts
    // with the first question and its first option.
    void exportWritesTheChosenFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("gift") << "out" << "GIFT (*.gift)"
                              << QString("$CATEGORY: $course$/top/Физика\n\n").toUtf8();
        QTest::newRow("aiken") << "out.txt" << "Aiken (*.txt)" << QString("В1\nA) а").toUtf8();
        QTest::newRow("csv") << "out.csv" << "CSV (*.csv)" << QByteArray("\xEF\xBB\xBF");
    }
    // "В1" is in the subject and "В2" in its subsection. The export runs with the subject
    // selected, so both are written and the message counts 2.
    void exportWritesTheChosenFormat()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QByteArray, start);
        SectionNode *subject = newItem("Физика", false);
        typeRow(1, { "В1", "а", "б", "в", "г" });
        newItem("Оптика", true);
        typeRow(1, { "В2", "а", "б", "в", "г" }); // not committed yet: the export commits it
        base().TreeView->setSelected(subject);
        m_platform->modalAnswers.push_back(pick(m_dir->filePath(name), filter));
        base().ExportClick();
        QString path = m_dir->filePath(name);
        // The suffix is added only for the row whose name has no dot.
        if (!path.contains('.'))
            path += ".gift";
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY2(bytes.startsWith(start), bytes.left(60).constData());
        // The subsection's question is written as UTF-8 in every format.
        QVERIFY(bytes.contains(QString("В2").toUtf8()));
        // This message joins its lines with "\r\n" and shows the path as given, while the print
        // message uses native separators.
        QCOMPARE(m_platform->messages.last().text,
            QString("Сохранено вопросов: 2\r\nФайл: %1").arg(path));
    }

    // With nothing to export, no file chooser opens and the message names the section.
    void exportOfAnEmptySection()
    {
        newItem("Пусто", false);
        base().ExportClick();
        QCOMPARE(m_platform->modalRuns, 0);
        QCOMPARE(m_platform->messages.last().text, QString("В «Пусто» нет вопросов."));
    }

    // The print dialog is answered first with two variants and the PDF result, then the file
    // chooser with the PDF path.
    void printSavesAPdf()
    {
        newItem("Физика", false);
        newItem("Оптика", true);
        typeRow(1, { "Что такое линза?", "Стекло", "Вода", "Камень", "Дерево" });
        typeRow(2, { "Что такое фокус?", "Точка", "Линия", "Угол", "Цвет" });
        const QString pdf = m_dir->filePath("paper.pdf");
        m_platform->modalAnswers.push_back(
            answer<TPrintDialog>([](TPrintDialog &d) { d.Variants->setValue(2); }, TPrintDialog::PdfResult));
        m_platform->modalAnswers.push_back(pick(pdf));
        base().PrintClick();
        QVERIFY(QFileInfo(pdf).size() > 0);

        // pdftotext writes the PDF's text to standard output ("-"). If it cannot start,
        // waitForFinished returns false and the test fails there.
        QProcess text;
        text.start("pdftotext", { pdf, "-" });
        QVERIFY(text.waitForFinished(60000));
        const QString out = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY(out.contains("Физика — Оптика"));
        QVERIFY(out.contains("Вариант 2 · код"));
        // "Ключ" must appear twice, matching the two variants asked for.
        QCOMPARE(out.count("Ключ"), 2);
        QVERIFY(out.contains("Что такое фокус?"));
        // Printing committed the two typed rows: 2 questions of 5 lines give 10.
        QVERIFY(base().storeLines().find(base().TreeView->Selected()->id()).count() == 10);
        QCOMPARE(m_platform->messages.last().text, "Сохранено: " + QDir::toNativeSeparators(pdf));
    }

    // The print dialog offers the control work's count, held to what the section holds; the
    // file chooser offers "<section> — варианты.pdf" in the folder of the last PDF, which the
    // import's folder does not change.
    void printOffersCountNameAndFolder()
    {
        // The section name holds "/", which the suggested file name shows as "_".
        newItem("Физика", false);
        newItem("Оптика/Линзы", true);
        for (int r = 1; r <= 4; ++r)
            typeRow(r, { QString("Вопрос %1?").arg(r), "Да", "Нет", "Может быть", "Никогда" });
        // The count 3 is offered as the per-variant count. With 40 and only four questions, 4 is
        // offered instead.
        base().Number->setValue(3);
        QTemporaryDir other;
        const QString first = other.filePath("first.pdf");
        int offered = 0;
        QString suggested;
        m_platform->modalAnswers.push_back(answer<TPrintDialog>(
            [&](TPrintDialog &d) { offered = d.PerVariant->value(); }, TPrintDialog::PdfResult));
        m_platform->modalAnswers.push_back([&](QDialog &d) {
            auto &dialog = dynamic_cast<QFileDialog &>(d);
            // value(0) yields an empty string when nothing is selected, so a missing suggestion
            // fails the comparison instead of crashing.
            suggested = QFileInfo(dialog.selectedFiles().value(0)).fileName();
            dialog.selectFile(first);
            return int(QDialog::Accepted);
        });
        base().PrintClick();
        QCOMPARE(offered, 3);
        QCOMPARE(suggested, QString("Оптика_Линзы — варианты.pdf"));
        QVERIFY(QFileInfo(first).size() > 0);

        base().Number->setValue(40);
        QString folder;
        m_platform->modalAnswers.push_back(answer<TPrintDialog>(
            [&](TPrintDialog &d) { offered = d.PerVariant->value(); }, TPrintDialog::PdfResult));
        m_platform->modalAnswers.push_back([&](QDialog &d) {
            folder = dynamic_cast<QFileDialog &>(d).directory().absolutePath();
            // Rejected after reading the folder, so the second print writes nothing. The folder
            // must be the one of first.pdf, in the other temporary folder.
            return int(QDialog::Rejected);
        });
        base().PrintClick();
        QCOMPARE(offered, 4);
        QCOMPARE(folder, QFileInfo(first).absolutePath());
    }
};

// QTEST_MAIN makes the application object and runs every private slot. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestEditExchange)
#include "tst_editexchange.moc"
