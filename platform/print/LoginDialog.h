#pragma once

#include "CupsLogin.h"

#include <QDialog>

class QLabel;
class QLineEdit;

// The window that asks the person for a print service's login: modal over the
// program's active window, the user name offered and editable, the password
// masked, and a notice when the service refused the login given last. The
// password is read once into the caller's buffer and cleared from the window.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    LoginDialog(QWidget* owner, const LoginQuestion& question);

    // The asker the printer installs (CupsLogin): asks on the UI thread while
    // the request waits; true when the person logged in.
    static bool Ask(const LoginQuestion& question, LoginAnswer& answer);

private:
    // Clears what was typed here, moving it into answer when keep says so;
    // true when it was moved.
    bool take(LoginAnswer& answer, bool keep);

    QLineEdit* user_;
    QLineEdit* password_;
};
