/*
 * Gives the journal windows their shared look and shows one sitting in a window of its own.
 * applyJournalColours and journalButton set the dark palette, font and button colours used by the
 * journal window. TJournalSitting keeps its own copy of the sitting and shows any suspicions, a
 * scoring line and the rendered HTML review. It builds that HTML again from the copy when printing
 * or saving a PDF.
 */
#include "journalwindow/journalsitting.h"

#include "journalwindow/journalprint.h"
#include "journalwindow/journalwords.h"
#include "platform/platform.h"
#include "widgets/fonts.h"
#include "widgets/shadowbutton.h"
#include "widgets/windowplacement.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBrowser>

namespace kv {

void applyJournalColours(QWidget *window)
{
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, QColor(24, 36, 88));
    pal.setColor(QPalette::WindowText, QColor(192, 192, 192));
    pal.setColor(QPalette::Base, QColor(54, 72, 103));
    pal.setColor(QPalette::AlternateBase, QColor(44, 60, 95));
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::Button, QColor(54, 72, 103));
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::Highlight, QColor(0, 128, 128));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::ToolTipBase, QColor(54, 72, 103));
    pal.setColor(QPalette::ToolTipText, Qt::white);
    pal.setColor(QPalette::PlaceholderText, QColor(150, 160, 180));
    window->setPalette(pal);
    // Autofill makes the widget paint its dark Window colour itself, even when it sits inside
    // another widget.
    window->setAutoFillBackground(true);
    window->setFont(uiFont(QStringLiteral("Arial"), 13));
}

ShadowButton *journalButton(const QString &caption, QWidget *parent)
{
    auto *button = new ShadowButton(caption, parent);
    button->setFaceColor(QColor(54, 72, 103));
    button->setShadowColor(QColor(16, 24, 64));
    button->setOutlineColor(QColor(0, 255, 255));
    button->setTextColor(QColor(0, 255, 0));
    button->setFont(uiFont(QStringLiteral("Arial"), 13, true));
    button->setMinimumSize(130, 28);
    button->setHandCursor(true);
    return button;
}

TJournalSitting::TJournalSitting(const SittingRecord &sitting, AskFileName askFileName,
    QWidget *parent, const QStringList &suspicions)
    : QWidget(parent, Qt::Window)
    , m_sitting(sitting)
    , m_askFileName(std::move(askFileName))
{
    setObjectName(QStringLiteral("JournalSitting"));
    setWindowTitle(QStringLiteral("Работа: %1, %2").arg(sitting.pupil, sitting.className));
    // Qt::Window, given to QWidget, makes this a window of its own despite the parent.
    // WA_DeleteOnClose frees it on close, whether from the button or the title bar.
    setAttribute(Qt::WA_DeleteOnClose);
    applyJournalColours(this);
    resize(820, 600);
    centreOnDesktop(this);

    Suspicion = new QLabel(suspicionLine(suspicions), this);
    Suspicion->setObjectName(QStringLiteral("Suspicion"));
    Suspicion->setWordWrap(true);
    QPalette red = Suspicion->palette();
    red.setColor(QPalette::WindowText, QColor(255, 96, 96));
    Suspicion->setPalette(red);
    // The red line shows only when there are suspicions.
    Suspicion->setVisible(!suspicions.isEmpty());

    Scoring = new QLabel(scoringLine(sitting), this);
    Scoring->setObjectName(QStringLiteral("Scoring"));
    Scoring->setWordWrap(true);
    Scoring->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Text = new QTextBrowser(this);
    Text->setObjectName(QStringLiteral("SittingText"));
    // The review's colours read on white, as on paper.
    QPalette paper = Text->palette();
    paper.setColor(QPalette::Base, Qt::white);
    paper.setColor(QPalette::Text, Qt::black);
    Text->setPalette(paper);
    // The same HTML that is printed, so the screen matches the paper.
    Text->setHtml(sittingHtml(sitting));

    Print = journalButton(QStringLiteral("Печать"), this);
    SavePdf = journalButton(QStringLiteral("Сохранить PDF"), this);
    CloseButton = journalButton(QStringLiteral("Закрыть"), this);
    connect(Print, &ShadowButton::clicked, this, &TJournalSitting::PrintClick);
    connect(SavePdf, &ShadowButton::clicked, this, &TJournalSitting::SavePdfClick);
    connect(CloseButton, &ShadowButton::clicked, this, &QWidget::close);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Print);
    buttons->addWidget(SavePdf);
    buttons->addStretch();
    buttons->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Suspicion);
    layout->addWidget(Scoring);
    layout->addWidget(Text);
    layout->addLayout(buttons);
}

void TJournalSitting::PrintClick()
{
    QPrinter printer(QPrinter::HighResolution);
    // Printing runs only when the dialog is accepted, portrait on A4 through printHtml.
    QPrintDialog dialog(&printer, this);
    if (platform().execModal(dialog) == QDialog::Accepted)
        printHtml(sittingHtml(m_sitting), printer);
}

void TJournalSitting::SavePdfClick()
{
    // The suggested name is the class, the pupil and the local start date as yyyy-MM-dd.
    const QString suggested
        = QStringLiteral("%1 %2 %3.pdf")
              .arg(m_sitting.className, m_sitting.pupil,
                  m_sitting.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")));
    const QString path = m_askFileName
        ? m_askFileName(QStringLiteral("Сохранить PDF"), suggested, QStringLiteral("PDF (*.pdf)"))
        : QString();
    // With no file chooser set, or when the chooser is cancelled, the path is empty and nothing is
    // saved.
    if (path.isEmpty())
        return;
    QString error;
    if (!saveHtmlAsPdf(sittingHtml(m_sitting), path, &error))
        platform().messageBox(QStringLiteral("Сохранить PDF"),
            QStringLiteral("Не удалось записать %1: %2").arg(path, error), Platform::Icon::Error);
}

} // namespace kv
