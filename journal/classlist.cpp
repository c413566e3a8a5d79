#include "journal/classlist.h"

#include "journal/journal.h"

#include <QRegularExpression>

namespace kv {

namespace {

// A spreadsheet's cell: quotes around it taken off, doubled quotes made single.
QString cell(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
    return text.simplified();
}

// The name a line gives: the first two cells as surname and name, or one cell that holds both;
// a number column before them ("№") is passed over.
QString nameOf(const QString &line, QChar separator)
{
    if (separator.isNull())
        return normalizedPupilName(line);
    QStringList cells = line.split(separator);
    static const QRegularExpression number(QStringLiteral("^[0-9]+[.)]?$"));
    while (cells.size() > 1 && number.match(cell(cells.first())).hasMatch())
        cells.removeFirst();
    const QString first = cell(cells.value(0));
    const QString second = cell(cells.value(1));
    if (second.isEmpty() || first.contains(QLatin1Char(' ')))
        return normalizedPupilName(first);
    return normalizedPupilName(first + QLatin1Char(' ') + second);
}

// A header names columns, and its words may pass for a name ("Фамилия Имя").
bool isHeaderWord(const QString &word)
{
    static const QStringList words = { QStringLiteral("фамилия"), QStringLiteral("имя"),
        QStringLiteral("отчество"), QStringLiteral("фио"), QStringLiteral("ученик"),
        QStringLiteral("ученица"), QStringLiteral("класс") };
    return words.contains(word.toLower());
}

} // namespace

ClassList readClassList(const QString &text, const QString &encoding)
{
    ClassList list;
    list.encoding = encoding;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = text.split(lineBreak);
    // The separator is the one the file uses throughout: ";" from a spreadsheet saved as CSV,
    // a tab from one copied out of it.
    for (const QChar c : { QLatin1Char(';'), QLatin1Char('\t') }) {
        if (std::any_of(
                lines.begin(), lines.end(), [c](const QString &l) { return l.contains(c); })) {
            list.separator = c;
            break;
        }
    }
    bool first = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        QString blank = line;
        blank.remove(list.separator.isNull() ? QChar() : list.separator);
        if (blank.trimmed().isEmpty())
            continue;
        const QString name = nameOf(line, list.separator);
        // The first line of a spreadsheet names its columns ("Фамилия;Имя;Класс").
        const bool header = first
            && (name.isEmpty() || isHeaderWord(name.section(QLatin1Char(' '), 0, 0))
                || isHeaderWord(name.section(QLatin1Char(' '), 1, 1)));
        if (header) {
            list.header = line.simplified();
            first = false;
            continue;
        }
        if (name.isEmpty()) {
            list.badLine = int(i + 1);
            list.badText = line.simplified();
            list.names.clear();
            return list;
        }
        first = false;
        if (!list.names.contains(name))
            list.names << name;
    }
    return list;
}

} // namespace kv
