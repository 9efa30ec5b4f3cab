// Pages that fail after the service took them: each print command's job is
// followed to its end on the harness's scheduler. A printer whose device
// fails the job (the harness's "jam" backend), one that cancels it (as a
// driverless printer cancels a job it cannot print as asked), a printer
// stopped with a reason, a job cancelled by someone else are told after
// "인쇄성공", naming the printer and in its own words, once; a page that
// prints is not. Ending the following (as closing the program does) leaves no
// thread behind, even while the follower waits on a service that does not
// answer.
#include "CupsJobFollower.h"
#include "CupsPrinter.h"
#include "Messages.h"
#include "PrintServiceMessages.h"
#include "TPrinter.h"
#include "Unit2.h"
#include "support/ModalDriver.h"
#include "support/PrintFixture.h"
#include "support/PrintQueue.h"
#include "support/SocketProxy.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPrintDialog>

#include <cups/cups.h>
#include <gtest/gtest.h>

namespace {

const std::string kJam = "jam";
// Cancels every job as a driverless printer does one it cannot print as asked.
const std::string kRefuse = "refuse";
const std::string kStopped = "second-pdf";
const std::string kHealthy = "report-pdf";
const std::string kToner = "Out of toner (for the test)";
const QString kSucceeded = QString::fromUtf8(kPrintSucceeded);

QString jammed() { return QString::fromStdString(messages::jobAborted(kJam, "Paper jam")); }
QString refused()
{
    return QString::fromStdString(messages::jobCancelled(kRefuse, "Printer cannot print with supplied options."));
}
QString stopped() { return QString::fromStdString(messages::printerStopped(kStopped, kToner)); }

// Answers the print dialog with printer chosen, every message box with OK.
ModalDriver::Answer choosing(const std::string& printer)
{
    return [printer](QWidget* dialog) {
        if (auto* print = qobject_cast<QPrintDialog*>(dialog)) {
            auto* printers = print->findChild<QComboBox*>(QStringLiteral("printers"));
            const int index = printers ? printers->findText(QString::fromStdString(printer)) : -1;
            EXPECT_GE(index, 0) << printer;
            if (index >= 0)
                printers->setCurrentIndex(index);
        }
        ModalDriver::accept(dialog);
    };
}

// Threads of this process by the name the follower gives its own (the
// wires of its connections, which it starts, take it too).
int followerThreads()
{
    int found = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "job follower")
            ++found;
    }
    return found;
}

class JobFollowing : public PrintFixture {
protected:
    void SetUp() override
    {
        PrintFixture::SetUp();
        forgetFollowedJobs();
        // A raw queue: the document goes to the backend as it is.
        queue::admin("lpadmin -p " + kJam + " -E -v jam:/x -o printer-error-policy=abort-job");
        queue::admin("lpadmin -p " + kRefuse + " -E -v refuse:/x");
        queue::admin("cupsdisable -r '" + kToner + "' " + kStopped);
    }
    void TearDown() override
    {
        forgetFollowedJobs();
        queue::useHarness();
        queue::remove(kJam);
        queue::remove(kRefuse);
        queue::restoreHarness();
        PrintFixture::TearDown();
    }

    // Clicks the command with printer as the current one ("Psinter") or
    // chosen in the dialog ("Button3").
    void print(const std::string& command, const std::string& printer)
    {
        if (command == "Psinter") {
            CupsPrinter::Current().SetChoice({printer, "", {}});
            Form2->Button1->click();
        } else {
            Form2->Button3->click();
        }
    }
};

struct FollowCase {
    const char* command;
    std::string printer;
    // What is shown, in order, once the job has ended.
    std::function<QStringList()> shown;
};

void PrintTo(const FollowCase& c, std::ostream* out) { *out << c.command << " on " << c.printer; }

class EachCommand : public JobFollowing, public testing::WithParamInterface<FollowCase> {};

} // namespace

// The stopped printer is started again after its message: the job prints and
// nothing more is said.
TEST_P(EachCommand, ToldOnceAfterTheCommandsOwnMessages)
{
    const FollowCase& c = GetParam();
    const int before = queue::lastJobId(c.printer);
    ModalDriver driver(choosing(c.printer));
    print(c.command, c.printer);
    if (c.printer == kStopped) {
        ASSERT_TRUE(runUntil([&] { return driver.messages().contains(stopped()); })) << "told at once";
        queue::admin("cupsenable " + kStopped);
    }
    ASSERT_TRUE(followingEnds());
    EXPECT_EQ(driver.messages(), c.shown());

    const auto jobs = queue::newJobs(c.printer, before);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, c.printer == kJam       ? IPP_JSTATE_ABORTED
                             : c.printer == kRefuse ? IPP_JSTATE_CANCELED
                                                    : IPP_JSTATE_COMPLETED);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EachCommand,
    testing::Values(FollowCase{"Psinter", kJam, [] { return QStringList{kSucceeded, jammed()}; }},
                    FollowCase{"Button3", kJam, [] { return QStringList{jammed()}; }},
                    FollowCase{"Psinter", kRefuse, [] { return QStringList{kSucceeded, refused()}; }},
                    FollowCase{"Psinter", kStopped, [] { return QStringList{kSucceeded, stopped()}; }},
                    FollowCase{"Button3", kStopped, [] { return QStringList{stopped()}; }},
                    FollowCase{"Psinter", kHealthy, [] { return QStringList{kSucceeded}; }},
                    FollowCase{"Button3", kHealthy, [] { return QStringList(); }}),
    [](const testing::TestParamInfo<FollowCase>& info) {
        std::string name = std::string(info.param.command) + "_" + info.param.printer;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// A job waiting on the stopped printer, cancelled by someone else: told
// twice, first that it waits, then that it was cancelled.
TEST_F(JobFollowing, CancelledBySomeoneElseAfterItWaitedIsToldAgain)
{
    const int before = queue::lastJobId(kStopped);
    ModalDriver driver;
    print("Psinter", kStopped);
    ASSERT_TRUE(runUntil([&] { return driver.messages().size() == 2; }));
    const auto waiting = queue::newJobs(kStopped, before, false);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].state, IPP_JSTATE_PENDING);
    queue::admin("cancel " + std::to_string(waiting[0].id));
    ASSERT_TRUE(followingEnds());
    EXPECT_EQ(driver.messages(),
              (QStringList{kSucceeded, stopped(), QString::fromStdString(messages::jobCancelled(kStopped, ""))}));
}

// What the follower learns while "인쇄성공" is still open waits for the box to
// be closed: the user meets the command's own answer first, alone. The
// follower asks more than once meanwhile, and says it once.
TEST_F(JobFollowing, NothingComesOverTheSuccessBox)
{
    int shownOverIt = -1;
    ModalDriver* driverOf = nullptr;
    ModalDriver driver([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (box && box->text() == kSucceeded) {
            // Long enough for the follower to have asked twice: the printer
            // was stopped from its first question on.
            const int before = int(driverOf->messages().size());
            QElapsedTimer open;
            open.start();
            runUntil([&] { return open.elapsed() > 2 * CupsJobFollower::kInterval.count(); });
            shownOverIt = int(driverOf->messages().size()) - before;
        }
        ModalDriver::accept(dialog);
    });
    driverOf = &driver;
    print("Psinter", kStopped);
    EXPECT_EQ(shownOverIt, 0) << "no box over the success box";
    ASSERT_TRUE(runUntil([&] { return driver.messages().size() >= 2; }));
    EXPECT_EQ(driver.messages(), (QStringList{kSucceeded, stopped()}));
}

// Ending while a job waits, as closing the program does: between two
// questions, and inside a question the frozen service never answers.
class EndingWhileFollowed : public JobFollowing, public testing::WithParamInterface<bool> {};

TEST_P(EndingWhileFollowed, LeavesNoFollowerBehind)
{
    const bool frozen = GetParam();
    SocketProxy proxy(queue::socketDir() + "/follow-proxy.sock", queue::socketOf(queue::harnessDir()));
    queue::useServer(proxy.path());
    ModalDriver driver;
    print("Psinter", kStopped);
    ASSERT_TRUE(runUntil([&] { return driver.messages().size() == 2; }));
    ASSERT_TRUE(Printer()->Following());
    EXPECT_GT(followerThreads(), 0);
    if (frozen) {
        // The follower's next question is the first thing to go up.
        proxy.stallUploadAfter(1);
        ASSERT_TRUE(runUntil([&] { return proxy.stalled(); }));
    }
    Printer()->EndFollowing();
    EXPECT_FALSE(Printer()->Following());
    // A joined thread stays listed until the kernel has reaped it, a moment
    // after the join returns (later on a busy machine).
    EXPECT_TRUE(runUntil([] { return followerThreads() == 0; })) << "the follower's thread is gone";
    EXPECT_EQ(driver.messages(), (QStringList{kSucceeded, stopped()})) << "nothing told of the ending";
    proxy.release();
}

INSTANTIATE_TEST_SUITE_P(Cases, EndingWhileFollowed, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ServiceFrozen" : "BetweenQuestions");
                         });

// A state reason reaches the user in words, whatever its ending says of how
// grave it is; one the program has no words for, not at all.
TEST(StateReasons, AreWordsOrNothing)
{
    const std::pair<const char*, const char*> cases[] = {
        {"media-jam", "용지 걸림"},
        {"media-jam-error", "용지 걸림"},
        {"media-empty-warning", "용지 없음"},
        {"door-open-report", "프린터 문 열림"},
        {"offline-report", "프린터가 꺼져 있거나 연결되어 있지 않음"},
        {"job-canceled-at-device", "프린터에서 취소됨"},
        {"document-format-error", "인쇄할 수 없는 문서"},
        {"aborted-by-system", ""},
        {"processing-to-stop-point", ""},
        {"media-jammed", ""},
        {"-error", ""},
        {"", ""},
    };
    for (const auto& [reason, words] : cases)
        EXPECT_EQ(messages::reasonWords(reason), words) << reason;
}
