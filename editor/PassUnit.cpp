#include "editor/PassUnit.h"

#include "widgets/fonts.h"
#include "widgets/windowplacement.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace kv {

TPassword::TPassword(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("Password"));
    setWindowTitle(QStringLiteral("Login"));
    setFixedSize(272, 128);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 128));
    setPalette(pal);

    PassLabel = new QLabel(QStringLiteral("Пожалуйста, введите пароль"), this);
    PassLabel->move(8, 16);
    PassLabel->setFont(uiFont(QStringLiteral("Arial"), 19));
    QPalette labelPal = PassLabel->palette();
    labelPal.setColor(QPalette::WindowText, QColor(0, 0, 255));
    PassLabel->setPalette(labelPal);
    PassLabel->adjustSize();

    Pass = new QLineEdit(this);
    Pass->setGeometry(8, 56, 257, 24);
    Pass->setEchoMode(QLineEdit::Password);
    Pass->setFont(uiFont(QStringLiteral("MS Sans Serif"), 13, true));
    // Every character shows as "*", whatever the style's own mask character is.
    Pass->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(192,192,192); color: rgb(0,0,255);"
                                       " lineedit-password-character: 42; }"));

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    BitBtn1->setGeometry(16, 96, 75, 25);
    BitBtn1->setDefault(true);
    BitBtn1->setFocusPolicy(Qt::ClickFocus);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), this);
    BitBtn2->setGeometry(184, 96, 75, 25);
    BitBtn2->setFocusPolicy(Qt::ClickFocus);
    // Esc is the dialog's own reject.
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TPassword::showEvent(QShowEvent *event)
{
    PassLabel->adjustSize();
    centreOnDesktop(this);
    Pass->setFocus();
    QDialog::showEvent(event);
}

} // namespace kv
