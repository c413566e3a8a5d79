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
    // Deferred: the controls are made by ensureBuilt(), so that the program's start does not
    // wait on the fonts for a dialog it may never show.
    enum class Build { Now, Deferred };
    explicit TPassword(QWidget *parent = nullptr, Build build = Build::Now);

    // Makes the controls once; every user calls it before touching them.
    void ensureBuilt();
    // The prompt fits the dialog's width whole: its font is made smaller where the text
    // would be cut at the right edge. Runs at every show.
    void fitPrompt();

    QLabel *PassLabel = nullptr;
    QLineEdit *Pass = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    StarEchoStyle *m_starStyle = nullptr;
};

} // namespace kv
