#pragma once

// "Коды входа…" on the journal window's classes page: whose codes are made, and where the cards
// go. The codes themselves appear only on the cards.

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;

namespace kv {

class TPupilCodes : public QDialog
{
    Q_OBJECT

public:
    // What exec() returns besides Rejected.
    enum Destination { Print = 2, SavePdf = 3 };

    // `pupil`: the pupil selected in the class's list, or empty.
    TPupilCodes(const QString &className, const QString &pupil, QWidget *parent = nullptr);

    QLabel *Prompt = nullptr;
    QRadioButton *ForMissing = nullptr;
    QRadioButton *ForAll = nullptr;
    QRadioButton *ForPupil = nullptr;
    QPushButton *PrintButton = nullptr;
    QPushButton *PdfButton = nullptr;
    QPushButton *Cancel = nullptr;
};

} // namespace kv
