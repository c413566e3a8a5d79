#pragma once

#include <QWidget>

#include <functional>

namespace kv {

class ShadowedLabel;
class ShapedWindow;

// The prompt shown when the bank is missing: create a new one, or quit.
class TQuestion : public QWidget
{
    Q_OBJECT

public:
    explicit TQuestion(QWidget *parent = nullptr);

    void YesClick();
    void NoClick();

    // Shows the editor; unset until the editor window exists.
    void setShowEditor(std::function<void()> showEditor) { m_showEditor = std::move(showEditor); }

    ShapedWindow *fcImageForm1;
    ShadowedLabel *Labell;
    ShadowedLabel *Yes;
    ShadowedLabel *No;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::function<void()> m_showEditor;
};

} // namespace kv
