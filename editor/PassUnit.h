#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class StarEchoStyle;

// The password dialog: asked for by the main window's F12 gate and by the editor's password
// change. Always run modally (through the platform); it ends with OK or Cancel.
class TPassword : public QDialog
{
    Q_OBJECT

public:
    explicit TPassword(QWidget *parent = nullptr);

    QLabel *PassLabel;
    QLineEdit *Pass;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;

protected:
    void showEvent(QShowEvent *event) override;

private:
    StarEchoStyle *m_starStyle = nullptr;
};

} // namespace kv
