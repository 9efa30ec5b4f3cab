// Each platform call a command makes, made to fail in turn: the command ends
// with the error shown, no document stays open, no job is left in the queue,
// nothing leaks (LeakSanitizer checks each case in the sanitizer build), and the
// next click works.
#include "FaultPoint.h"
#include "TPrinter.h"
#include "forms/Messages.h"
#include "forms/Unit2.h"
#include "support/ModalDriver.h"
#include "support/Pixels.h"
#include "support/PrintQueue.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

namespace {

struct Injection {
    const char* command;
    const char* point;
};
void PrintTo(const Injection& i, std::ostream* out) { *out << i.command << " at " << i.point; }

std::vector<Injection> injections()
{
    std::vector<Injection> all;
    for (const char* point : {"httpConnect2", "cupsGetNamedDest", "cupsCopyDestInfo", "QPainter::begin", "QWidget::render", "GetDIB",
                              "StretchDIBits", "QPainter::end", "cupsCreateDestJob", "cupsStartDestDocument",
                              "cupsWriteRequestData", "cupsGetResponse", "Release-Job", "QMessageBox::exec"})
        all.push_back({"Psinter", point});
    for (const char* point : {"QWidget::render", "QClipboard::setMimeData", "QClipboard::image"})
        all.push_back({"Button2", point});
    for (const char* point : {"cupsGetDests2", "QPrintDialog::exec", "cupsGetNamedDest", "cupsCopyDestInfo",
                              "QPainter::begin", "GetDIB", "StretchDIBits", "QPainter::end", "cupsCreateDestJob",
                              "cupsStartDestDocument", "cupsWriteRequestData", "cupsGetResponse", "Release-Job"})
        all.push_back({"Button3", point});
    return all;
}

TButton* buttonOf(const std::string& command)
{
    return command == "Psinter" ? Form2->Button1 : command == "Button2" ? Form2->Button2 : Form2->Button3;
}

// Accepts the print dialog as it is and closes message boxes.
void acceptEverything(QWidget* dialog) { ModalDriver::accept(dialog); }

} // namespace

class FaultInjection : public testing::TestWithParam<Injection> {
protected:
    void SetUp() override
    {
        queue::useHarness();
        Printer()->SetChoice({});
    }
    void TearDown() override { faults::failAt(nullptr); }
};

TEST_P(FaultInjection, CommandCleansUpAndTheProgramGoesOn)
{
    const std::string point = GetParam().point;
    const int before = queue::lastJobId("report-pdf");
    const TGraphic* preview = Form2->Image1->Picture().Graphic();

    faults::failAt(GetParam().point);
    {
        ModalDriver driver(acceptEverything);
        buttonOf(GetParam().command)->click();
        EXPECT_EQ(faults::failures(), 1) << "the command reached the point";
        const QString injected = QStringLiteral("injected failure at %1").arg(QString::fromStdString(point));
        EXPECT_TRUE(driver.messages().contains(injected)) << driver.messages().join(QStringLiteral(" | ")).toStdString();
        if (point != "QMessageBox::exec") {
            EXPECT_FALSE(driver.messages().contains(QString::fromUtf8(kPrintSucceeded)));
        }
    }
    faults::failAt(nullptr);
    EXPECT_FALSE(Printer()->Printing()) << "no document stays open";
    for (const queue::Job& job : queue::newJobs("report-pdf", before)) {
        if (point == "QMessageBox::exec")
            EXPECT_EQ(job.state, IPP_JSTATE_COMPLETED) << "the page printed before the message failed";
        else
            EXPECT_EQ(job.state, IPP_JSTATE_CANCELED) << "job " << job.id << " must not print";
    }
    if (GetParam().command == std::string("Button2")) {
        EXPECT_EQ(Form2->Image1->Picture().Graphic(), preview) << "the preview is left as it was";
    }

    ModalDriver driver;
    Form2->Button1->click();
    EXPECT_EQ(driver.messages(), QStringList{QString::fromUtf8(kPrintSucceeded)}) << "the next click works";
}

INSTANTIATE_TEST_SUITE_P(EveryPlatformCall, FaultInjection, testing::ValuesIn(injections()),
                         [](const testing::TestParamInfo<Injection>& info) {
                             std::string name = std::string(info.param.command) + "_" + info.param.point;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
