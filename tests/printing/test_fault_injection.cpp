// Each platform call a command makes, made to fail the way it really fails
// (platform/FaultPoint.h), and what the program then does: a drawing step that
// fails still ends the document, with its page empty, and only "Psinter" says
// so; any other failure is shown as an error and leaves no job in the queue.
// Afterwards no document stays open, nothing leaks (LeakSanitizer checks each
// case in the sanitizer build), and the next click works.
#include "CupsPrinter.h"
#include "FaultPoint.h"
#include "PrintServiceMessages.h"
#include "ResourceMessages.h"
#include "TPrinter.h"
#include "Messages.h"
#include "Unit2.h"
#include "support/ModalDriver.h"
#include "support/PrintFixture.h"
#include "support/PrintQueue.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using faults::Point;

const std::string kQueue = "report-pdf";

// What the scheduler answers a request in a protocol version it does not
// speak: the reason of every refusal the points inject.
const std::string kRefusal = "Bad request version number 9.9.";

enum class Outcome {
    EmptyPage, // the document is ended and prints one empty page
    Error,     // the error is shown and no job is left
    Nothing,   // no dialog, no message, no job
};

struct Case {
    const char* command;
    Point point;
    int nth; // the point fails the nth time the command reaches it
    Outcome outcome;
    std::string message; // what the command shows; empty: nothing
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.command << " at " << faults::info(c.point).name << " (" << c.nth << ")";
}

const std::string kCannotBegin = "인쇄 문서를 시작할 수 없습니다.";
const std::string kCannotEnd = "인쇄 문서를 마칠 수 없습니다.";
const std::string kRefused = messages::refused(kRefusal);
const std::string kJobRefused = messages::jobNotSent("") + messages::refused(kRefusal);
const std::string kJobCutOff = messages::jobNotSent("") + messages::kConnectionLost;

std::vector<Case> cases()
{
    return {
        {"Psinter", Point::HttpConnect2, 1, Outcome::Error, messages::kServiceNotRunning},
        {"Psinter", Point::CupsGetNamedDest, 1, Outcome::Error, kRefused},
        {"Psinter", Point::CupsCopyDestInfo, 1, Outcome::Error, kRefused},
        {"Psinter", Point::PainterBegin, 1, Outcome::Error, kCannotBegin},
        {"Psinter", Point::CaptureImage, 1, Outcome::EmptyPage, kPrintFailed},
        {"Psinter", Point::GetDIB, 1, Outcome::EmptyPage, kPrintFailed},
        {"Psinter", Point::StretchDIBits, 1, Outcome::EmptyPage, kPrintFailed},
        {"Psinter", Point::PainterEnd, 1, Outcome::Error, kCannotEnd},
        {"Psinter", Point::CupsCreateDestJob, 1, Outcome::Error, kJobRefused},
        {"Psinter", Point::CupsStartDestDocument, 1, Outcome::Error, kJobRefused},
        {"Psinter", Point::CupsWriteRequestData, 1, Outcome::Error, kJobCutOff},
        {"Psinter", Point::CupsGetResponse, 1, Outcome::Error, kJobCutOff},
        {"Psinter", Point::ReleaseJob, 1, Outcome::Error, kJobRefused},
        // No thread for the wait on the service: the look-up, then the job.
        {"Psinter", Point::StartThread, 1, Outcome::Error, messages::kNoThread},
        {"Psinter", Point::StartThread, 2, Outcome::Error, messages::kNoThread},

        {"Button2", Point::CaptureImage, 1, Outcome::Error, "클립보드에 그림이 없습니다."},
        {"Button2", Point::ClipboardSetMimeData, 1, Outcome::Error, "클립보드를 사용할 수 없습니다."},
        {"Button2", Point::ClipboardImage, 1, Outcome::Error, "클립보드에 그림이 없습니다."},

        // The list of printers: a service that cannot be reached or refuses it
        // is said as Psinter says it; only its answer means no printer.
        {"Button3", Point::HttpConnect2, 1, Outcome::Error, messages::kServiceNotRunning},
        {"Button3", Point::CupsGetDests2, 1, Outcome::Error, kRefused},
        {"Button3", Point::StartThread, 1, Outcome::Error, messages::kNoThread},
        // The dialog's look-up of the current printer, before it opens.
        {"Button3", Point::HttpConnect2, 2, Outcome::Error, messages::kServiceNotRunning},
        {"Button3", Point::CupsGetNamedDest, 1, Outcome::Error, kRefused},
        {"Button3", Point::CupsCopyDestInfo, 1, Outcome::Error, kRefused},
        // The document on the printer confirmed in the dialog.
        {"Button3", Point::CupsGetNamedDest, 2, Outcome::Error, kRefused},
        {"Button3", Point::CupsCopyDestInfo, 2, Outcome::Error, kRefused},
        {"Button3", Point::PainterBegin, 1, Outcome::Error, kCannotBegin},
        {"Button3", Point::GetDIB, 1, Outcome::EmptyPage, ""},
        {"Button3", Point::StretchDIBits, 1, Outcome::EmptyPage, ""},
        {"Button3", Point::PainterEnd, 1, Outcome::Error, kCannotEnd},
        {"Button3", Point::CupsCreateDestJob, 1, Outcome::Error, kJobRefused},
        {"Button3", Point::CupsStartDestDocument, 1, Outcome::Error, kJobRefused},
        {"Button3", Point::CupsWriteRequestData, 1, Outcome::Error, kJobCutOff},
        {"Button3", Point::CupsGetResponse, 1, Outcome::Error, kJobCutOff},
        {"Button3", Point::ReleaseJob, 1, Outcome::Error, kJobRefused},
    };
}

TButton* buttonOf(const std::string& command)
{
    return command == "Psinter" ? Form2->Button1 : command == "Button2" ? Form2->Button2 : Form2->Button3;
}

} // namespace

// A point added to the registry needs a case here.
TEST(FaultPoints, EveryPointHasACase)
{
    const std::vector<Case> all = cases();
    for (const faults::PointInfo& point : faults::kPoints)
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Case& c) { return c.point == point.point; }))
            << point.name << " (" << point.failure << ") is not made to fail by any case";
}

class FaultInjection : public testing::TestWithParam<Case> {
protected:
    // A job printed before is no longer followed: the follower's connection
    // would reach the points too.
    void SetUp() override
    {
        forgetFollowedJobs();
        queue::useHarness();
        CupsPrinter::Current().SetChoice({});
    }
    void TearDown() override
    {
        faults::failAt();
        forgetFollowedJobs();
    }
};

TEST_P(FaultInjection, TheCommandTakesTheRealFailurePath)
{
    const Case& c = GetParam();
    const int before = queue::lastJobId(kQueue);
    const TGraphic* preview = Form2->Image1->Picture().Graphic();

    QStringList shown;
    int dialogs = 0;
    faults::failAt(c.point, c.nth);
    {
        ModalDriver driver;
        buttonOf(c.command)->click();
        shown = driver.messages();
        dialogs = driver.dialogs();
    }
    ASSERT_EQ(faults::failures(), 1) << "the command reached the point and the call failed";
    faults::failAt();

    const QStringList expected = c.message.empty() ? QStringList() : QStringList{QString::fromStdString(c.message)};
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(Printer()->Printing()) << "no document stays open";
    if (c.outcome == Outcome::Nothing) {
        EXPECT_EQ(dialogs, 0) << "no dialog opened";
    }

    const std::vector<queue::Job> jobs = queue::newJobs(kQueue, before);
    if (c.outcome == Outcome::EmptyPage) {
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
        const std::string pdf = queue::output(kQueue);
        EXPECT_EQ(queue::pages(pdf), 1);
        EXPECT_TRUE(queue::images(pdf).empty()) << "nothing drawn on the page";
        EXPECT_TRUE(queue::inkBox(pdf).isEmpty()) << "the page is blank";
    } else {
        for (const queue::Job& job : jobs)
            EXPECT_TRUE(job.state == IPP_JSTATE_CANCELED || job.state == IPP_JSTATE_ABORTED)
                << "job " << job.id << " is left in state " << job.state;
    }
    if (c.command == std::string("Button2")) {
        EXPECT_EQ(Form2->Image1->Picture().Graphic(), preview) << "the preview is left as it was";
    }

    ModalDriver next;
    Form2->Button1->click();
    EXPECT_EQ(next.messages(), QStringList{QString::fromUtf8(kPrintSucceeded)}) << "the next click works";
}

INSTANTIATE_TEST_SUITE_P(EveryPoint, FaultInjection, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = std::string(info.param.command) + "_"
                                 + faults::info(info.param.point).name + "_" + std::to_string(info.param.nth);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
