#pragma once

// The journal window's charts on the summary page, painted with QPainter.

#include "journal/journal.h"

#include <QWidget>

#include <array>
#include <vector>

namespace kv {

// How many 5, 4, 3 and 2 the filter holds, as four bars.
class MarksBarChart : public QWidget
{
    Q_OBJECT

public:
    explicit MarksBarChart(QWidget *parent = nullptr);
    // Counts of marks 2, 3, 4, 5 (index mark - 2), as the summary gives them.
    void setMarks(const std::array<int, 4> &marks);
    const std::array<int, 4> &marks() const { return m_marks; }
    QSize sizeHint() const override { return { 240, 150 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::array<int, 4> m_marks {};
};

// One pupil's percents over the dates, as a line.
class ProgressChart : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressChart(QWidget *parent = nullptr);
    void setProgress(const QString &title, std::vector<ProgressPoint> points);
    const std::vector<ProgressPoint> &points() const { return m_points; }
    QSize sizeHint() const override { return { 360, 150 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    std::vector<ProgressPoint> m_points;
};

// The colours the marks are drawn in, 2 to 5.
QColor markColour(int mark);

} // namespace kv
