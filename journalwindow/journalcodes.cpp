/*
 * Builds the dialog for pupils' login codes: three choices of whose codes are made, and buttons
 * for where the cards go. Print and PDF end the dialog through done() with the Destination values
 * 2 and 3, which differ from Accepted and Rejected, so the caller can tell them apart by exec's
 * result; Cancel rejects. The caller reads the radio buttons after the dialog returns.
 */
#include "journalwindow/journalcodes.h"

#include "journalwindow/journalsitting.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace kv {

TPupilCodes::TPupilCodes(const QString &className, const QString &pupil, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PupilCodes"));
    setWindowTitle(QStringLiteral("Коды входа"));
    applyJournalColours(this);
    Prompt = new QLabel(
        QStringLiteral("Коды входа учеников класса %1.\nКод виден только на карточках: "
                       "напечатайте их или сохраните в PDF, разрежьте и раздайте ученикам.")
            .arg(className),
        this);
    ForMissing = new QRadioButton(QStringLiteral("ученикам, у которых ещё нет кода"), this);
    ForAll = new QRadioButton(
        QStringLiteral("новые коды всему классу (прежние перестанут действовать)"), this);
    ForPupil = new QRadioButton(
        QStringLiteral("новый код ученику: %1 (прежний перестанет действовать)").arg(pupil), this);
    // With no pupil selected, the per-pupil choice is hidden and the choice for pupils without a
    // code starts checked; when a pupil is selected, the per-pupil choice starts checked.
    ForPupil->setVisible(!pupil.isEmpty());
    (pupil.isEmpty() ? ForMissing : ForPupil)->setChecked(true);

    PrintButton = new QPushButton(QStringLiteral("Печать…"), this);
    PrintButton->setDefault(true);
    PdfButton = new QPushButton(QStringLiteral("Сохранить PDF…"), this);
    Cancel = new QPushButton(QStringLiteral("Отмена"), this);
    connect(PrintButton, &QPushButton::clicked, this, [this] { done(Print); });
    connect(PdfButton, &QPushButton::clicked, this, [this] { done(SavePdf); });
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(PrintButton);
    buttons->addWidget(PdfButton);
    buttons->addWidget(Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Prompt);
    layout->addWidget(ForMissing);
    layout->addWidget(ForAll);
    layout->addWidget(ForPupil);
    layout->addLayout(buttons);
}

} // namespace kv
