/*
 * Imports questions into the bank, exports a node's questions to a file, and prints or saves them
 * as test papers. Import takes a file from a dialog, reads options from TImportDialog and parses
 * the text with exchange::importText. exchange::placeQuestions then gives each question a node
 * through ImportTargetBank, which adapts the tree view and the BlockStore lines. Questions for the
 * selected node go into grid rows, and the rest go into the store. Export and print first commit
 * pending grid edits, then gather sections from the tree and the store lines with exportSections,
 * which are written as CSV, Aiken or GIFT, or laid out as a TestPaper.
 */
#include "editor/editbase.h"

#include "editor/importdialog.h"
#include "editor/paper.h"
#include "editor/printdialog.h"
#include "exchange/aiken.h"
#include "exchange/bankio.h"
#include "exchange/csv.h"
#include "exchange/gift.h"
#include "exchange/importer.h"
#include "exchange/placement.h"
#include "platform/platform.h"
#include "store/cp1251.h"
#include "store/errors.h"
#include "store/random.h"
#include "store/sectiontree.h"
#include "widgets/sectiontreeview.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>

namespace kv {

namespace {

// A file dialog run through the platform layer (Qt's own dialog, so that tests answer it and
// it looks the same on every desktop). Empty when called off.
QString chooseFile(QWidget *parent, const QString &caption, const QStringList &filters,
    QFileDialog::AcceptMode mode, QString *chosenFilter = nullptr)
{
    // Opening requires an existing file, while saving accepts any name.
    QFileDialog dialog(parent, caption);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    if (platform().execModal(dialog) != QDialog::Accepted)
        return {};
    // The chosen filter is written only when the dialog is accepted. value(0) gives an empty
    // string when nothing is selected.
    if (chosenFilter)
        *chosenFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().value(0);
}

QString nodeName(const SectionNode *node)
{
    // Node names are stored as Windows-1251 bytes.
    return cp1251::decode(node->text());
}

// The editor's bank as the import's placement sees it: the tree view and the store lines.
class ImportTargetBank : public exchange::PlacementBank
{
public:
    // The view and the lines are referenced, not owned, and the control flag is fixed when the
    // object is made.
    ImportTargetBank(SectionTreeView &view, BlockStore &lines, bool control)
        : m_view(view)
        , m_lines(lines)
        , m_control(control)
    {
    }

    const SectionTree &tree() const override { return m_view.Items(); }
    SectionNode *addChild(SectionNode *parent, const QByteArray &name) override
    {
        return m_view.AddChild(parent, name);
    }
    void nodeMade(SectionNode *node) override
    {
        // A block for the new node's id is appended to the store, and the view is told about the
        // node.
        m_lines.appendBlock(node->id());
        m_view.nodeChanged(node);
    }
    std::vector<exchange::Question> questionsOf(const SectionNode *node) const override
    {
        std::vector<exchange::Question> out;
        const BlockStore::Range range = m_lines.find(node->id());
        if (!range.found())
            return out;
        for (qsizetype i = range.first; i + 5 <= range.end; i += 5) {
            exchange::Question q;
            q.text = cp1251::decode(m_lines.at(i));
            for (int a = 0; a < 4; ++a)
                q.answers[size_t(a)] = cp1251::decode(m_lines.at(i + 1 + a));
            out.push_back(std::move(q));
        }
        return out;
    }
    int &idCounter() override { return m_view.idCounter; }
    bool controlMode() const override { return m_control; }

private:
    SectionTreeView &m_view;
    BlockStore &m_lines;
    bool m_control;
};

} // namespace

void TBase::ImportClick()
{
    SectionNode *selected = TreeView->Selected();
    const QString file = chooseFile(this, QStringLiteral("Импорт вопросов"),
        { QStringLiteral("Вопросы (*.gift *.txt *.csv)"), QStringLiteral("GIFT (*.gift *.txt)"),
            QStringLiteral("Aiken (*.txt)"), QStringLiteral("CSV (*.csv)"),
            QStringLiteral("Все файлы (*)") },
        QFileDialog::AcceptOpen);
    if (file.isEmpty())
        return;

    TImportDialog options(this);
    // The dialog is told whether a node is selected, because placement without categories needs
    // one.
    options.setFile(file, selected != nullptr);
    if (platform().execModal(options) != QDialog::Accepted)
        return;
    const bool byCategories = options.byCategories();
    if (!byCategories && !selected) {
        platform().messageBox(QStringLiteral("Импорт"),
            QStringLiteral("Выберите раздел, в который добавить вопросы."), Platform::Icon::Warning);
        return;
    }
    // What the teacher typed goes in first: the import adds after it.
    if (!commitPending())
        return;

    // importText reads from the open QFile, which is closed when it goes out of scope.
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        platform().messageBox(QStringLiteral("Импорт"),
            QStringLiteral("Не удалось открыть файл «%1»:\r\n%2").arg(file, in.errorString()),
            Platform::Icon::Error);
        return;
    }
    exchange::ImportOptions importOptions;
    importOptions.replaceUnknown = options.replaceUnknown();
    importOptions.csvHeader = options.csvHeader();
    importOptions.encoding = options.encoding();
    const exchange::ImportResult result = exchange::importText(in, options.format(), importOptions);

    // Where each question goes: the selected node, or the node its category names.
    exchange::ImportReport report = result.report;
    ImportTargetBank bank(*TreeView, m_lines, controlMode());
    std::vector<exchange::PlacementTarget> targets;
    try {
        targets = exchange::placeQuestions(bank, result.questions, selected, byCategories, report);
    } catch (const Error &) {
        platform().messageBox(QStringLiteral("Импорт"),
            QStringLiteral("В файле есть вопросы без категории. Выберите раздел для них "
                           "и повторите импорт."),
            Platform::Icon::Warning);
        return;
    }

    for (const exchange::PlacementTarget &target : targets) {
        SectionNode *node = target.node;
        const auto &qs = target.questions;
        if (node == selected) {
            // Into the grid, after its last question, as if typed there.
            int last = 0;
            for (int r = 1; r < Grid->gridRowCount(); ++r) {
                if (!Grid->cellBytes(0, r).isEmpty())
                    last = r;
            }
            const int needed = last + int(qs.size()) + 3;
            if (Grid->gridRowCount() < needed)
                Grid->setGridRowCount(needed);
            int row = last + 1;
            for (const exchange::ImportedQuestion *q : qs) {
                Grid->setCellText(0, row, q->question.text);
                for (int a = 0; a < 4; ++a)
                    Grid->setCellText(a + 1, row, q->question.answers[size_t(a)]);
                ++row;
            }
            // The grid now holds questions that the store lines do not, so it is marked
            // uncommitted before QuestDatExit is called.
            m_gridCommitted = false;
            QuestDatExit();
            continue;
        }
        // Every other node keeps its existing lines in order, with the imported questions' lines
        // appended after them. The node's whole block is then replaced.
        const BlockStore::Range range = m_lines.find(node->id());
        std::vector<QByteArray> lines;
        if (range.found()) {
            for (qsizetype i = range.first; i < range.end; ++i)
                lines.push_back(m_lines.at(i));
        }
        for (const exchange::ImportedQuestion *q : qs) {
            for (QByteArray &l : exchange::questionLines(q->question))
                lines.push_back(std::move(l));
        }
        m_lines.replaceQuestions(node->id(), std::move(lines));
    }
    // After placement by category, node attributes are recomputed starting from the selected node.
    if (byCategories)
        TreeViewCalcNodeAttributes(TreeView, TreeView->Selected(), 0);

    TImportReport reportDialog(
        QStringLiteral("Файл: %1\n\n%2").arg(QFileInfo(file).fileName(), report.russianText()),
        this);
    platform().execModal(reportDialog);
}

void TBase::ExportClick()
{
    SectionNode *selected = TreeView->Selected();
    if (!selected) {
        platform().messageBox(QStringLiteral("Экспорт"),
            QStringLiteral("Выберите предмет или раздел для экспорта."), Platform::Icon::Warning);
        return;
    }
    if (!commitPending())
        return;
    const std::vector<exchange::ExportSection> sections
        = exchange::exportSections(TreeView->Items(), m_lines.toLineList(), selected);
    size_t count = 0;
    for (const auto &s : sections)
        count += s.questions.size();
    if (count == 0) {
        platform().messageBox(QStringLiteral("Экспорт"),
            QStringLiteral("В «%1» нет вопросов.").arg(nodeName(selected)), Platform::Icon::Warning);
        return;
    }

    const QString gift = QStringLiteral("GIFT (*.gift)");
    const QString aiken = QStringLiteral("Aiken (*.txt)");
    const QString csv = QStringLiteral("CSV (*.csv)");
    QString filter;
    QString path = chooseFile(this, QStringLiteral("Экспорт вопросов"), { gift, aiken, csv },
        QFileDialog::AcceptSave, &filter);
    if (path.isEmpty())
        return;
    // A name without a suffix takes one from the chosen filter, so "bank" saved under the CSV
    // filter becomes "bank.csv". A ".txt" file is written as GIFT under the GIFT filter and as
    // Aiken otherwise. Any suffix other than csv or txt is written as GIFT.
    QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix.isEmpty()) {
        suffix = filter == csv ? QStringLiteral("csv") : filter == aiken ? QStringLiteral("txt")
                                                                         : QStringLiteral("gift");
        path += u'.' + suffix;
    }
    QByteArray bytes;
    if (suffix == u"csv")
        bytes = exchange::writeCsv(sections);
    else if (suffix == u"txt" && filter != gift)
        bytes = exchange::writeAiken(sections);
    else
        bytes = exchange::writeGift(sections);

    QSaveFile out(path);
    // QSaveFile replaces the target only on commit, so a failed open, a short write or a failed
    // commit leaves any existing file unchanged.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        platform().messageBox(QStringLiteral("Экспорт"),
            QStringLiteral("Не удалось сохранить файл «%1»:\r\n%2").arg(path, out.errorString()),
            Platform::Icon::Error);
        return;
    }
    platform().messageBox(QStringLiteral("Экспорт"),
        QStringLiteral("Сохранено вопросов: %1\r\nФайл: %2").arg(count).arg(path),
        Platform::Icon::Information);
}

void TBase::PrintClick()
{
    SectionNode *selected = TreeView->Selected();
    if (!selected) {
        platform().messageBox(QStringLiteral("Печать"),
            QStringLiteral("Выберите раздел для печати."), Platform::Icon::Warning);
        return;
    }
    if (!commitPending())
        return;
    std::vector<exchange::Question> questions;
    for (auto &s : exchange::exportSections(TreeView->Items(), m_lines.toLineList(), selected))
        questions.insert(questions.end(), s.questions.begin(), s.questions.end());
    if (questions.empty()) {
        platform().messageBox(QStringLiteral("Печать"),
            QStringLiteral("В «%1» нет вопросов.").arg(nodeName(selected)), Platform::Icon::Warning);
        return;
    }

    TPrintDialog options(this);
    // As many questions as the control work sets, unless the teacher asks otherwise.
    options.setQuestionRange(int(questions.size()), Number->value());
    const int choice = platform().execModal(options);
    // Any other result, such as cancelling the dialog, ends printing here.
    if (choice != TPrintDialog::PrintResult && choice != TPrintDialog::PdfResult)
        return;

    // The first element of the path names the subject, and the rest form the section title. For
    // example, Maths, Algebra, Roots gives subject "Maths" and title "Algebra / Roots".
    QStringList path = exchange::pathOf(selected);
    const QString subject = path.takeFirst();
    exchange::TestPaper paper(subject, path.join(QStringLiteral(" / ")), std::move(questions));
    paper.setQuestionsPerVariant(options.PerVariant->value());
    std::vector<quint32> seeds;
    // Each variant gets its own seed, offset by 10000, so as long as next(90000) stays below
    // 90000, every seed has five digits.
    for (int i = 0; i < options.Variants->value(); ++i)
        seeds.push_back(quint32(10000 + RandomSource::instance().next(90000)));
    paper.setVariants(seeds);
    paper.setKeyPlacement(options.KeysAtEnd->isChecked() ? exchange::KeyPlacement::AllAtEnd
                                                          : exchange::KeyPlacement::AfterEachPaper);

    if (choice == TPrintDialog::PdfResult) {
        const QString file = TPrintDialog::choosePdfFile(this, nodeName(selected));
        if (file.isEmpty())
            return;
        {
            QPdfWriter writer(file);
            writer.setTitle(subject);
            writer.setCreator(QStringLiteral("Korvanelith"));
            paper.print(writer);
        }
        if (QFileInfo(file).size() <= 0) {
            platform().messageBox(QStringLiteral("Печать"),
                QStringLiteral("Не удалось сохранить файл «%1».").arg(file), Platform::Icon::Error);
            return;
        }
        platform().messageBox(QStringLiteral("Печать"),
            QStringLiteral("Сохранено: %1").arg(QDir::toNativeSeparators(file)),
            Platform::Icon::Information);
        return;
    }

    // If the printer dialog is cancelled, nothing is printed.
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (platform().execModal(dialog) != QDialog::Accepted)
        return;
    paper.print(printer);
}

} // namespace kv
