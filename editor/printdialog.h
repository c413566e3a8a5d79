#pragma once

#include <QDialog>
#include <QString>

class QRadioButton;
class QSpinBox;

namespace kv {

// The printed paper's options: how many papers (each its own shuffle), how many questions each
// draws from the section and where their keys go; it ends with the system's print dialog or a
// PDF file.
class TPrintDialog : public QDialog
{
    Q_OBJECT

public:
    // The dialog's results beside Rejected.
    enum Result { PrintResult = 2, PdfResult = 3 };

    explicit TPrintDialog(QWidget *parent = nullptr);

    // The section holds `available` questions; a paper draws `preferred` of them unless the
    // teacher changes it (held within 1 .. available).
    void setQuestionRange(int available, int preferred);

    // The PDF's file as the teacher chooses it: named after the section, in the folder of the
    // last PDF saved (not the one questions were last imported from). Empty when called off.
    static QString choosePdfFile(QWidget *parent, const QString &section);
    // "<section> — варианты.pdf", with what a file name cannot hold replaced.
    static QString pdfFileName(const QString &section);

    QSpinBox *Variants;
    QSpinBox *PerVariant;
    QRadioButton *KeysAfterEach;
    QRadioButton *KeysAtEnd;

private:
    static QString s_pdfFolder;
};

} // namespace kv
