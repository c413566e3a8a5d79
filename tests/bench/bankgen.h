#pragma once

// A generated question bank, made through the store layer, for benchmarks and tests.
//
// Subjects and their sections are created in order and get the ids 10, 20, 30, ...:
// subject 1 is 10, its sections 20, 30, ..., then subject 2, and so on. Each section
// holds `questionsPerSection` questions with Cyrillic texts (about 150 bytes a question);
// the subjects' blocks are empty. Game mode: subjects carry radio buttons, subject 1 is
// checked, every section is marked "Work". Control mode: every node has a check box and
// the sections of subject 1 are checked. The store has a password.

#include "store/cp1251.h"
#include "store/linelist.h"
#include "store/sectiontree.h"
#include "store/storefile.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <tuple>

namespace kv::bench {

inline QByteArray generatedPassword()
{
    return *cp1251::encode(QStringLiteral("Секрет"));
}

// The id of a subject (section 0) or of one of its sections (1 .. sectionsPerSubject),
// counted from 1 both.
inline QByteArray generatedId(int subject, int section, int sectionsPerSubject)
{
    return QByteArray::number(10 * ((subject - 1) * (sectionsPerSubject + 1) + section + 1));
}

// The last section of the last subject: its block is the last one in the store.
inline QByteArray lastSectionId(int subjects, int sectionsPerSubject)
{
    return generatedId(subjects, sectionsPerSubject, sectionsPerSubject);
}

// The bank in memory: the tree and the store lines as the editor would save them.
inline void generateBank(SectionTree &tree, LineList &lines, int subjects, int sectionsPerSubject,
    int questionsPerSection, bool control)
{
    const auto cp = [](const QString &text) { return *cp1251::encode(text); };
    const QByteArray subjectName = cp(QStringLiteral("Предмет "));
    const QByteArray sectionName = cp(QStringLiteral("Раздел "));
    const QByteArray questionHead = cp(QStringLiteral("Вопрос № "));
    const QByteArray questionTail
        = cp(QStringLiteral(": сколько будет, если сложить эти два числа — %1 и %2?"));
    const QByteArray rightHead = cp(QStringLiteral("Правильно: "));
    const QByteArray wrongHead = cp(QStringLiteral("Неверный ответ "));
    const QByteArray work = "Work";

    tree.Clear();
    QByteArray blocks;
    blocks.reserve(qsizetype(subjects) * sectionsPerSubject * questionsPerSection * 160);
    const auto line = [&blocks](const QByteArray &text) {
        blocks.append(text);
        blocks.append("\r\n", 2);
    };
    int lastId = 0;
    for (int s = 1; s <= subjects; ++s) {
        SectionNode *subject = tree.AddChild(nullptr, subjectName + QByteArray::number(s));
        subject->setId(generatedId(s, 0, sectionsPerSubject));
        subject->setCheckboxType(control ? SectionNode::CheckBox : SectionNode::RadioButton);
        subject->setImageIndex(control ? -2 : 0);
        if (!control && s == 1)
            subject->setChecked(true);
        lastId = subject->id().toInt();
        line("*Begin*" + subject->id());
        line("*End");
        for (int c = 1; c <= sectionsPerSubject; ++c) {
            SectionNode *section = tree.AddChild(
                subject, sectionName + QByteArray::number(s) + '.' + QByteArray::number(c));
            section->setId(generatedId(s, c, sectionsPerSubject));
            section->setMarks(work);
            section->setCheckboxType(control ? SectionNode::CheckBox : SectionNode::NoCheckbox);
            section->setImageIndex(control ? -2 : 1);
            section->setSelectedIndex(control ? 0 : 1);
            if (control && s == 1)
                section->setChecked(true);
            lastId = section->id().toInt();
            line("*Begin*" + section->id());
            for (int q = 1; q <= questionsPerSection; ++q) {
                const int a = s * 7 + c * 3 + q;
                const int b = q * 11 + c;
                QByteArray question = questionHead + QByteArray::number(q) + questionTail;
                question.replace("%1", QByteArray::number(a)).replace("%2", QByteArray::number(b));
                line(question);
                line(rightHead + QByteArray::number(a + b));
                for (int w = 1; w <= 3; ++w)
                    line(wrongHead + QByteArray::number(a + b + w * 10));
            }
            line("*End");
        }
    }

    BankSettings settings;
    settings.control = control;
    settings.allowReview = control;
    settings.password = generatedPassword();
    settings.idCounter = QByteArray::number(lastId);
    lines = composeStore(LineList::split(std::move(blocks)), settings);
}

// Writes the tree file and the store file of a generated bank into `dir`.
inline void writeGeneratedBank(
    const QString &dir, int subjects, int sectionsPerSubject, int questionsPerSection, bool control)
{
    SectionTree tree;
    LineList lines;
    generateBank(tree, lines, subjects, sectionsPerSubject, questionsPerSection, control);
    writeBank(dir, tree, lines);
}

// The folder of a generated bank, written on first use and kept to the end of the run.
inline QString generatedBankDir(
    int subjects, int sectionsPerSubject, int questionsPerSection, bool control)
{
    static std::map<std::tuple<int, int, int, bool>, std::unique_ptr<QTemporaryDir>> dirs;
    auto &dir = dirs[{ subjects, sectionsPerSubject, questionsPerSection, control }];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        writeGeneratedBank(dir->path(), subjects, sectionsPerSubject, questionsPerSection, control);
    }
    return dir->path();
}

} // namespace kv::bench
