/*
 * Builds the teacher's login dialog for the journal's server and keeps the role name between
 * openings in an INI file named teacher.conf in the application's writable configuration folder;
 * only the role is stored there.
 */
#include "journalwindow/journallogin.h"

#include "journalwindow/journalsitting.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

namespace kv {

namespace {
const QString kRoleKey = QStringLiteral("journal/teacherRole");

QString loginSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
        + QStringLiteral("/teacher.conf");
}
} // namespace

// Gives an empty string when no role has been stored yet.
QString TJournalLogin::rememberedRole()
{
    return QSettings(loginSettingsPath(), QSettings::IniFormat).value(kRoleKey).toString();
}

void TJournalLogin::rememberRole(const QString &role)
{
    QSettings settings(loginSettingsPath(), QSettings::IniFormat);
    settings.setValue(kRoleKey, role);
}

// The server only fills the prompt; the role field starts with the given user. Ok is the default
// button, so Enter accepts; the caller reads User and Pass after the dialog is accepted.
TJournalLogin::TJournalLogin(const QString &server, const QString &user, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("JournalLogin"));
    setWindowTitle(QStringLiteral("Журнал: вход учителя"));
    applyJournalColours(this);
    Prompt = new QLabel(
        QStringLiteral("Журнал на сервере %1.\nВведите роль и пароль учителя.").arg(server), this);
    User = new QLineEdit(user, this);
    User->setObjectName(QStringLiteral("User"));
    Pass = new QLineEdit(this);
    Pass->setObjectName(QStringLiteral("Pass"));
    Pass->setEchoMode(QLineEdit::Password);
    Ok = new QPushButton(QStringLiteral("OK"), this);
    Ok->setDefault(true);
    Cancel = new QPushButton(QStringLiteral("Отмена"), this);
    connect(Ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Роль учителя"), User);
    form->addRow(QStringLiteral("Пароль"), Pass);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Ok);
    buttons->addWidget(Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Prompt);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // With a role already filled in, the cursor starts in the password field.
    if (!user.isEmpty())
        Pass->setFocus();
}

} // namespace kv
