/*
 * Lays out printable test papers, one per seed, each with its own question order and answer order,
 * plus answer keys placed after each paper or all at the end. PaperVariant::shuffled derives a
 * variant from its seed alone, so a paper can be rebuilt from the code printed on it. build writes
 * everything into one QTextDocument sized to the A4 body less a footer strip. It records the first
 * and last block of each question and key, then adds page breaks so that ranges which would
 * straddle a page move to the next one. layout, pages and print each rebuild that document for
 * their device: pages reports where the recorded ranges landed, and print paints page by page
 * under a numbered footer.
 */
#include "editor/paper.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <random>

namespace kv::exchange {

namespace {

// Fisher–Yates over 0 .. n - 1 with the paper's own generator: the same seed gives the
// same paper on any machine.
std::vector<int> shuffle(std::mt19937 &engine, int n)
{
    // Starts from the identity order, 0, 1, ..., n - 1.
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = i;
    for (int i = n - 1; i > 0; --i)
        std::swap(v[size_t(i)], v[size_t(engine() % std::uint32_t(i + 1))]);
    return v;
}

// Height, in millimetres, of the strip below the text that is kept for the page number.
constexpr double FooterMm = 10;
// Number of answers in each row of a key table.
constexpr int KeyColumns = 10;

} // namespace

PaperVariant PaperVariant::shuffled(int questionCount, quint32 seed, int drawn)
{
    PaperVariant v;
    v.seed = seed;
    // One engine serves the whole variant: the question order is drawn first, then one four-way
    // shuffle per kept question. The variant therefore follows from the seed, the question count
    // and drawn alone.
    std::mt19937 engine(seed);
    v.order = shuffle(engine, questionCount);
    // A negative drawn, or one not below the count, keeps every question. Otherwise the
    // permutation is cut, so 30 questions with drawn 20 keep the first 20 of the shuffled order,
    // which is a random subset.
    if (drawn >= 0 && drawn < questionCount)
        v.order.resize(size_t(drawn));
    v.answers.reserve(v.order.size());
    for (size_t i = 0; i < v.order.size(); ++i) {
        // answers[i][k] is the original answer printed at letter k.
        const std::vector<int> a = shuffle(engine, 4);
        v.answers.push_back({ a[0], a[1], a[2], a[3] });
    }
    return v;
}

int PaperVariant::rightLetter(int i) const
{
    // Finds the letter that holds original answer 0. For example, the shuffle {2, 0, 3, 1} puts it
    // at k = 1, the second letter. A permutation of four always holds 0, so -1 cannot come from
    // shuffled.
    const auto &a = answers[size_t(i)];
    for (int k = 0; k < 4; ++k) {
        if (a[size_t(k)] == 0)
            return k;
    }
    return -1;
}

TestPaper::TestPaper(QString subject, QString section, std::vector<Question> questions)
    : m_subject(std::move(subject)), m_section(std::move(section)), m_questions(std::move(questions))
{
    // Until setVariants is called, there is a single variant with seed 1.
    setVariants({ 1 });
}

void TestPaper::setVariants(std::vector<quint32> seeds)
{
    m_seeds = std::move(seeds);
    // The variants are rebuilt from the seeds, so the same seeds give the same papers.
    m_variants.clear();
    for (quint32 seed : m_seeds)
        m_variants.push_back(
            PaperVariant::shuffled(int(m_questions.size()), seed, questionsPerVariant()));
}

void TestPaper::setQuestionsPerVariant(int count)
{
    // Zero or a negative count means no limit, which questionsPerVariant turns into all questions.
    m_perVariant = qMax(0, count);
    // The seeds are kept, so every variant is redrawn from the same seeds with the new count.
    setVariants(m_seeds);
}

int TestPaper::questionsPerVariant() const
{
    const int all = int(m_questions.size());
    // For example, 30 questions with a limit of 20 give 20, while a limit of 0 or 40 gives 30.
    return m_perVariant > 0 && m_perVariant < all ? m_perVariant : all;
}

struct TestPaper::Built
{
    std::unique_ptr<QTextDocument> doc;
    // Per paper, per question: its first and last block.
    std::vector<std::vector<std::pair<int, int>>> questionBlocks;
    // First block of each key, in the order the keys were written.
    std::vector<int> keyBlocks;
    // Block of the first cell in each key table's last row. Together with keyBlocks, it bounds a
    // key so that it is kept together as one range.
    std::vector<int> keyLastBlocks;
    // First block of each paper, in variant order.
    std::vector<int> paperBlocks;
    // Height of each document page in device pixels: the body height less the footer strip.
    qreal pageHeight = 0;
};

TestPaper::Built TestPaper::build(QPagedPaintDevice &device) const
{
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    // This is the body rectangle inside the margins, in device pixels. The footer strip is taken
    // off its height, so the document's pages end above the footer.
    const QRectF body = device.pageLayout().paintRectPixels(device.logicalDpiY());
    const qreal footer = FooterMm / 25.4 * device.logicalDpiY();

    Built b;
    b.doc = std::make_unique<QTextDocument>();
    QTextDocument &doc = *b.doc;
    // The layout measures text with the device's own metrics, so the page breaks it finds match
    // what is printed.
    doc.documentLayout()->setPaintDevice(&device);
    // With no margin, the document's pages line up with the body, and page n starts at n *
    // pageHeight.
    doc.setDocumentMargin(0);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(11);
    doc.setDefaultFont(font);
    b.pageHeight = body.height() - footer;
    doc.setPageSize(QSizeF(body.width(), b.pageHeight));

    QTextCursor c(&doc);
    bool first = true;
    // Adds a block, or restyles the document's single empty block the first time, and returns its
    // number. A page break applies only after the first block, so the document does not open with
    // a blank page.
    const auto block = [&](const QTextBlockFormat &format, const QTextCharFormat &chars, bool newPage) {
        QTextBlockFormat f = format;
        if (newPage && !first)
            f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        if (first)
        {
            c.setBlockFormat(f);
            c.setBlockCharFormat(chars);
        }
        else
            c.insertBlock(f, chars);
        first = false;
        return c.blockNumber();
    };
    QTextCharFormat plain;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat small;
    small.setFontPointSize(9);
    QTextCharFormat heading = bold;
    heading.setFontPointSize(14);

    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setBottomMargin(6);
    QTextBlockFormat line;
    line.setTopMargin(4);
    line.setBottomMargin(12);
    QTextBlockFormat question;
    question.setTopMargin(8);
    // A wrapped answer goes on under its text, not under its letter.
    std::array<QTextBlockFormat, 4> answer;
    // The hang is the width of the letter, bracket and space in this font on this device. The
    // first line is pulled back by that width so that wrapped lines align with the answer text.
    const QFontMetricsF letters(font, &device);
    for (size_t k = 0; k < answer.size(); ++k) {
        const qreal hang = letters.horizontalAdvance(QString(QChar(PaperLetters[k])) + QStringLiteral(") "));
        answer[k].setLeftMargin(24 + hang);
        answer[k].setTextIndent(-hang);
    }

    const QString title = m_section.isEmpty() ? m_subject : m_subject + QStringLiteral(" — ") + m_section;
    const auto code = [](const PaperVariant &v, int n) {
        return QStringLiteral("Вариант %1 · код %2").arg(n).arg(v.seed);
    };

    const auto key = [&](int n) {
        const PaperVariant &v = m_variants[size_t(n)];
        // After each paper a key begins a page, to be taken off the pile; at the end they
        // follow one another.
        const bool ownPage = m_keys == KeyPlacement::AfterEachPaper || n == 0;
        b.keyBlocks.push_back(block(right, small, ownPage));
        c.insertText(code(v, n + 1), small);
        block(centred, heading, false);
        c.insertText(QStringLiteral("Ключ"), heading);
        block(centred, bold, false);
        c.insertText(title, bold);
        // Rows of ten, so that a key of thirty takes three lines.
        const int count = int(v.order.size());
        // There is always at least one row, so an empty variant still gets a table. For example,
        // 25 answers give 3 rows, the last of them holding five.
        const int rows = qMax(1, (count + KeyColumns - 1) / KeyColumns);
        QTextTableFormat table;
        table.setBorder(0);
        table.setCellSpacing(0);
        table.setCellPadding(1);
        table.setTopMargin(2);
        table.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        table.setColumnWidthConstraints(QList<QTextLength>(
            KeyColumns, QTextLength(QTextLength::PercentageLength, 100.0 / KeyColumns)));
        QTextTable *answers = c.insertTable(rows, KeyColumns, table);
        for (int j = 0; j < count; ++j) {
            // Answer j goes to row j / 10, column j % 10, so answer 13 sits in row 1, column 3.
            QTextCursor cell = answers->cellAt(j / KeyColumns, j % KeyColumns).firstCursorPosition();
            cell.insertText(QStringLiteral("%1. %2").arg(j + 1).arg(
                                QChar(PaperLetters[size_t(v.rightLetter(j))])),
                plain);
        }
        // The last row's first cell bounds the key's range; every cell in that row starts at the
        // same height.
        b.keyLastBlocks.push_back(answers->cellAt(rows - 1, 0).lastCursorPosition().blockNumber());
        // On after the table, in the block that follows it.
        c = answers->lastCursorPosition();
        c.movePosition(QTextCursor::NextBlock);
    };

    for (size_t n = 0; n < m_variants.size(); ++n) {
        const PaperVariant &v = m_variants[n];
        // Each paper asks for a new page, which block ignores for the very first block.
        b.paperBlocks.push_back(block(right, small, true));
        c.insertText(code(v, int(n) + 1), small);
        block(centred, heading, false);
        c.insertText(title, heading);
        block(line, plain, false);
        c.insertText(QStringLiteral("Фамилия, имя: ______________________________   "
                                    "Класс: ________   Дата: ______________"),
            plain);
        std::vector<std::pair<int, int>> blocks;
        for (size_t i = 0; i < v.order.size(); ++i) {
            const Question &q = m_questions[size_t(v.order[i])];
            const int firstBlock = block(question, bold, false);
            c.insertText(QStringLiteral("%1. %2").arg(i + 1).arg(q.text), bold);
            // last moves on to the fourth answer, so the range spans the question and all its
            // answers.
            int last = firstBlock;
            for (int k = 0; k < 4; ++k) {
                last = block(answer[size_t(k)], plain, false);
                c.insertText(QStringLiteral("%1) %2")
                                 .arg(QChar(PaperLetters[size_t(k)]))
                                 .arg(q.answers[size_t(v.answers[i][size_t(k)])]),
                    plain);
            }
            blocks.emplace_back(firstBlock, last);
        }
        b.questionBlocks.push_back(std::move(blocks));
        if (m_keys == KeyPlacement::AfterEachPaper)
            key(int(n));
    }
    if (m_keys == KeyPlacement::AllAtEnd) {
        for (size_t n = 0; n < m_variants.size(); ++n)
            key(int(n));
    }

    // A question that would part across a page boundary starts on the next page instead
    // (unless it already starts a page: one taller than a page has to part).
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    // A block that starts a page may stand a fraction of a pixel above its edge.
    const auto pageOf = [&](qreal y) { return int((y + 1) / b.pageHeight); };
    // Questions and keys are checked the same way: all papers' questions first, then the keys in
    // order.
    std::vector<std::pair<int, int>> keep;
    for (const auto &paper : b.questionBlocks)
        keep.insert(keep.end(), paper.begin(), paper.end());
    for (size_t k = 0; k < b.keyBlocks.size(); ++k)
        keep.emplace_back(b.keyBlocks[k], b.keyLastBlocks[k]);
    {
        for (const auto &[from, to] : keep) {
            const QTextBlock start = doc.findBlockByNumber(from);
            const QRectF top = layout->blockBoundingRect(start);
            const QRectF bottom = layout->blockBoundingRect(doc.findBlockByNumber(to));
            // The bottom is taken 2 pixels up so that a range ending at a page edge counts as on
            // that page. With 1000-pixel pages, a top at 950 and a bottom at 1000 both map to page
            // 0, so no break is needed; a bottom at 1040 maps to page 1.
            if (pageOf(top.top()) == pageOf(bottom.bottom() - 2))
                continue;
            // Distance of the range's top below the top edge of its page.
            const qreal intoPage = top.top() - pageOf(top.top()) * b.pageHeight;
            // Lying within a question's top margin of the page edge counts as already starting a
            // page.
            if (intoPage <= question.topMargin() + 1)
                continue;
            QTextCursor at(start);
            QTextBlockFormat f = start.blockFormat();
            f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            at.setBlockFormat(f);
        }
    }
    return b;
}

std::unique_ptr<QTextDocument> TestPaper::layout(QPagedPaintDevice &device) const
{
    // Only the document is kept, and the block records are dropped.
    return build(device).doc;
}

TestPaper::Pages TestPaper::pages(QPagedPaintDevice &device) const
{
    // The document is built anew for this device, so the page numbers match its layout.
    const Built b = build(device);
    QAbstractTextDocumentLayout *layout = b.doc->documentLayout();
    const auto pageOf = [&](qreal y) { return int((y + 1) / b.pageHeight); };
    const auto topPage = [&](int block) {
        return pageOf(layout->blockBoundingRect(b.doc->findBlockByNumber(block)).top());
    };
    Pages p;
    for (const auto &paper : b.questionBlocks) {
        std::vector<std::pair<int, int>> q;
        for (const auto &[from, to] : paper) {
            const QRectF last = layout->blockBoundingRect(b.doc->findBlockByNumber(to));
            // Each question gets the pages its top and bottom land on, measured as build measures
            // them.
            q.emplace_back(topPage(from), pageOf(last.bottom() - 2));
        }
        p.questions.push_back(std::move(q));
    }
    for (size_t k = 0; k < b.keyBlocks.size(); ++k) {
        const QRectF first = layout->blockBoundingRect(b.doc->findBlockByNumber(b.keyBlocks[k]));
        const QRectF last = layout->blockBoundingRect(b.doc->findBlockByNumber(b.keyLastBlocks[k]));
        p.keys.push_back(topPage(b.keyBlocks[k]));
        p.keyEnds.push_back(pageOf(last.bottom() - 2));
        // Key height as a fraction of a page, so 1.5 means a page and a half.
        p.keyHeights.push_back((last.bottom() - first.top()) / b.pageHeight);
    }
    for (int k : b.paperBlocks)
        p.paperStarts.push_back(topPage(k));
    p.count = b.doc->pageCount();
    return p;
}

int TestPaper::print(QPagedPaintDevice &device) const
{
    const Built b = build(device);
    const QRectF body = device.pageLayout().paintRectPixels(device.logicalDpiY());
    const int count = b.doc->pageCount();
    QPainter painter(&device);
    QFont footFont(QStringLiteral("Liberation Sans"));
    footFont.setPointSizeF(9);
    for (int page = 0; page < count; ++page) {
        if (page > 0)
            device.newPage();
        painter.save();
        // Page n is the slice of the long document that starts at n * pageHeight. Shifting up by
        // that amount brings it to the top of the body.
        painter.translate(0, -page * b.pageHeight);
        QAbstractTextDocumentLayout::PaintContext context;
        // The clip is given in translated coordinates, so it covers exactly this page's slice.
        painter.setClipRect(QRectF(0, page * b.pageHeight, body.width(), b.pageHeight));
        // A block that begins the next page may stand a pixel above its edge: drawn here it
        // would sit clipped, unseen but in the file's text, at this page's foot.
        context.clip = QRectF(0, page * b.pageHeight, body.width(), b.pageHeight - 2);
        b.doc->documentLayout()->draw(&painter, context);
        painter.restore();
        // The footer is drawn after restore, in untranslated coordinates, in the strip below the
        // document's page height. The font is resolved for this device.
        painter.setFont(QFont(footFont, &device));
        painter.drawText(QRectF(0, body.height() - FooterMm / 25.4 * device.logicalDpiY(), body.width(),
                             FooterMm / 25.4 * device.logicalDpiY()),
            Qt::AlignHCenter | Qt::AlignBottom,
            QStringLiteral("Страница %1 из %2").arg(page + 1).arg(count));
    }
    // Ends painting. The returned count is the number of pages printed.
    painter.end();
    return count;
}

} // namespace kv::exchange
