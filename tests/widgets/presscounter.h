#pragma once

#include <QWidget>

namespace kv::test {

// A parent that counts the presses that reach it: a control that lets a press through
// leaves it to the widget below.
class PressCounter : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace kv::test
