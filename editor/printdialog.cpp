#include "editor/printdialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kv {

TPrintDialog::TPrintDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Печать"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    Variants = new QSpinBox(this);
    Variants->setRange(1, 30);
    Variants->setValue(1);
    form->addRow(QStringLiteral("Число вариантов:"), Variants);
    layout->addLayout(form);
    KeysAfterEach = new QRadioButton(QStringLiteral("Ключ после каждого варианта"), this);
    KeysAtEnd = new QRadioButton(QStringLiteral("Все ключи в конце"), this);
    KeysAfterEach->setChecked(true);
    layout->addWidget(KeysAfterEach);
    layout->addWidget(KeysAtEnd);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *print = buttons->addButton(QStringLiteral("Печать…"), QDialogButtonBox::ActionRole);
    QPushButton *pdf = buttons->addButton(QStringLiteral("Сохранить PDF"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    print->setDefault(true);
    layout->addWidget(buttons);
    connect(print, &QPushButton::clicked, this, [this] { done(PrintResult); });
    connect(pdf, &QPushButton::clicked, this, [this] { done(PdfResult); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

} // namespace kv
