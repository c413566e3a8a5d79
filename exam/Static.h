#pragma once

#include "exam/worklogic.h"

#include <QWidget>

#include <vector>

class QTextEdit;

namespace kv {

// The per-question review, opened below the result window.
class TStaticForm : public QWidget
{
    Q_OBJECT

public:
    explicit TStaticForm(QWidget *parent = nullptr);

    // Replaces the text of Redit by these lines and shows its first line.
    void fill(const std::vector<StatisticsLine> &lines);

    QTextEdit *Redit;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace kv
