#pragma once

#include <QDialog>

class QRadioButton;
class QSpinBox;

namespace kv {

// The printed paper's options: how many papers (each its own shuffle) and where their keys
// go; it ends with the system's print dialog or a PDF file.
class TPrintDialog : public QDialog
{
    Q_OBJECT

public:
    // The dialog's results beside Rejected.
    enum Result { PrintResult = 2, PdfResult = 3 };

    explicit TPrintDialog(QWidget *parent = nullptr);

    QSpinBox *Variants;
    QRadioButton *KeysAfterEach;
    QRadioButton *KeysAtEnd;
};

} // namespace kv
