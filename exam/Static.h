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
    // Deferred: Redit is made by ensureBuilt(), so that the program's start does not wait on
    // the fonts for a review it may never show.
    enum class Build { Now, Deferred };
    explicit TStaticForm(QWidget *parent = nullptr, Build build = Build::Now);

    void ensureBuilt();

    // Replaces the text of Redit by these lines and shows its first line.
    void fill(const std::vector<StatisticsLine> &lines);

    QTextEdit *Redit = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

} // namespace kv
