#include "editor/PassUnit.h"

#include "widgets/fonts.h"
#include "widgets/windowplacement.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>

namespace kv {

class StarEchoStyle : public QProxyStyle
{
public:
    explicit StarEchoStyle(const QString &base)
        : QProxyStyle(base)
    {
    }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
        QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

TPassword::TPassword(QWidget *parent, Build build)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("Password"));
    setWindowTitle(QStringLiteral("Login"));
    setFixedSize(272, 128);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 128));
    setPalette(pal);
    if (build == Build::Now)
        ensureBuilt();
}

void TPassword::ensureBuilt()
{
    if (Pass)
        return;
    PassLabel = new QLabel(QStringLiteral("Пожалуйста, введите пароль"), this);
    // Sized to its text when the dialog shows: measuring text at start-up waits on the fonts.
    PassLabel->setGeometry(8, 16, 257, 24);
    PassLabel->setFont(uiFont(QStringLiteral("Arial"), 19));
    QPalette labelPal = PassLabel->palette();
    labelPal.setColor(QPalette::WindowText, QColor(0, 0, 255));
    PassLabel->setPalette(labelPal);

    Pass = new QLineEdit(this);
    Pass->setGeometry(8, 56, 257, 24);
    Pass->setEchoMode(QLineEdit::Password);
    Pass->setFont(uiFont(QStringLiteral("MS Sans Serif"), 13, true));
    QPalette passPal = Pass->palette();
    passPal.setColor(QPalette::Base, QColor(192, 192, 192));
    passPal.setColor(QPalette::Text, QColor(0, 0, 255));
    Pass->setPalette(passPal);

    // The standard buttons' captions, in the language of Qt's own dialogs.
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
        QCoreApplication::translate("QPlatformTheme", "OK"), this);
    BitBtn1->setGeometry(16, 96, 75, 25);
    BitBtn1->setDefault(true);
    BitBtn1->setFocusPolicy(Qt::ClickFocus);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
        QCoreApplication::translate("QPlatformTheme", "Cancel"), this);
    BitBtn2->setGeometry(184, 96, 75, 25);
    BitBtn2->setFocusPolicy(Qt::ClickFocus);
    // Esc is the dialog's own reject.
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TPassword::fitPrompt()
{
    ensureBuilt();
    // From the designed 19 pixels down, as far as it takes; the dialog keeps its size.
    const int room = width() - 2 * PassLabel->x();
    QFont font = PassLabel->font();
    for (int size = 19; size >= 9; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(PassLabel->text()) <= room)
            break;
    }
    PassLabel->setFont(font);
    PassLabel->adjustSize();
    if (PassLabel->width() > room)
        PassLabel->resize(room, PassLabel->height());
}

void TPassword::showEvent(QShowEvent *event)
{
    ensureBuilt();
    if (!m_starStyle) {
        // Every character shows as "*", whatever the style's own mask character is; made
        // when the dialog first shows, so the start-up does not pay for it.
        m_starStyle = new StarEchoStyle(style()->name());
        m_starStyle->setParent(this);
        Pass->setStyle(m_starStyle);
    }
    fitPrompt();
    centreOnDesktop(this);
    Pass->setFocus();
    QDialog::showEvent(event);
}

} // namespace kv
