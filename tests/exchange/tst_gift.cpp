/*
 * Feeds GIFT text through importBytes as UTF-8 bytes and checks what the importer takes, skips and
 * notes. The takes and skips cases are table-driven. Each row pairs a source with either the
 * expected question-and-answers list or the single Russian skip line that must result. Other slots
 * cover three more things: how giftCategory splits a path, how $CATEGORY lines pass their names to
 * the questions after them, and how the replace option ({ true }) turns characters Windows-1251
 * cannot hold into "?". The last slots check that writeGift output reads back through the importer
 * unchanged. The skipLines, takenWords and noteKinds helpers come from readerutil.h and turn an
 * ImportResult into lists that QCOMPARE can check.
 */
#include "exchange/gift.h"
#include "exchange/importer.h"
#include "readerutil.h"

#include <QTest>

using namespace kv::exchange;
using namespace kv::exchange::test;

// Lets QList<NoteKind> serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(QList<NoteKind>)

class TestGift : public QObject
{
    Q_OBJECT

private slots:
    void takes_data();
    void takes();
    void skips_data();
    void skips();
    void categories_data();
    void categories();
    void categoryFilesQuestions();
    void unencodableCategory();
    void blankCategoryNamesGo();
    void replaceUnknown();
    void lineNumbersAcrossItems();
    void escapeRoundTrip_data();
    void escapeRoundTrip();
    void writesMoodleLayout();
};

// In every expected list the question text comes first, then the right answer, then the wrong
// answers in file order, wherever "=" or the full weight stood in the source.
void TestGift::takes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("question");
    QTest::addColumn<QList<NoteKind>>("notes");

    const QStringList abcd { "Вопрос", "а", "б", "в", "г" };
    QTest::newRow("plain") << "Вопрос{=а ~б ~в ~г}" << abcd << QList<NoteKind>();
    // Lines starting with "//" are dropped, the ::Q1:: title does not reach the text, and the line
    // break inside the question text joins the two parts with one blank.
    QTest::newRow("spread over lines, title, comments")
        << "// из банка Moodle\n::Q1::Сколько\nбудет 2+2?{\n  =4\n  // не 5\n  ~3\n  ~5\n  ~22\n}"
        << QStringList { "Сколько будет 2+2?", "4", "3", "5", "22" } << QList<NoteKind>();
    // Each backslash escape yields its bare character. "\\=1" keeps a literal leading "=" in a
    // wrong answer instead of marking it right.
    QTest::newRow("escapes")
        << "Знаки \\{ \\} \\: \\= \\~ \\# и \\\\?{=\\=1 ~a\\~b ~c\\#d ~\\{e\\}}"
        << QStringList { "Знаки { } : = ~ # и \\?", "=1", "a~b", "c#d", "{e}" }
        << QList<NoteKind>();
    // The two-character sequence backslash-n in the source becomes a single blank.
    QTest::newRow("\\n becomes a blank, as in the grid")
        << "Первая\\nвторая{=а ~б ~в ~г}"
        << QStringList { "Первая вторая", "а", "б", "в", "г" } << QList<NoteKind>();
    // A %0% weight counts as an ordinary wrong answer, so the question still has exactly one right
    // answer.
    QTest::newRow("zero weights") << "Вопрос{=а ~%0%б ~%0%в ~г}" << abcd << QList<NoteKind>();
    // A %100% weight marks the right answer without "=", and the right answer is still moved to
    // the front.
    QTest::newRow("right by full weight")
        << "Вопрос{~б ~%100%а ~в ~г}" << abcd << QList<NoteKind>();
    QTest::newRow("right answer last") << "Вопрос{~б ~в ~г =а}" << abcd << QList<NoteKind>();
    // "#text" after an answer is that answer's feedback, and "####text" is general feedback. Both
    // are removed, and only one note per kind is expected even though two answers carried
    // feedback.
    QTest::newRow("feedback dropped")
        << "Вопрос{=а#Верно ~б#Нет ~в ~г####Повторите главу 3}" << abcd
        << QList<NoteKind> { NoteKind::GeneralFeedbackDropped, NoteKind::FeedbackDropped };
    QTest::newRow("html flattened")
        << "[html]<p>Это <b>жирный</b> &amp; &laquo;текст&raquo;</p>{=а ~б ~в ~г}"
        << QStringList { "Это жирный & «текст»", "а", "б", "в", "г" }
        << QList<NoteKind> { NoteKind::HtmlFlattened };
    // The format mark may follow a title, <br> becomes a blank, and tags inside answers are
    // stripped too, all under one HtmlFlattened note.
    QTest::newRow("html after a title")
        << "::T::[html]Вопрос<br>дальше{=<i>а</i> ~б ~в ~г}"
        << QStringList { "Вопрос дальше", "а", "б", "в", "г" }
        << QList<NoteKind> { NoteKind::HtmlFlattened };
    // Runs of spaces, tabs, newlines and &nbsp; fold to one blank, empty paragraphs vanish and the
    // ends are trimmed. For example "<b>а</b>   <i>я</i>" becomes "а я".
    QTest::newRow("html: runs of blanks collapse")
        << "[html]<p>Два   пробела,\n   перенос\tи&nbsp;&nbsp;неразрывные</p>\n<p>  </p><p> Абзац "
           "</p>{=<b>а</b>   <i>я</i> ~б ~в ~г}"
        << QStringList { "Два пробела, перенос и неразрывные Абзац", "а я", "б", "в", "г" }
        << QList<NoteKind> { NoteKind::HtmlFlattened };
    QTest::newRow("markdown flattened")
        << "[markdown]**Жирный** и `код`{=а ~б ~в ~г}"
        << QStringList { "Жирный и код", "а", "б", "в", "г" }
        << QList<NoteKind> { NoteKind::MarkdownFlattened };
    // The [moodle] mark is removed without adding any note.
    QTest::newRow("moodle and plain marks only go")
        << "[moodle]Вопрос{=а ~б ~в ~г}" << abcd << QList<NoteKind>();
    // "=" and "~" split answers even with no blanks around them.
    QTest::newRow("answers on one line without blanks")
        << "Вопрос{=а~б~в~г}" << abcd << QList<NoteKind>();
}

// Every row must give exactly one taken question and no skip line. Notes are compared as an
// ordered list.
void TestGift::takes()
{
    QFETCH(QString, file);
    QFETCH(QStringList, question);
    QFETCH(QList<NoteKind>, notes);
    const ImportResult r = importBytes(file.toUtf8(), Format::Gift);
    QCOMPARE(skipLines(r), QStringList());
    QCOMPARE(r.report.taken, 1);
    QCOMPARE(takenWords(r), question);
    QCOMPARE(noteKinds(r), notes);
}

// The line number in a skip is the line where the question starts. The exception is a character
// that cannot be encoded, which is reported at its own line (see "the character's own line").
void TestGift::skips_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("skip");

    QTest::newRow("true") << "Земля круглая.{T}" << "Строка 1: вопрос «верно/неверно», нужен выбор из четырёх ответов";
    QTest::newRow("false with feedback") << "Земля плоская.{FALSE#Нет}" << "Строка 1: вопрос «верно/неверно», нужен выбор из четырёх ответов";
    // Answers marked only with "=" and no "~" make a short-answer question.
    QTest::newRow("short answer") << "Кто написал «Онегина»?{=Пушкин =А. С. Пушкин}" << "Строка 1: вопрос с коротким ответом, нужен выбор из четырёх ответов";
    QTest::newRow("numerical") << "Сколько будет 2+2?{#4:0}" << "Строка 1: вопрос с числовым ответом, нужен выбор из четырёх ответов";
    QTest::newRow("matching") << "Сопоставьте.{=Кот -> мяу =Пёс -> гав =Утка -> кря}" << "Строка 1: вопрос на соответствие, нужен выбор из четырёх ответов";
    QTest::newRow("essay") << "Опишите лето.{}" << "Строка 1: вопрос-эссе, нужен выбор из четырёх ответов";
    // Text with no braces at all is a description.
    QTest::newRow("description") << "Следующие вопросы о лете." << "Строка 1: описание без ответов";
    // Any text after the closing "}" marks a missing-word question.
    QTest::newRow("missing word") << "Москва {=столица ~деревня ~река ~гора} России." << "Строка 1: вопрос с пропущенным словом (текст после «}»)";
    QTest::newRow("two right") << "Вопрос{=а =б ~в ~г}" << "Строка 1: несколько правильных ответов, нужен один";
    QTest::newRow("partial credit") << "Вопрос{~%50%а ~%50%б ~в ~г}" << "Строка 1: ответы с частичными баллами";
    // Negative weights fall under the same partial-credit reason as split positive ones.
    QTest::newRow("penalty weights") << "Вопрос{=а ~%-33%б ~в ~г}" << "Строка 1: ответы с частичными баллами";
    QTest::newRow("no right") << "Вопрос{~а ~б ~в ~г}" << "Строка 1: нет правильного ответа";
    QTest::newRow("three answers") << "\n\nВопрос{=а ~б ~в}" << "Строка 3: у вопроса 3 ответа, нужно 4";
    QTest::newRow("five answers") << "Вопрос{=а ~б ~в ~г ~д}" << "Строка 1: у вопроса 5 ответов, нужно 4";
    // An answer that is empty after trimming is not counted, so four markers give three answers.
    QTest::newRow("an empty answer") << "Вопрос{=а ~ ~в ~г}" << "Строка 1: у вопроса 3 ответа, нужно 4";
    // The backslash-n sequence becomes a blank and then trims away, so this answer is also dropped
    // from the count.
    QTest::newRow("an answer of a line break only") << "Вопрос{=а ~\\n ~в ~г}" << "Строка 1: у вопроса 3 ответа, нужно 4";
    QTest::newRow("unclosed brace") << "Вопрос{=а ~б ~в ~г" << "Строка 1: нет закрывающей скобки «}»";
    QTest::newRow("no question text") << "{=а ~б ~в ~г}" << "Строка 1: нет текста вопроса";
    QTest::newRow("character outside Windows-1251")
        << "Чему равно π?{=3,14 ~2 ~3 ~4}"
        << "Строка 1: символ «π» (U+03C0) нельзя сохранить в кодировке Windows-1251";
    QTest::newRow("the character's own line")
        << "Вопрос\nо корне{=2 ~3 ~4\n~√5}"
        << "Строка 3: символ «√» (U+221A) нельзя сохранить в кодировке Windows-1251";
    // The emoji is a surrogate pair in QString, but it must be reported as one character with its
    // full code point.
    QTest::newRow("emoji as one character")
        << "Вопрос 😀{=а ~б ~в ~г}"
        << "Строка 1: символ «😀» (U+1F600) нельзя сохранить в кодировке Windows-1251";
    // These texts are refused even when they come only from an escape inside an answer, as
    // "\\#control" shows.
    QTest::newRow("end marker as a text") << "*End{=а ~б ~в ~г}" << "Строка 1: текст «*End» нельзя сохранить в базе";
    QTest::newRow("directive as an answer") << "Вопрос{=\\#control ~б ~в ~г}" << "Строка 1: текст «#control» нельзя сохранить в базе";
    QTest::newRow("block start as a text") << "*BEGIN*10{=а ~б ~в ~г}" << "Строка 1: текст «*BEGIN*10» нельзя сохранить в базе";
}

// Besides a zero taken count, the questions list itself must be empty.
void TestGift::skips()
{
    QFETCH(QString, file);
    QFETCH(QString, skip);
    const ImportResult r = importBytes(file.toUtf8(), Format::Gift);
    QCOMPARE(r.report.taken, 0);
    QVERIFY(r.questions.empty());
    QCOMPARE(skipLines(r), QStringList { skip });
}

// Each row shows one splitting rule. The $course$/top or $system$/top context is dropped, and so
// is a "Default for …" or "По умолчанию для …" segment right after it. "//" is a literal slash
// inside a name, blanks around names are trimmed, and a path that is only context gives an empty
// list.
void TestGift::categories_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("moodle's own") << "$course$/top/Default for 7А/Физика/Оптика"
                                  << QStringList { "Физика", "Оптика" };
    QTest::newRow("russian moodle") << "$course$/top/По умолчанию для 7А/Физика"
                                    << QStringList { "Физика" };
    QTest::newRow("system context") << "$system$/top/Алгебра" << QStringList { "Алгебра" };
    QTest::newRow("plain") << "Алгебра/Дроби" << QStringList { "Алгебра", "Дроби" };
    QTest::newRow("double slash is a slash") << "$course$/top/Физика/Линзы//зеркала"
                                             << QStringList { "Физика", "Линзы/зеркала" };
    QTest::newRow("blanks around") << "  Алгебра / Дроби  " << QStringList { "Алгебра", "Дроби" };
    QTest::newRow("only the context") << "$course$/top" << QStringList();
}

void TestGift::categories()
{
    QFETCH(QString, path);
    QFETCH(QStringList, names);
    QCOMPARE(giftCategory(path), names);
}

// The file's lines are: question on 1, $CATEGORY on 3, comment on 5 and "Первый" on 6. The comment
// does not shift the recorded line of the question after it. A question before any $CATEGORY gets
// an empty category, and each category lasts until the next one.
void TestGift::categoryFilesQuestions()
{
    const QString file = "Без категории{=а ~б ~в ~г}\n\n"
                         "$CATEGORY: $course$/top/Физика/Оптика\n\n"
                         "// question: 1\n"
                         "Первый{=а ~б ~в ~г}\n\n"
                         "$CATEGORY: $course$/top/Химия\n\n"
                         "Второй{=а ~б ~в ~г}\n";
    const ImportResult r = importBytes(file.toUtf8(), Format::Gift);
    QVERIFY(r.hasCategories);
    QCOMPARE(r.questions.size(), size_t(3));
    QCOMPARE(r.questions[0].category, QStringList());
    QCOMPARE(r.questions[1].category, (QStringList { "Физика", "Оптика" }));
    QCOMPARE(r.questions[1].line, 6);
    QCOMPARE(r.questions[2].category, QStringList { "Химия" });

    // hasCategories is false when the file has no $CATEGORY line.
    QVERIFY(!importBytes("Вопрос{=а ~б ~в ~г}", Format::Gift).hasCategories);
}

// Without replacement, the question under an unencodable category is skipped with the category's
// line (1), not the question's line (3). With { true }, π becomes "?" in the stored name.
void TestGift::unencodableCategory()
{
    const QString file = "$CATEGORY: Математика/Число π\n\nВопрос{=а ~б ~в ~г}\n";
    const ImportResult kept = importBytes(file.toUtf8(), Format::Gift);
    QCOMPARE(kept.report.taken, 0);
    QCOMPARE(skipLines(kept),
        QStringList { "Строка 1: символ «π» (U+03C0) нельзя сохранить в кодировке Windows-1251" });

    const ImportResult replaced = importBytes(file.toUtf8(), Format::Gift, { true });
    QCOMPARE(replaced.report.taken, 1);
    QCOMPARE(replaced.questions[0].category, (QStringList { "Математика", "Число ?" }));
}

// Names made only of NUL characters or a tab count as blank and are dropped, so the four segments
// leave two names.
void TestGift::blankCategoryNamesGo()
{
    const QString file = QString("$CATEGORY: Физика/") + QChar(0) + QChar(0) + "/\t/Оптика\n\nВопрос{=а ~б ~в ~г}\n";
    const ImportResult r = importBytes(file.toUtf8(), Format::Gift);
    QCOMPARE(r.questions.size(), size_t(1));
    QCOMPARE(r.questions[0].category, (QStringList { "Физика", "Оптика" }));
}

void TestGift::replaceUnknown()
{
    const QString file = "Чему равно π²?{=≈9,87 ~3 ~😀 ~9}";
    const ImportResult r = importBytes(file.toUtf8(), Format::Gift, { true });
    QCOMPARE(skipLines(r), QStringList());
    QCOMPARE(takenWords(r), (QStringList { "Чему равно ???", "?9,87", "3", "?", "9" }));
    QCOMPARE(noteKinds(r), QList<NoteKind> { NoteKind::CharactersReplaced });
}

// Each of the six questions takes two lines (1 to 12), so the faulty one lands on 14 and the last
// one on 16. Seven questions are taken: the six plus the last.
void TestGift::lineNumbersAcrossItems()
{
    QString file;
    for (int i = 0; i < 6; ++i)
        file += "Вопрос{=а ~б ~в ~г}\n\n";
    // Line 13: a comment, then the faulty question on line 14.
    file += "// три ответа\nВопрос{=а ~б ~в}\n\nПоследний{=а ~б ~в ~г}\n";
    const ImportResult r = importBytes(file.toUtf8(), Format::Gift);
    QCOMPARE(r.report.taken, 7);
    QCOMPARE(skipLines(r), QStringList { "Строка 14: у вопроса 3 ответа, нужно 4" });
    QCOMPARE(r.questions.back().line, 16);
}

// Each text holds GIFT special characters or starts like GIFT syntax, and the test uses it as both
// the question text and the right answer.
void TestGift::escapeRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("specials") << "a~b=c#d{e}f:g\\h";
    QTest::newRow("comment-like start") << "// не комментарий";
    QTest::newRow("format-like start") << "[html]<b>как есть</b>";
    QTest::newRow("category-like") << "$CATEGORY: нет";
    QTest::newRow("title-like") << "::не заголовок::";
    QTest::newRow("arrow") << "a -> b";
}

// The written file is read back as GIFT. The question with its answers must equal the original
// exactly, so every escape writeGift adds must be undone by the reader.
void TestGift::escapeRoundTrip()
{
    QFETCH(QString, text);
    ExportSection s { { "Предмет" }, { Question { text, { text, "б", "в", "г" } } } };
    const ImportResult r = importBytes(writeGift({ s }), Format::Gift);
    QCOMPARE(skipLines(r), QStringList());
    QCOMPARE(r.questions.size(), size_t(1));
    QCOMPARE(r.questions[0].question, s.questions[0]);
}

// The exact bytes are pinned down. The category gets the $course$/top prefix and "/" inside a name
// is doubled. The answers sit inside braces with blanks, the right one first with "=". A blank
// line follows both the category line and the question.
void TestGift::writesMoodleLayout()
{
    ExportSection s { { "Физика", "Линзы/зеркала" },
        { Question { "Что такое фокус?", { "Точка", "Линия", "Угол", "Цвет" } } } };
    QCOMPARE(QString::fromUtf8(writeGift({ s })),
        QString("$CATEGORY: $course$/top/Физика/Линзы//зеркала\n\n"
                "Что такое фокус?{ =Точка ~Линия ~Угол ~Цвет }\n\n"));
}

QTEST_GUILESS_MAIN(TestGift)
#include "tst_gift.moc"
