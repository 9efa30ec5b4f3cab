#include "LoginDialog.h"

#include "BusyWait.h"
#include "PrintServiceMessages.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string.h>

#include <cstring>

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The window a command runs from: the active one, else the main window
// shown. A program driven through the accessibility bus on Wayland has no
// active window; a box or a tooltip shown then is no owner.
QWidget* ownerWindow()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowType() == Qt::Window)
            return window;
    return nullptr;
}

// Fits libcups' login, user and password together.
constexpr int kLongestPassword = 80;

} // namespace

LoginDialog::LoginDialog(QWidget* owner, const LoginQuestion& question)
    : QDialog(owner), user_(new QLineEdit(this)), password_(new QLineEdit(this))
{
    setWindowTitle(text(messages::kLoginTitle));
    setWindowModality(Qt::ApplicationModal);
    // The prompt cuts the service's name, so that no window grows past the screen.
    auto* prompt = new QLabel(text(messages::loginPrompt(question.server)), this);
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);

    user_->setText(text(question.user));
    user_->setAccessibleName(text(messages::kLoginUser));
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(kLongestPassword);
    password_->setAccessibleName(text(messages::kLoginPassword));
    auto* fields = new QFormLayout;
    fields->addRow(text(messages::kLoginUser), user_);
    fields->addRow(text(messages::kLoginPassword), password_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(text(messages::kLoginOk), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    // No login without a name.
    ok->setEnabled(!question.user.empty());
    connect(user_, &QLineEdit::textChanged, ok, [ok](const QString& name) { ok->setEnabled(!name.trimmed().isEmpty()); });
    buttons->addButton(text(messages::kLoginCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    if (question.previousRefused) {
        auto* refused = new QLabel(text(messages::kLoginRefused), this);
        refused->setTextFormat(Qt::PlainText);
        refused->setWordWrap(true);
        layout->addWidget(refused);
    }
    layout->addLayout(fields);
    layout->addWidget(buttons);
    // Room for the prompt on two lines at most, whatever the font.
    setMinimumWidth(fontMetrics().averageCharWidth() * 50);
    (question.user.empty() ? user_ : password_)->setFocus();
}

bool LoginDialog::take(LoginAnswer& answer, bool keep)
{
    answer.user = user_->text().trimmed().toStdString();
    QString typed = password_->text();
    // The edit's text goes, so typed holds the only copy, overwritten below.
    password_->clear();
    QByteArray utf8 = keep ? typed.toUtf8() : QByteArray();
    explicit_bzero(typed.data(), std::size_t(typed.size()) * sizeof(QChar));
    const bool fits = keep && std::size_t(utf8.size()) < answer.capacity;
    if (fits) {
        std::memcpy(answer.password, utf8.constData(), std::size_t(utf8.size()));
        answer.password[utf8.size()] = '\0';
    }
    explicit_bzero(utf8.data(), std::size_t(utf8.size()));
    return fits;
}

bool LoginDialog::Ask(const LoginQuestion& question, LoginAnswer& answer)
{
    bool given = false;
    BusyWait::Ask([&] {
        LoginDialog dialog(ownerWindow(), question);
        const bool accepted = dialog.exec() == QDialog::Accepted;
        // Whatever was typed is cleared before the window goes.
        given = dialog.take(answer, accepted);
    });
    return given;
}
