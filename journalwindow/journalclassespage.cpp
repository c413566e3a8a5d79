// The journal window's "Классы и ученики" page: the class lists and pasting names in.

#include "journalwindow/journalwindow.h"

#include "journal/pupilcodes.h"
#include "journalwindow/journalcodes.h"
#include "journalwindow/journalcontrols.h"
#include "journalwindow/journallogin.h"
#include "journalwindow/journalsitting.h"
#include "platform/platform.h"
#include "widgets/shadowbutton.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>

namespace kv {

// Builds the page's widgets and wires each button to its slot; the lists are filled later by
// refreshClassesPage and ClassListChange. In the row, the class list has stretch 1, the pupil list
// and the paste box 2 each, and the button columns none.
QWidget *TJournalWindow::buildClassesPage()
{
    auto *page = new QWidget;
    ClassList = new QListWidget(page);
    ClassList->setObjectName(QStringLiteral("ClassList"));
    PupilList = new QListWidget(page);
    PupilList->setObjectName(QStringLiteral("PupilList"));
    ShowHidden = new QCheckBox(QStringLiteral("показать скрытых"), page);
    PasteText = new QPlainTextEdit(page);
    PasteText->setObjectName(QStringLiteral("PasteText"));
    PasteText->setPlaceholderText(QStringLiteral(
        "Вставьте сюда столбец фамилий и имён из таблицы, по одному ученику в строке"));
    connect(ClassList, &QListWidget::currentRowChanged, this, &TJournalWindow::ClassListChange);
    connect(ShowHidden, &QCheckBox::toggled, this, &TJournalWindow::ClassListChange);

    // Makes a journal-styled button on the page and connects its click to the given member slot,
    // so each line below pairs one caption with one handler.
    const auto button = [this, page](const QString &caption, void (TJournalWindow::*slot)()) {
        ShadowButton *b = journalButton(caption, page);
        connect(b, &ShadowButton::clicked, this, slot);
        return b;
    };
    auto *classButtons = new QVBoxLayout;
    classButtons->addWidget(button(QStringLiteral("Новый класс"), &TJournalWindow::AddClassClick));
    classButtons->addWidget(
        button(QStringLiteral("Переименовать"), &TJournalWindow::RenameClassClick));
    classButtons->addWidget(
        button(QStringLiteral("Удалить класс"), &TJournalWindow::DeleteClassClick));
    // The codes are made by the school's server: a SQLite journal has none.
    Codes = button(QStringLiteral("Коды входа…"), &TJournalWindow::PupilCodesClick);
    Codes->setObjectName(QStringLiteral("Codes"));
    // The button is built and kept in Codes whatever the backend; only its visibility depends on
    // it.
    Codes->setVisible(m_settings.backend == JournalBackend::PostgreSQL);
    classButtons->addWidget(Codes);
    classButtons->addStretch();
    auto *pupilButtons = new QVBoxLayout;
    pupilButtons->addWidget(button(QStringLiteral("Новый ученик"), &TJournalWindow::AddPupilClick));
    pupilButtons->addWidget(
        button(QStringLiteral("Переименовать"), &TJournalWindow::RenamePupilClick));
    pupilButtons->addWidget(
        button(QStringLiteral("Убрать ученика"), &TJournalWindow::DeletePupilClick));
    pupilButtons->addWidget(ShowHidden);
    pupilButtons->addStretch();
    auto *paste = new QVBoxLayout;
    paste->addWidget(fieldLabel(QStringLiteral("Список из таблицы"), page));
    paste->addWidget(PasteText, 1);
    paste->addWidget(button(QStringLiteral("Добавить в класс"), &TJournalWindow::PasteClick));

    auto *classes = new QVBoxLayout;
    classes->addWidget(fieldLabel(QStringLiteral("Классы"), page));
    classes->addWidget(ClassList, 1);
    auto *pupils = new QVBoxLayout;
    pupils->addWidget(fieldLabel(QStringLiteral("Ученики класса"), page));
    pupils->addWidget(PupilList, 1);
    auto *layout = new QHBoxLayout(page);
    layout->addLayout(classes, 1);
    layout->addLayout(classButtons);
    layout->addLayout(pupils, 2);
    layout->addLayout(pupilButtons);
    layout->addLayout(paste, 2);
    return page;
}

void TJournalWindow::refreshClassesPage(const QString &choose)
{
    if (!m_open)
        return;
    // Each call takes a new ticket. An answer that arrives after a later call finds the ticket
    // changed and is dropped, so a slow reply cannot overwrite a newer list.
    const quint64 ticket = ++m_classListTicket;
    run<std::vector<ClassInfo>>([](Journal &journal) { return journal.classes(); },
        [this, ticket, choose](const std::vector<ClassInfo> &classes) {
            if (ticket != m_classListTicket)
                return;
            // The class to select afterwards is the one asked for, else the row selected now, else
            // currentClass(). If it is not in the new list the first row is chosen, or none when
            // the list is empty.
            QString keep = choose;
            if (keep.isEmpty())
                keep = ClassList->currentItem() ? ClassList->currentItem()->text() : currentClass();
            {
                // Signals are blocked while the list is cleared and refilled, so currentRowChanged
                // does not call ClassListChange for every row; it is called once below for the
                // final selection.
                const QSignalBlocker quiet(ClassList);
                ClassList->clear();
                for (const ClassInfo &c : classes)
                    ClassList->addItem(c.name);
                const QList<QListWidgetItem *> found = ClassList->findItems(keep, Qt::MatchExactly);
                ClassList->setCurrentItem(found.isEmpty() ? ClassList->item(0) : found.front());
            }
            ClassListChange();
        });
}

void TJournalWindow::ClassListChange()
{
    // The list is emptied and the ticket advanced before the early return. So with no class
    // selected, an answer still on its way for the previous class is dropped rather than filling
    // the list.
    PupilList->clear();
    const quint64 ticket = ++m_pupilListTicket;
    if (!ClassList->currentItem() || !m_open)
        return;
    const QString cls = ClassList->currentItem()->text();
    const bool hidden = ShowHidden->isChecked();
    run<std::vector<PupilInfo>>(
        [cls, hidden](Journal &journal) { return journal.pupils(cls, hidden); },
        [this, ticket](const std::vector<PupilInfo> &pupils) {
            if (ticket != m_pupilListTicket)
                return;
            for (const PupilInfo &p : pupils) {
                auto *item = new QListWidgetItem(p.name, PupilList);
                // The bare name is kept in UserRole because the shown text may carry " (скрыт)";
                // the rename, remove and codes actions read the name from here.
                item->setData(Qt::UserRole, p.name);
                if (p.hidden) {
                    item->setText(p.name + QStringLiteral(" (скрыт)"));
                    item->setForeground(QColor(150, 160, 180));
                }
            }
        });
}

QString TJournalWindow::askText(const QString &caption, const QString &label, const QString &text)
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Отмена"));
    // Cancel gives an empty string, and so does a blank entry once simplified() trims it; every
    // caller treats empty as nothing to do. simplified() also collapses inner runs of whitespace
    // to single spaces.
    if (platform().execModal(dialog) != QDialog::Accepted)
        return {};
    return dialog.textValue().simplified();
}

void TJournalWindow::AddClassClick()
{
    const QString name = askText(
        QStringLiteral("Новый класс"), QStringLiteral("Название класса, например 7Б:"), {});
    if (name.isEmpty())
        return;
    // The bool carries nothing: the callback ignores it, refreshes the class sources and asks
    // refreshClassesPage to select the new name.
    run<bool>(
        [name](Journal &journal) {
            journal.addClass(name);
            return true;
        },
        [this, name](bool) {
            fillClasses();
            refreshClassesPage(name);
        });
}

void TJournalWindow::RenameClassClick()
{
    if (!ClassList->currentItem())
        return;
    const QString old = ClassList->currentItem()->text();
    const QString name = askText(QStringLiteral("Переименовать класс"),
        QStringLiteral("Новое название класса %1:").arg(old), old);
    // An unchanged name also stops here, so no rename runs for the same text.
    if (name.isEmpty() || name == old)
        return;
    run<bool>(
        [old, name](Journal &journal) {
            journal.renameClass(old, name);
            return true;
        },
        [this](bool) {
            fillClasses(true);
            refreshClassesPage();
        });
}

void TJournalWindow::DeleteClassClick()
{
    if (!ClassList->currentItem())
        return;
    const QString name = ClassList->currentItem()->text();
    // Only an explicit Yes deletes; any other answer returns without touching the journal.
    if (platform().ask(QStringLiteral("Удалить класс"),
            QStringLiteral("Удалить класс %1 и его список? Работы учеников останутся в журнале.")
                .arg(name))
        != Platform::Answer::Yes)
        return;
    run<bool>(
        [name](Journal &journal) {
            journal.deleteClass(name);
            return true;
        },
        [this](bool) {
            fillClasses(true);
            refreshClassesPage();
        });
}

void TJournalWindow::AddPupilClick()
{
    if (!ClassList->currentItem()) {
        say(QStringLiteral("Сначала выберите или создайте класс."));
        return;
    }
    const QString cls = ClassList->currentItem()->text();
    const QString name = askText(QStringLiteral("Новый ученик"),
        QStringLiteral("Фамилия и имя ученика (класс %1):").arg(cls), {});
    if (name.isEmpty())
        return;
    // After the add, the selected class's pupil list is reloaded through ClassListChange, then
    // fillPupils runs.
    run<bool>(
        [cls, name](Journal &journal) {
            journal.addPupil(cls, name);
            return true;
        },
        [this](bool) {
            ClassListChange();
            fillPupils();
        });
}

void TJournalWindow::RenamePupilClick()
{
    if (!ClassList->currentItem() || !PupilList->currentItem())
        return;
    const QString cls = ClassList->currentItem()->text();
    // Taken from UserRole rather than the text, so a hidden pupil's " (скрыт)" suffix is not read
    // as part of the name.
    const QString old = PupilList->currentItem()->data(Qt::UserRole).toString();
    const QString name
        = askText(QStringLiteral("Переименовать ученика"), QStringLiteral("Фамилия и имя:"), old);
    if (name.isEmpty() || name == old)
        return;
    run<bool>(
        [cls, old, name](Journal &journal) {
            journal.renamePupil(cls, old, name);
            return true;
        },
        [this](bool) {
            ClassListChange();
            fillPupils(true);
        });
}

void TJournalWindow::DeletePupilClick()
{
    if (!ClassList->currentItem() || !PupilList->currentItem())
        return;
    const QString cls = ClassList->currentItem()->text();
    const QString name = PupilList->currentItem()->data(Qt::UserRole).toString();
    if (platform().ask(QStringLiteral("Убрать ученика"),
            QStringLiteral("Убрать ученика %1 из списка класса %2? Если у него есть работы, он "
                           "будет скрыт, а работы останутся.")
                .arg(name, cls))
        != Platform::Answer::Yes)
        return;
    // removePupil decides the outcome. Hidden means the pupil is kept out of sight with their
    // works; any other value is reported as removed from the list.
    run<PupilRemoval>([cls, name](Journal &journal) { return journal.removePupil(cls, name); },
        [this, name](PupilRemoval removal) {
            say(removal == PupilRemoval::Hidden
                    ? QStringLiteral("%1 скрыт: его работы остаются в журнале.").arg(name)
                    : QStringLiteral("%1 удалён из списка.").arg(name));
            ClassListChange();
            fillPupils();
        });
}

void TJournalWindow::PasteClick()
{
    if (!ClassList->currentItem()) {
        say(QStringLiteral("Сначала выберите или создайте класс."));
        return;
    }
    QString text = PasteText->toPlainText();
    // With the box empty the clipboard's text is used, so a column copied from a table can be
    // added without pasting it into the box first.
    if (text.trimmed().isEmpty())
        text = QGuiApplication::clipboard()->text();
    if (text.trimmed().isEmpty()) {
        say(QStringLiteral("Вставьте список: по одному ученику в строке."));
        return;
    }
    const QString cls = ClassList->currentItem()->text();
    run<PasteResult>([cls, text](Journal &journal) { return journal.pasteNames(cls, text); },
        [this](const PasteResult &result) {
            // The added count is always reported. The already-present count and the refused lines
            // themselves are added only when there are some.
            QString report = QStringLiteral("Добавлено: %1.").arg(result.added.size());
            if (!result.alreadyThere.isEmpty())
                report += QStringLiteral(" Уже были в классе: %1.").arg(result.alreadyThere.size());
            if (!result.refused.isEmpty())
                report += QStringLiteral(" Не похожи на фамилию и имя: %1.")
                              .arg(result.refused.join(QStringLiteral(", ")));
            say(report);
            // What was refused stays in the box, to be corrected.
            PasteText->setPlainText(result.refused.join(QLatin1Char('\n')));
            ClassListChange();
            fillPupils();
        });
}

void TJournalWindow::PupilCodesClick()
{
    if (!m_open)
        return;
    if (!ClassList->currentItem()) {
        say(QStringLiteral("Сначала выберите класс."));
        return;
    }
    const QString cls = ClassList->currentItem()->text();
    const QString pupil = PupilList->currentItem()
        ? PupilList->currentItem()->data(Qt::UserRole).toString()
        : QString();
    TPupilCodes dialog(cls, pupil, this);
    const int chosen = platform().execModal(dialog);
    // The dialog ends with Print or SavePdf from its buttons. Cancel, closing it, or any other
    // result stops here, before a login is asked for or a code is made.
    if (chosen != TPupilCodes::Print && chosen != TPupilCodes::SavePdf)
        return;
    // ForAll renews every code, and ForPupil limits the request to the selected pupil. With
    // ForMissing checked both are off: renew is false and who is empty.
    const bool renew = dialog.ForAll->isChecked();
    const QString who = dialog.ForPupil->isChecked() ? pupil : QString();
    // The teacher's login is asked for once and kept in m_teacher for later calls; the password
    // field is cleared after being copied.
    if (!m_teacher) {
        TJournalLogin login(QStringLiteral("%1:%2/%3")
                                .arg(m_settings.host)
                                .arg(m_settings.port)
                                .arg(m_settings.database),
            TJournalLogin::rememberedRole(), this);
        if (platform().execModal(login) != QDialog::Accepted)
            return;
        m_teacher = JournalLogin { login.User->text().trimmed(), login.Pass->text() };
        login.Pass->clear();
    }
    // Where the cards go is chosen before the codes are made: a code made and never printed
    // would shut its pupil out.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    QString path;
    if (chosen == TPupilCodes::Print) {
        QPrintDialog print(printer.get(), this);
        if (platform().execModal(print) != QDialog::Accepted)
            return;
    } else {
        path = askFile(QStringLiteral("Сохранить PDF"),
            QStringLiteral("Коды входа %1.pdf").arg(cls), QStringLiteral("PDF (*.pdf)"));
        if (path.isEmpty())
            return;
        // Opening for writing creates or truncates the file, so a path that cannot be written
        // fails here, before any code is made.
        QFile probe(path);
        // The cards are the pupils' secrets: the file is the teacher's alone before a code is
        // in it (the printer then writes into it as it stands).
        if (!probe.open(QIODevice::WriteOnly)
            || !probe.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            platform().messageBox(QStringLiteral("Сохранить PDF"),
                QStringLiteral("Не удалось записать %1: %2").arg(path, probe.errorString()),
                Platform::Icon::Error);
            return;
        }
    }
    struct Made
    {
        std::vector<PupilCode> codes;
        QString error;
    };
    run<Made>(
        [settings = m_settings, login = *m_teacher, cls, renew, who](Journal &) {
            Made made;
            try {
                made.codes = makePupilCodes(settings, login, cls, renew, who);
            } catch (const JournalError &error) {
                made.error = error.message();
            }
            return made;
        },
        [this, cls, printer, path](Made made) {
            if (!made.error.isEmpty()) {
                m_teacher.reset(); // asked again next time: the role may be what was refused
                refused(made.error);
                return;
            }
            // Empty with no error means every pupil already had a code; as the message says,
            // issuing new codes is the way to get cards.
            if (made.codes.empty()) {
                say(QStringLiteral("У всех учеников класса %1 уже есть коды входа; чтобы "
                                   "напечатать карточки, выдайте новые коды.")
                        .arg(cls));
                return;
            }
            QString html = codeCardsHtml(cls, made.codes);
            // Once the html holds the codes, each code's characters in the records are overwritten
            // with zeros; the html itself is blanked the same way at the end.
            for (PupilCode &c : made.codes)
                c.code.fill(QLatin1Char('0'));
            const int count = int(made.codes.size());
            if (path.isEmpty()) {
                printHtml(html, *printer);
                say(QStringLiteral("Карточки с кодами входа отправлены на печать: %1.").arg(count));
            } else {
                QString error;
                // If saving fails the codes have already been made, so the message asks for them
                // to be issued again.
                if (!saveHtmlAsPdf(html, path, &error)) {
                    platform().messageBox(QStringLiteral("Сохранить PDF"),
                        QStringLiteral("Не удалось записать %1: %2. Коды уже выданы: выдайте их "
                                       "снова.")
                            .arg(path, error),
                        Platform::Icon::Error);
                } else {
                    say(QStringLiteral("Карточки с кодами входа (%1) записаны: %2")
                            .arg(count)
                            .arg(path));
                }
            }
            html.fill(QLatin1Char(' '));
        });
}

} // namespace kv
