#pragma once

// One sitting's own window, opened from the journal window's list, and the look the journal's
// windows share.

#include "journal/sitting.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTextBrowser;

namespace kv {

class ShadowButton;

// One sitting as the teacher reads it: every question in the order asked, the answer chosen
// and the right one (blue right, red wrong, as the review shows them), the seconds on each
// and the notes on lost control; above them where it was scored and from which address.
class TJournalSitting : public QWidget
{
    Q_OBJECT

public:
    using AskFileName = std::function<QString(
        const QString &caption, const QString &suggested, const QString &filter)>;

    // `suspicions`: why the sitting is suspect, shown on a line above it.
    explicit TJournalSitting(const SittingRecord &sitting, AskFileName askFileName,
        QWidget *parent = nullptr, const QStringList &suspicions = {});

    const SittingRecord &sitting() const { return m_sitting; }
    void PrintClick();
    void SavePdfClick();

    QLabel *Suspicion = nullptr;
    QLabel *Scoring = nullptr;
    QTextBrowser *Text = nullptr;
    ShadowButton *Print = nullptr;
    ShadowButton *SavePdf = nullptr;
    ShadowButton *CloseButton = nullptr;

private:
    SittingRecord m_sitting;
    AskFileName m_askFileName;
};

// The editor's look for the journal's windows: dark blue, light text.
void applyJournalColours(QWidget *window);
ShadowButton *journalButton(const QString &caption, QWidget *parent);

} // namespace kv
