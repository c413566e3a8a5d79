#pragma once

// The login the editor asks before it opens the journal window on the school's server.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

// The teacher's role on the school's server: asked at each opening of the journal; the
// password is kept only while the window is open.
class TJournalLogin : public QDialog
{
    Q_OBJECT

public:
    explicit TJournalLogin(const QString &server, const QString &user, QWidget *parent = nullptr);

    // The role name offered at the next opening, in this user's settings; never the password.
    static QString rememberedRole();
    static void rememberRole(const QString &role);

    QLabel *Prompt = nullptr;
    QLineEdit *User = nullptr;
    QLineEdit *Pass = nullptr;
    QPushButton *Ok = nullptr;
    QPushButton *Cancel = nullptr;
};

} // namespace kv
