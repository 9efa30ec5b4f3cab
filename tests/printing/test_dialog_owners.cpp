// Every box and dialog opens over the control window: its window's transient
// parent is the control window's (through the print dialog for Properties).
// On Wayland that is all a compositor has to place a window over its owner,
// and GNOME attaches modal dialogs to their parent by it.
#include "Dialogs.h"
#include "LoginDialog.h"
#include "TApplication.h"
#include "Unit2.h"
#include "support/ModalDriver.h"
#include "support/PrintFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPrintDialog>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The transient parent of the window dialog opens in, by class name, or why there is none.
std::string ownerOf(const QWidget* dialog)
{
    const QWindow* window = dialog->windowHandle();
    if (!window)
        return "no window";
    const QWindow* parent = window->transientParent();
    if (!parent)
        return "no transient parent";
    if (parent == Form2->windowHandle())
        return "control window";
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == parent)
            return widget->metaObject()->className();
    return "another window";
}

class DialogOwners : public PrintFixture {
protected:
    void SetUp() override
    {
        PrintFixture::SetUp();
        Form2->show();
        ASSERT_TRUE(runUntil([] { return Form2->windowHandle() && Form2->windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        Form2->hide();
        PrintFixture::TearDown();
    }

    // The owners of the dialogs command opens, in order, each answered with its default.
    static std::vector<std::string> ownersOfDialogs(const std::function<void()>& command)
    {
        std::vector<std::string> owners;
        const ModalDriver driver([&](QWidget* dialog) {
            owners.push_back(ownerOf(dialog));
            ModalDriver::accept(dialog);
        });
        command();
        return owners;
    }
};

TEST_F(DialogOwners, MessageBoxesOpenOverTheControlWindow)
{
    using Owners = std::vector<std::string>;
    EXPECT_EQ(ownersOfDialogs([] { ShowMessage("인쇄성공"); }), Owners{"control window"});
    EXPECT_EQ(ownersOfDialogs([] { Application->ShowException(std::runtime_error("x")); }), Owners{"control window"});
    // What a command raises, and what is told later.
    EXPECT_EQ(ownersOfDialogs([] { Application->HandleCommand([] { throw std::runtime_error("x"); }); }),
              Owners{"control window"});
    EXPECT_EQ(ownersOfDialogs([] {
                  ShowMessageLater("later");
                  runUntil([] { return QApplication::activeModalWidget() == nullptr; });
                  QCoreApplication::processEvents();
              }),
              Owners{"control window"});
}

TEST_F(DialogOwners, LoginWindowOpensOverTheControlWindowWhenTheProgramIsNotActive)
{
    // On Wayland a program driven through the accessibility bus is never
    // activated: no active window to go by.
    makeActiveWindow(nullptr);
    const LoginQuestion question{"printhost", "someone", false};
    std::string owner;
    const ModalDriver driver([&](QWidget* dialog) {
        owner = ownerOf(dialog);
        ModalDriver::reject(dialog);
    });
    LoginAnswer answer;
    char password[8] = "";
    answer.password = password;
    answer.capacity = sizeof password;
    EXPECT_FALSE(LoginDialog::Ask(question, answer));
    EXPECT_EQ(owner, "control window");
}

TEST_F(DialogOwners, PrintDialogAndItsPropertiesOpenOverTheControlWindow)
{
    std::string dialogOwner, propertiesOwner;
    const ModalDriver driver([&](QWidget* dialog) {
        if (qobject_cast<QPrintDialog*>(dialog)) {
            dialogOwner = ownerOf(dialog);
            auto* properties = dialog->findChild<QAbstractButton*>(QStringLiteral("properties"));
            ASSERT_NE(properties, nullptr);
            properties->click();
            ModalDriver::reject(dialog);
        } else {
            propertiesOwner = ownerOf(dialog);
            ModalDriver::reject(dialog);
        }
    });
    Form2->Button3->click();
    EXPECT_EQ(dialogOwner, "control window");
    // Modal over the print dialog, which is over the control window.
    EXPECT_EQ(propertiesOwner, "QPrintDialog");
}

} // namespace
