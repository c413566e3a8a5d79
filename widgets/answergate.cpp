/*
 * Stamps every press or key press on watched controls with the clock and compares that stamp with
 * when the current question appeared. questionShown must run for each new question. accepts
 * consumes the stamp.
 */
#include "widgets/answergate.h"

#include "platform/monotonic.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QWidget>

namespace kv {

AnswerGate::AnswerGate(QObject *parent)
    : QObject(parent)
    , m_clock(&monotonicNow)
{
}

void AnswerGate::watch(QWidget *control)
{
    control->installEventFilter(this);
}

void AnswerGate::questionShown()
{
    m_shownAt = m_clock();
    m_pressAt = -1;
}

bool AnswerGate::accepts()
{
    const qint64 pressAt = m_pressAt;
    m_pressAt = -1;
    // A stamp of -1 means no press since the last check, as for a click the program sent itself,
    // and is accepted.
    return pressAt < 0 || settledPress(m_shownAt, pressAt, settleTime());
}

int AnswerGate::settleTime()
{
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

bool AnswerGate::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        m_pressAt = m_clock();
        break;
    default:
        break;
    }
    // The filter never consumes the event, so the control still gets it.
    return QObject::eventFilter(watched, event);
}

} // namespace kv
