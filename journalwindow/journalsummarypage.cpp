// The journal window's "Сводка" page: the filter's figures, marks, a pupil's progress, the
// questions most often answered wrong.

#include "journalwindow/journalwindow.h"

#include "journalwindow/journalcharts.h"
#include "journalwindow/journalcontrols.h"
#include "journalwindow/journalreader.h"
#include "journalwindow/journalwords.h"
#include "platform/platform.h"
#include "widgets/fonts.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>

namespace kv {

// Builds the "Сводка" tab. Its two table models are parented to the window. No query runs here:
// refreshSummary fills the page when it is first shown.
QWidget *TJournalWindow::buildSummaryPage()
{
    auto *page = new QWidget;
    SummaryText = new QLabel(page);
    SummaryText->setObjectName(QStringLiteral("SummaryText"));
    SummaryText->setWordWrap(true);
    SummaryText->setFont(uiFont(QStringLiteral("Arial"), 14, true));
    // Bright green text over the dark journal colours.
    QPalette lime = SummaryText->palette();
    lime.setColor(QPalette::WindowText, QColor(0, 255, 0));
    SummaryText->setPalette(lime);
    MarksChart = new MarksBarChart(page);
    Progress = new ProgressChart(page);

    // The five columns must stay in this order: showSummary appends items in it, and selectedPupil
    // reads the pupil from column 0 and the class from column 1.
    m_pupilMarks = new QStandardItemModel(0, 5, this);
    m_pupilMarks->setHorizontalHeaderLabels({ QStringLiteral("Ученик"), QStringLiteral("Класс"),
        QStringLiteral("Работ"), QStringLiteral("Последняя"), QStringLiteral("Лучшая") });
    PupilMarksTable = journalTable(page);
    PupilMarksTable->setObjectName(QStringLiteral("PupilMarks"));
    PupilMarksTable->setModel(m_pupilMarks);
    PupilMarksTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    PupilMarksTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Moving to another row redraws the progress chart for that row's pupil.
    connect(PupilMarksTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &TJournalWindow::PupilMarksChange);

    m_missed = new QStandardItemModel(0, 3, this);
    m_missed->setHorizontalHeaderLabels({ QStringLiteral("Чаще всего отвечали неверно"),
        QStringLiteral("Неверно"), QStringLiteral("Доля") });
    MissedTable = journalTable(page);
    MissedTable->setObjectName(QStringLiteral("Missed"));
    MissedTable->setModel(m_missed);
    MissedTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    MissedTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);

    // The top row takes 2 parts of the height and the tables 3. Within the top row, the figures
    // and marks take 2 parts of the width and the progress chart 3.
    auto *top = new QHBoxLayout;
    auto *facts = new QVBoxLayout;
    facts->addWidget(SummaryText);
    facts->addWidget(MarksChart, 1);
    top->addLayout(facts, 2);
    top->addWidget(Progress, 3);
    auto *tables = new QHBoxLayout;
    tables->addWidget(PupilMarksTable, 1);
    tables->addWidget(MissedTable, 1);
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(top, 2);
    layout->addLayout(tables, 3);
    return page;
}

void TJournalWindow::refreshSummary()
{
    if (!m_open)
        return;
    // The stale flag is cleared before the answer arrives, so switching back to the tab while this
    // query runs does not start another.
    m_summaryStale = false;
    const quint64 ticket = ++m_summaryTicket;
    m_summaryLoading = true;
    updateBusy();
    m_reader->summary(filter(), [this, ticket](JournalReader::Summary answer) {
        // An older query's answer is dropped. m_summaryLoading stays true until the newest query
        // answers, which is what await waits for.
        if (ticket != m_summaryTicket)
            return;
        m_summaryLoading = false;
        updateBusy();
        // The error is shown, but the summary is still replaced with whatever came back, so the
        // page never keeps figures from an earlier filter.
        if (!answer.error.isEmpty())
            platform().messageBox(QStringLiteral("Журнал"), answer.error, Platform::Icon::Error);
        m_summary = std::move(answer.summary);
        showSummary();
    });
}

void TJournalWindow::showSummary()
{
    const JournalSummary &s = m_summary;
    SummaryText->setText(QStringLiteral("Работ: %1    Учеников: %2    Средний процент: %3")
                             .arg(QString::number(s.sittings), QString::number(s.pupils),
                                 percentText(s.averagePercent)));
    MarksChart->setMarks(s.marks);
    // Both tables are rebuilt from scratch on every answer.
    m_pupilMarks->setRowCount(0);
    for (const PupilMarks &p : s.perPupil) {
        QList<QStandardItem *> row { new QStandardItem(p.pupil), new QStandardItem(p.className),
            new QStandardItem(QString::number(p.sittings)),
            new QStandardItem(QString::number(p.lastMark)),
            new QStandardItem(QString::number(p.bestMark)) };
        row[3]->setForeground(markColour(p.lastMark));
        row[4]->setForeground(markColour(p.bestMark));
        m_pupilMarks->appendRow(row);
    }
    m_missed->setRowCount(0);
    for (const MissedQuestion &q : s.mostMissed)
        m_missed->appendRow({ new QStandardItem(q.question),
            new QStandardItem(QStringLiteral("%1 из %2").arg(q.wrong).arg(q.asked)),
            new QStandardItem(QStringLiteral("%1%").arg(qRound(q.share() * 100))) });
    // Called after the rebuild, so the chart follows whichever pupil is now selected, or none.
    PupilMarksChange();
}

// Takes the pupil from the filter boxes by default. A current row in the marks table overrides
// them. With no row and no pupil in the filter, a summary that covers exactly one pupil supplies
// that pupil.
void TJournalWindow::selectedPupil(QString *className, QString *pupil) const
{
    *className = currentClass();
    *pupil = currentPupil();
    const QModelIndex at = PupilMarksTable->currentIndex();
    if (at.isValid()) {
        *pupil = m_pupilMarks->item(at.row(), 0)->text();
        *className = m_pupilMarks->item(at.row(), 1)->text();
    } else if (pupil->isEmpty() && m_summary.perPupil.size() == 1) {
        *pupil = m_summary.perPupil.front().pupil;
        *className = m_summary.perPupil.front().className;
    }
}

void TJournalWindow::PupilMarksChange()
{
    QString cls, pupil;
    selectedPupil(&cls, &pupil);
    // The ticket is bumped even when the chart is cleared, so a query still running for an earlier
    // pupil cannot redraw the chart afterwards.
    const quint64 ticket = ++m_progressTicket;
    if (pupil.isEmpty()) {
        Progress->setProgress({}, {});
        return;
    }
    run<std::vector<ProgressPoint>>(
        [cls, pupil, f = filter()](Journal &journal) { return journal.progress(cls, pupil, f); },
        [this, ticket, cls, pupil](std::vector<ProgressPoint> points) {
            if (ticket != m_progressTicket)
                return;
            Progress->setProgress(
                QStringLiteral("Успехи: %1, %2").arg(pupil, cls), std::move(points));
        });
}

} // namespace kv
