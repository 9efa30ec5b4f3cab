// The helper that answers dialogs for the other tests: dialogs opened from
// inside a dialog are answered, and one its answer leaves open fails the test
// instead of holding it for ever.
#include "support/ModalDriver.h"
#include "support/Pixels.h" // readable QStringList in messages

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>

namespace {

// A dialog whose "Done" button asks for confirmation in a message box of its
// own, as Qt's print dialog does before it overwrites a file.
class ConfirmingDialog : public QDialog {
public:
    ConfirmingDialog()
    {
        setWindowTitle(QStringLiteral("Confirming"));
        done_ = new QPushButton(QStringLiteral("Done"), this);
        (new QVBoxLayout(this))->addWidget(done_);
        connect(done_, &QPushButton::clicked, this, [this] {
            if (QMessageBox::question(this, QStringLiteral("Sure?"), QStringLiteral("Really done?"))
                == QMessageBox::Yes)
                accept();
        });
    }
    QPushButton* done_;
};

} // namespace

TEST(ModalDriver, AnswersADialogOpenedFromInsideADialog)
{
    ConfirmingDialog dialog;
    QStringList answered;
    ModalDriver driver([&](QWidget* widget) {
        answered << QString::fromLatin1(widget->metaObject()->className());
        if (auto* box = qobject_cast<QMessageBox*>(widget))
            box->button(QMessageBox::Yes)->click();
        else if (widget == &dialog)
            dialog.done_->click(); // returns once the message box inside it is answered
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(answered, (QStringList{QStringLiteral("QDialog"), QStringLiteral("QMessageBox")}));
    EXPECT_EQ(driver.messages(), QStringList{QStringLiteral("Really done?")});
    EXPECT_EQ(driver.dialogs(), 2);
}

TEST(ModalDriver, ADialogItsAnswerLeavesOpenFailsTheTestAndIsClosed)
{
    ConfirmingDialog dialog;
    int result = -1;
    EXPECT_NONFATAL_FAILURE(
        {
            ModalDriver driver([](QWidget*) {}, std::chrono::milliseconds(200));
            result = dialog.exec();
        },
        "QDialog \"Confirming\" still open");
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}
