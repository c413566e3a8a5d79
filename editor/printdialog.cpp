/*
 * Builds the print options dialog by hand at fixed geometry and ends it with one of two custom
 * result codes, for printing or for a PDF. Static helpers turn a section's name into a safe file
 * name and ask for the PDF's path, remembering its folder in a static shared by every dialog for
 * the rest of the run.
 */
#include "editor/printdialog.h"

#include "platform/platform.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace kv {

QString TPrintDialog::s_pdfFolder;

TPrintDialog::TPrintDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Печать"));
    setFixedSize(320, 180);
    auto *label = new QLabel(QStringLiteral("Число вариантов:"), this);
    label->setGeometry(12, 14, 140, 22);
    Variants = new QSpinBox(this);
    Variants->setGeometry(160, 12, 60, 24);
    Variants->setRange(1, 30);
    Variants->setValue(1);
    auto *perLabel = new QLabel(QStringLiteral("Вопросов в варианте:"), this);
    perLabel->setGeometry(12, 44, 146, 22);
    PerVariant = new QSpinBox(this);
    PerVariant->setGeometry(160, 42, 60, 24);
    // A placeholder range until setQuestionRange learns how many questions the section holds.
    PerVariant->setRange(1, 1);
    KeysAfterEach = new QRadioButton(QStringLiteral("Ключ после каждого варианта"), this);
    KeysAfterEach->setGeometry(12, 76, 296, 22);
    KeysAtEnd = new QRadioButton(QStringLiteral("Все ключи в конце"), this);
    KeysAtEnd->setGeometry(12, 102, 296, 22);
    KeysAfterEach->setChecked(true);

    auto *print = new QPushButton(QStringLiteral("Печать…"), this);
    print->setGeometry(12, 140, 90, 28);
    auto *pdf = new QPushButton(QStringLiteral("Сохранить PDF"), this);
    pdf->setGeometry(108, 140, 116, 28);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setGeometry(230, 140, 78, 28);
    print->setDefault(true);
    // done() with PrintResult or PdfResult makes exec() return a code the caller can tell apart
    // from Rejected, which Cancel gives.
    connect(print, &QPushButton::clicked, this, [this] { done(PrintResult); });
    connect(pdf, &QPushButton::clicked, this, [this] { done(PdfResult); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TPrintDialog::setQuestionRange(int available, int preferred)
{
    // qMax keeps the upper bound at least 1, so an empty section still gives a valid range:
    // available 0 and preferred 5 give range 1..1 and value 1; available 12 and preferred 20 give
    // value 12.
    PerVariant->setRange(1, qMax(1, available));
    PerVariant->setValue(qBound(1, preferred, qMax(1, available)));
}

QString TPrintDialog::pdfFileName(const QString &section)
{
    QString name = section.trimmed();
    // A section's name is the teacher's text: nothing in it may lead the file elsewhere.
    for (QChar &c : name) {
        // Slashes of either kind and control characters become underscores, so "a/b" gives "a_b —
        // варианты.pdf".
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'_';
    }
    // Leading dots go, so the name makes no hidden file, and ".." ends up empty and falls back to
    // "Раздел".
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("Раздел");
    return name + QStringLiteral(" — варианты.pdf");
}

QString TPrintDialog::choosePdfFile(QWidget *parent, const QString &section)
{
    QFileDialog dialog(parent, QStringLiteral("Сохранить PDF"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({ QStringLiteral("PDF (*.pdf)") });
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    const QString folder
        = s_pdfFolder.isEmpty() || !QFileInfo(s_pdfFolder).isDir() ? QDir::homePath() : s_pdfFolder;
    dialog.setDirectory(folder);
    dialog.selectFile(QDir(folder).filePath(pdfFileName(section)));
    if (platform().execModal(dialog) != QDialog::Accepted)
        return {};
    QString file = dialog.selectedFiles().value(0);
    if (file.isEmpty())
        return {};
    // A returned name with no suffix at all gets .pdf here.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".pdf");
    // Only a chosen file updates the remembered folder; cancelling leaves it as it was.
    s_pdfFolder = QFileInfo(file).absolutePath();
    return file;
}

} // namespace kv
