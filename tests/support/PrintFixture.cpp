#include "PrintFixture.h"

#include "forms/Unit2.h"
#include "support/ModalDriver.h"

#include <QDir>
#include <QFile>
#include <QPrintDialog>
#include <QPushButton>

QStringList printDirect()
{
    ModalDriver driver;
    Form2->Button1->click();
    return driver.messages();
}

void showDialogOptions(QPrintDialog* dialog)
{
    QPushButton* options = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text().contains(QLatin1String("Options")))
            options = button;
    ASSERT_NE(options, nullptr) << "no Options button";
    auto* tabs = dialog->findChild<QWidget*>(QStringLiteral("tabs"));
    ASSERT_NE(tabs, nullptr);
    if (!tabs->isVisible())
        options->click();
    ASSERT_TRUE(tabs->isVisible()) << "the options are shown";
}

QStringList reachablePageRangeControls(QPrintDialog* dialog)
{
    static const char* const names[] = {"gbPrintRange",     "printAll",      "printRange",       "from",
                                        "to",               "pagesRadioButton", "pagesLineEdit", "printCurrentPage",
                                        "printSelection",   "pageSetCombo"};
    EXPECT_NE(dialog->findChild<QWidget*>(QStringLiteral("gbPrintRange")), nullptr) << "Qt's range group";
    QStringList reachable;
    for (const char* name : names)
        for (QWidget* control : dialog->findChildren<QWidget*>(QLatin1String(name)))
            if (control->isVisible() && control->isEnabled())
                reachable << QLatin1String(name);
    return reachable;
}

PrivateHome::PrivateHome() : saved_(qgetenv("HOME"))
{
    qputenv("HOME", home_.path().toLocal8Bit());
    QDir(home_.path()).mkpath(QStringLiteral(".cups"));
}

PrivateHome::~PrivateHome() { qputenv("HOME", saved_); }

void PrivateHome::save(const std::string& lpoptions)
{
    QFile file(home_.filePath(QStringLiteral(".cups/lpoptions")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(lpoptions));
}
