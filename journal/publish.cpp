/*
 * Turns a bank on disk into values and writes it to the journal's PostgreSQL server as a new
 * version. readBankForPublishing reads the tree and question files, undoes the store's transform
 * and checks the bank with bankProblem. It then collects the mode, count and time, the sections in
 * the tree's order, and each section's questions with the right answer apart. publishBank, in one
 * transaction as the teacher's role, creates the version with the mark and grade tables, sends
 * every section as parallel text[] arrays, and streams the questions through COPY. It commits only
 * after COPY finishes, so a failure leaves no partial version.
 */
#include "journal/publish.h"

#include "journal/database.h"
#include "journal/pq.h"
#include "journal/sittingcheck.h"
#include "journal/statements.h"

#include "store/bankcheck.h"
#include "store/cp1251.h"
#include "store/pool.h"
#include "store/sectiontree.h"
#include "store/storecodec.h"
#include "store/storefile.h"

#include <QDir>

namespace kv {

namespace {

// A value of a text[] parameter: every element in double quotes, its quotes and backslashes
// escaped, so that no text of the bank can end an element or the array.
class ArrayText
{
public:
    // The first element opens the literal with '{' and each later one adds ','; only text() closes
    // it. Escaping works on UTF-8 bytes, since '"' and '\\' are ASCII and never occur inside a
    // multi-byte sequence. Example: a"b becomes "a\"b" inside the braces.
    void add(const QString &value)
    {
        m_text += m_text.isEmpty() ? "{" : ",";
        m_text += '"';
        const QByteArray utf8 = value.toUtf8();
        for (const char c : utf8) {
            if (c == '"' || c == '\\')
                m_text += '\\';
            m_text += c;
        }
        m_text += '"';
    }
    // Booleans are written unquoted as t and f, the array literal's own spellings.
    void add(bool value)
    {
        m_text += m_text.isEmpty() ? "{" : ",";
        m_text += value ? "t" : "f";
    }
    // Integers are written unquoted in decimal.
    void add(int value)
    {
        m_text += m_text.isEmpty() ? "{" : ",";
        m_text += QByteArray::number(value);
    }
    // With nothing added, m_text is empty and the result is {}; otherwise the brace is closed.
    // Example: add(1) then add(2) gives {1,2}.
    QByteArray text() const { return m_text.isEmpty() ? QByteArray("{}") : m_text + '}'; }

private:
    QByteArray m_text;
};

// Ids travel as lowercase hex text, and ServerSitting::outline turns them back with fromHex. An
// empty id, a top-level node's parent, gives an empty string.
QString hex(const QByteArray &id)
{
    return QString::fromLatin1(id.toHex());
}

// The editor's time "hh.mm.ss" (bankProblem has checked its form: digits or blanks) in seconds.
int secondsOf(QByteArrayView time)
{
    // Each dot-separated field is a base-60 digit: "00.25.00" gives (0*60+25)*60+0 = 1500. A blank
    // field trims to empty and toInt() makes it 0.
    const QList<QByteArray> fields = time.toByteArray().split('.');
    int seconds = 0;
    for (const QByteArray &field : fields)
        seconds = seconds * 60 + field.trimmed().toInt();
    return seconds;
}

} // namespace

PublishedBank readBankForPublishing(const QString &dir)
{
    const QString shown = QDir::toNativeSeparators(dir);
    const BankRead read = readBankFiles(dir);
    // If both files failed, the tree's problem is the one named.
    if (!read.tree.opened || !read.store.opened)
        throw JournalError(QStringLiteral("Банк в папке %1 не читается: %2")
                               .arg(shown, read.tree.opened ? read.store.problem : read.tree.problem));
    QByteArray text = read.store.bytes;
    // Works in place on a copy of the store's bytes; false means they could not be decoded, and
    // the bank is refused before any parsing.
    if (!Untransform(text))
        throw JournalError(QStringLiteral("Файл вопросов в папке %1 повреждён.").arg(shown));
    LineList lines = LineList::split(text);
    SectionTree tree;
    try {
        // Exceptions from takePassword or the tree's loader become a JournalError naming the
        // folder.
        takePassword(lines);
        tree.loadFromBytes(read.tree.bytes);
    } catch (const std::exception &e) {
        throw JournalError(QStringLiteral("Банк в папке %1 повреждён: %2")
                               .arg(shown, QString::fromStdString(e.what())));
    }
    if (const QString problem = bankProblem(tree, lines); !problem.isEmpty())
        throw JournalError(QStringLiteral("Банк в папке %1 повреждён: %2").arg(shown, problem));

    PublishedBank bank;
    bank.mode = lines.contains("#Control") ? SittingMode::ControlWork : SittingMode::Game;
    bank.reviewAllowed = lines.contains("#AllowQ");
    const qsizetype n = lines.count();
    // The settings are read from the end of the file: the third line from the end gives the
    // question count and the second the time, both as text and in seconds.
    bank.questionCount = lines.at(n - 3).toByteArray().trimmed().toInt();
    bank.timeText = QString::fromLatin1(lines.at(n - 2));
    bank.timeSeconds = secondsOf(lines.at(n - 2));
    // Walks the tree's nodes in order; a node without a parent gets an empty parent id. Names are
    // decoded from cp1251 into QString.
    for (const SectionNode *node = tree.GetFirstNode(); node; node = node->GetNext()) {
        bank.sections.push_back({ node->id(), node->Parent() ? node->Parent()->id() : QByteArray(),
            cp1251::decode(node->text()), node->checked(), QString::fromLatin1(node->marks()) });
        // A fresh pool for each node, so it holds exactly the questions GatherSection finds under
        // that node's id.
        QuestionPool pool;
        try {
            pool.GatherSection(lines, node->id());
        } catch (const std::exception &e) {
            throw JournalError(QStringLiteral("Банк в папке %1 повреждён: %2")
                                   .arg(shown, QString::fromStdString(e.what())));
        }
        for (int i = 0; i < pool.size(); ++i) {
            const Question &q = pool.at(i);
            // answers[0] becomes the right answer and answers 1 to 3 the wrong ones.
            bank.questions.push_back({ node->id(), cp1251::decode(q.text),
                cp1251::decode(q.answers[0]),
                { cp1251::decode(q.answers[1]), cp1251::decode(q.answers[2]),
                    cp1251::decode(q.answers[3]) } });
        }
    }
    return bank;
}

qint64 publishBank(const JournalSettings &settings, const JournalLogin &teacher,
    const PublishedBank &bank, const MarkThresholds &marks)
{
    const Statements &sql = Statements::of(JournalBackend::PostgreSQL);
    auto text = [&](const char *name) { return sql.text(QLatin1String(name)).toUtf8(); };
    const QString place
        = QStringLiteral("%1:%2/%3").arg(settings.host).arg(settings.port).arg(settings.database);
    try {
        // Connects as the teacher. The Transaction's destructor rolls back if anything below
        // throws before commit().
        pq::Connection c(journalConnectOptions(settings, teacher.user, teacher.password));
        pq::Transaction t(c);
        // The rules of the program, as values: the mark for every percent, the game's grade
        // for every count of right answers.
        ArrayText markTable, gradeTable;
        // 101 marks, one for each percent from 0 to 100, and LadderRungs + 1 grades, so the server
        // scores sittings by the program's rules as they stand when the bank is published.
        for (int percent = 0; percent <= 100; ++percent)
            markTable.add(marks.markFor(percent));
        for (int right = 0; right <= LadderRungs; ++right)
            gradeTable.add(ladderGrade(right));
        const pq::Result version = c.exec(text("publish.version"),
            { bank.mode == SittingMode::Game ? QStringLiteral("game") : QStringLiteral("control"),
                bank.questionCount, bank.timeText, bank.timeSeconds, bank.reviewAllowed,
                markTable.text(), gradeTable.text() });
        // The new version's id is in the first row and column of publish.version's result.
        const qint64 id = version.value(0, 0).toLongLong();

        // Five parallel arrays in the same section order, so element i of each describes the same
        // section, and one statement sends them all.
        ArrayText ids, parents, names, ticked, nodeMarks;
        for (const PublishedSection &s : bank.sections) {
            ids.add(hex(s.id));
            parents.add(hex(s.parent));
            names.add(s.name);
            ticked.add(s.ticked);
            nodeMarks.add(s.marks);
        }
        c.exec(text("publish.sections"),
            { id, ids.text(), parents.text(), names.text(), ticked.text(), nodeMarks.text() });

        // COPY runs on the same connection inside the open transaction. Each row holds the
        // version, the section's hex id, the question's 1-based number across the whole bank, its
        // text, the right answer and the three wrong ones.
        pq::CopyIn rows(c, text("publish.questions"));
        for (size_t i = 0; i < bank.questions.size(); ++i) {
            const PublishedQuestion &q = bank.questions[i];
            rows.add(id);
            rows.add(hex(q.sectionId));
            rows.add(qint64(i + 1));
            rows.add(q.question);
            rows.add(q.right);
            rows.add(q.wrong[0]);
            rows.add(q.wrong[1]);
            rows.add(q.wrong[2]);
            rows.endRow();
        }
        // finish() must come before commit(), since the server's refusal of the rows surfaces
        // there, and its exception skips the commit so the whole version rolls back.
        rows.finish();
        t.commit();
        return id;
    } catch (const pq::Error &e) {
        // An error without an SQLSTATE, such as a failed connection, is reported with 08001 in its
        // place.
        throw JournalError(
            QStringLiteral("Банк не опубликован в журнале (%1): %2").arg(place, e.message()),
            e.sqlState().isEmpty() ? QStringLiteral("08001") : e.sqlState());
    }
}

} // namespace kv
