// Classes and their pupils.

#include "journal/sqljournal.h"

#include <QRegularExpression>

#include <algorithm>

namespace kv {

namespace {

// Collapses runs of whitespace and trims the ends. A name that is empty or all blanks is refused
// with a JournalError rather than stored.
QString className(const QString &typed)
{
    const QString name = typed.simplified();
    if (name.isEmpty())
        throw JournalError(QStringLiteral("Не указано название класса."));
    return name;
}

// Refuses any text that normalizedPupilName turns into an empty string; the message quotes what
// was typed, simplified.
QString pupilName(const QString &typed)
{
    const QString name = normalizedPupilName(typed);
    if (name.isEmpty())
        throw JournalError(QStringLiteral("«%1» — не имя ученика: нужны фамилия и имя, не меньше "
                                          "двух букв каждое.")
                               .arg(typed.simplified()));
    return name;
}

} // namespace

// Each row gives the name, a hidden flag from column 1 and a number from column 2. The result is
// then sorted with namesInOrder, so the order does not depend on the database's collation.
std::vector<ClassInfo> SqlJournal::classes(bool withHidden)
{
    Rows q = run(withHidden ? QStringLiteral("classes.all") : QStringLiteral("classes.shown"));
    std::vector<ClassInfo> out;
    while (q.next())
        out.push_back({ q.value(0).toString(), q.value(1).toInt() != 0, q.value(2).toInt() });
    std::sort(out.begin(), out.end(),
        [](const ClassInfo &a, const ClassInfo &b) { return namesInOrder(a.name, b.name); });
    return out;
}

// Only the full list carries the hidden flag and the number; the shown list fills them with false
// and 0.
std::vector<PupilInfo> SqlJournal::pupils(const QString &cls, bool withHidden)
{
    std::vector<PupilInfo> out;
    if (withHidden) {
        Rows q = run(QStringLiteral("pupils.all"), { cls.simplified() });
        while (q.next())
            out.push_back({ q.value(0).toString(), q.value(1).toInt() != 0, q.value(2).toInt() });
    } else {
        Rows q = run(QStringLiteral("pupils.shown"), { cls.simplified() });
        while (q.next())
            out.push_back({ q.value(0).toString(), false, 0 });
    }
    // The database's order depends on its collation; the lists are read in the pupils' language.
    std::sort(out.begin(), out.end(),
        [](const PupilInfo &a, const PupilInfo &b) { return namesInOrder(a.name, b.name); });
    return out;
}

// Looks the class up by its exact name. With create set, an existing class is also run through
// class.show, so a hidden one comes back; a missing one is inserted and then looked up again for
// its id. Without create, a missing class is a JournalError.
qint64 SqlJournal::classId(const QString &name, bool create)
{
    Rows q = run(QStringLiteral("class.id"), { name });
    if (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        if (create)
            run(QStringLiteral("class.show"), { id });
        return id;
    }
    if (!create)
        throw JournalError(QStringLiteral("В журнале нет класса «%1».").arg(name));
    run(QStringLiteral("class.insert"), { name });
    Rows again = run(QStringLiteral("class.id"), { name });
    again.next();
    return again.value(0).toLongLong();
}

void SqlJournal::addClass(const QString &typed)
{
    const QString name = className(typed);
    inTransaction([&] {
        Rows q = run(QStringLiteral("class.hidden"), { name });
        // Only a class that exists and is not hidden is refused. A hidden one of the same name is
        // shown again by classId instead of being added twice.
        if (q.next() && q.value(0).toInt() == 0)
            throw JournalError(QStringLiteral("Класс «%1» уже есть.").arg(name));
        classId(name, true);
    });
}

void SqlJournal::renameClass(const QString &typedName, const QString &typedNew)
{
    const QString name = className(typedName);
    const QString newName = className(typedNew);
    // The same name after simplifying needs no change, and so no lookup that could throw.
    if (name == newName)
        return;
    inTransaction([&] {
        const qint64 id = classId(name, false);
        // This is the same lookup classId uses to find hidden classes, so a hidden class under the
        // new name blocks the rename too.
        Rows q = run(QStringLiteral("class.id"), { newName });
        if (q.next())
            throw JournalError(QStringLiteral("Класс «%1» уже есть.").arg(newName));
        run(QStringLiteral("class.rename"), { id, newName, name });
    });
}

void SqlJournal::deleteClass(const QString &typed)
{
    const QString name = className(typed);
    inTransaction([&] {
        const qint64 id = classId(name, false);
        // The class's pupils go first. The class itself is then only hidden when class.in_use
        // reports that something still refers to it, and deleted otherwise.
        run(QStringLiteral("class.remove_pupils"), { id, name });
        Rows used = run(QStringLiteral("class.in_use"), { id, name });
        if (used.next() && used.value(0).toBool())
            run(QStringLiteral("class.hide"), { id });
        else
            run(QStringLiteral("class.delete"), { id });
    });
}

// Without a report (a single add), a visible pupil of the same name is an error. With a report (a
// paste), the pupil is recorded under alreadyThere instead. Either way an existing row is shown
// again rather than a second one inserted.
void SqlJournal::addPupilIn(qint64 cid, const QString &name, PasteResult *report)
{
    Rows q = run(QStringLiteral("pupil.hidden"), { cid, name });
    if (q.next()) {
        if (!report && q.value(0).toInt() == 0)
            throw JournalError(QStringLiteral("Ученик «%1» уже есть в классе.").arg(name));
        run(QStringLiteral("pupil.show"), { cid, name });
        if (report)
            report->alreadyThere << name;
        return;
    }
    run(QStringLiteral("pupil.insert"), { cid, name });
    if (report)
        report->added << name;
}

void SqlJournal::addPupil(const QString &cls, const QString &typed)
{
    const QString name = pupilName(typed);
    const QString c = className(cls);
    // The class is created or shown again in the same transaction as the pupil, so a failed add
    // undoes both.
    inTransaction([&] { addPupilIn(classId(c, true), name, nullptr); });
}

void SqlJournal::renamePupil(const QString &cls, const QString &typedName, const QString &typedNew)
{
    const QString c = className(cls);
    // The old name is only simplified, not checked, so a pupil stored under a name the current
    // rules refuse can still be renamed.
    const QString name = typedName.simplified();
    const QString newName = pupilName(typedNew);
    if (name == newName)
        return;
    inTransaction([&] {
        const qint64 cid = classId(c, false);
        // Hidden pupils count as well, so a rename never makes two rows of one name in a class.
        Rows there = run(QStringLiteral("pupil.hidden"), { cid, newName });
        if (there.next())
            throw JournalError(QStringLiteral("Ученик «%1» уже есть в классе.").arg(newName));
        if (run(QStringLiteral("pupil.rename"), { cid, name, newName }).affected() == 0)
            throw JournalError(QStringLiteral("В классе «%1» нет ученика «%2».").arg(c, name));
        // The sittings are matched here by class name and pupil name, so they take the new name
        // along with the pupil.
        run(QStringLiteral("pupil.rename_sittings"), { c, name, newName });
    });
}

PupilRemoval SqlJournal::removePupil(const QString &cls, const QString &typed)
{
    const QString c = className(cls);
    const QString name = typed.simplified();
    return inTransaction([&] {
        const qint64 cid = classId(c, false);
        // A pupil with any sitting is only hidden, so the sittings keep their pupil; one with none
        // is deleted. Zero affected rows means there was no such pupil.
        Rows sat = run(QStringLiteral("pupil.has_sittings"), { c, name });
        const bool hasSittings = sat.next();
        const Rows done
            = run(hasSittings ? QStringLiteral("pupil.hide") : QStringLiteral("pupil.delete"),
                { cid, name });
        if (done.affected() == 0)
            throw JournalError(QStringLiteral("В классе «%1» нет ученика «%2».").arg(c, name));
        return hasSittings ? PupilRemoval::Hidden : PupilRemoval::Deleted;
    });
}

PasteResult SqlJournal::pasteNames(const QString &cls, const QString &text)
{
    const QString c = className(cls);
    PasteResult result;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList names;
    // Every line is checked before the transaction starts. Blank lines are skipped, lines that
    // give no name go to refused, and repeats within the paste go to alreadyThere.
    for (QString line : text.split(lineBreak)) {
        // Surname and name in two spreadsheet columns arrive with a tab between them.
        line.replace(QLatin1Char('\t'), QLatin1Char(' '));
        if (line.trimmed().isEmpty())
            continue;
        const QString name = normalizedPupilName(line);
        if (name.isEmpty())
            result.refused << line.simplified();
        else if (names.contains(name))
            result.alreadyThere << name;
        else
            names << name;
    }
    // Only the names that passed are written, all in one transaction; addPupilIn files each under
    // added or alreadyThere.
    inTransaction([&] {
        const qint64 cid = classId(c, true);
        for (const QString &name : names)
            addPupilIn(cid, name, &result);
    });
    return result;
}

} // namespace kv
