#include "editor/printdialog.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace kv {

TPrintDialog::TPrintDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Печать"));
    setFixedSize(320, 150);
    auto *label = new QLabel(QStringLiteral("Число вариантов:"), this);
    label->setGeometry(12, 14, 140, 22);
    Variants = new QSpinBox(this);
    Variants->setGeometry(160, 12, 60, 24);
    Variants->setRange(1, 30);
    Variants->setValue(1);
    KeysAfterEach = new QRadioButton(QStringLiteral("Ключ после каждого варианта"), this);
    KeysAfterEach->setGeometry(12, 46, 296, 22);
    KeysAtEnd = new QRadioButton(QStringLiteral("Все ключи в конце"), this);
    KeysAtEnd->setGeometry(12, 72, 296, 22);
    KeysAfterEach->setChecked(true);

    auto *print = new QPushButton(QStringLiteral("Печать…"), this);
    print->setGeometry(12, 110, 90, 28);
    auto *pdf = new QPushButton(QStringLiteral("Сохранить PDF"), this);
    pdf->setGeometry(108, 110, 116, 28);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setGeometry(230, 110, 78, 28);
    print->setDefault(true);
    connect(print, &QPushButton::clicked, this, [this] { done(PrintResult); });
    connect(pdf, &QPushButton::clicked, this, [this] { done(PdfResult); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace kv
