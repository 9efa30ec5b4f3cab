// A print service that stalls, is missing or says things of its own: every
// wait ends within the bound, the window keeps painting meanwhile, clicks
// during a print are not queued, and every message is plain text that says
// what happened.
#include "CupsConnection.h"
#include "CupsDestination.h"
#include "CupsLogin.h"
#include "CupsPrinter.h"
#include "CupsWire.h"
#include "DialogServiceCalls.h"
#include "PrintServiceMessages.h"
#include "TApplication.h"
#include "TPrinter.h"
#include "Messages.h"
#include "Unit2.h"
#include "support/IppStandIn.h"
#include "support/ModalDriver.h"
#include "support/Pixels.h"
#include "support/PrintFixture.h"
#include "support/PrintQueue.h"
#include "support/SocketProxy.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <iostream>
#include <set>
#include <fstream>
#include <memory>

namespace {

const std::string kDefault = "report-pdf";
const QString kSucceeded = QString::fromUtf8(kPrintSucceeded);
const QString kNotAnswering = QString::fromStdString(messages::kServiceNotAnswering);
const QString kNotRunning = QString::fromStdString(messages::kServiceNotRunning);

// What one command did while it ran through the real event loop.
struct CommandRun {
    QStringList messages;
    QList<Qt::TextFormat> formats;
    int dialogs = 0;
    qint64 milliseconds = 0;
    int timerTicks = 0;   // turns of the event loop a timer saw
    int paints = 0;       // paint events the control window got
    bool busyCursor = false;
    int extraClicksPosted = 0;
};

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && (watched == Form2 || Form2->isAncestorOf(static_cast<QWidget*>(watched))))
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Clicks the button as the window system would and runs the event loop until
// the command has ended; meanwhile asks the window to repaint, counts what the
// loop serves, and clicks "Psinter" again now and then, as an impatient user would.
// The print dialog goes to answerDialog when there is one; every dialog is
// accepted otherwise.
CommandRun runCommand(QPushButton* button, bool clickAgain = false, const ModalDriver::Answer& answerDialog = {})
{
    CommandRun run;
    Form2->show();
    PaintCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    ModalDriver driver([&](QWidget* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            run.formats << box->textFormat();
        if (answerDialog && dialog->inherits("QPrintDialog"))
            return answerDialog(dialog);
        ModalDriver::accept(dialog);
    });
    QEventLoop loop;
    QObject::connect(button, &QPushButton::clicked, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++run.timerTicks;
        Form2->Button2->update();
        if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor)
            run.busyCursor = true;
        // Delivered at once: a posted click could arrive only after the wait.
        if (clickAgain && run.timerTicks % 20 == 0 && Application->Busy()) {
            sendClick(Form2->Button1);
            ++run.extraClicksPosted;
        }
    });
    ticker.start(50);
    QElapsedTimer clock;
    clock.start();
    postClick(button);
    loop.exec();
    run.milliseconds = clock.elapsed();
    QCoreApplication::processEvents();
    run.messages = driver.messages();
    run.dialogs = driver.dialogs();
    run.paints = counter.paints;
    Form2->hide();
    // How long each command of a test took, for the record.
    static int commands = 0;
    testing::Test::RecordProperty("command_" + std::to_string(++commands) + "_ms", std::to_string(run.milliseconds));
    return run;
}

std::string joined(const QStringList& list) { return list.join(QStringLiteral(" | ")).toStdString(); }

pid_t schedulerPid()
{
    pid_t pid = 0;
    std::ifstream(queue::harnessDir() + "/cupsd.pid") >> pid;
    return pid;
}

// A test that rejects the queue has it accepting again after it, however it ended.
class ServiceWaits : public PrintFixture {
protected:
    void TearDown() override
    {
        forgetFollowedJobs();
        queue::restoreHarness();
        PrintFixture::TearDown();
    }
};

} // namespace

// A service that takes the connection and never answers: the private scheduler
// stopped with SIGSTOP, and a socket that nobody reads.
struct SilentCase {
    const char* name;
    bool stopScheduler;
};
void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.name; }

class SilentService : public ServiceWaits, public testing::WithParamInterface<SilentCase> {
protected:
    void SetUp() override
    {
        ServiceWaits::SetUp();
        if (GetParam().stopScheduler) {
            ASSERT_EQ(kill(schedulerPid(), SIGSTOP), 0);
        } else {
            proxy_ = std::make_unique<SocketProxy>(queue::socketDir() + "/silent.sock", queue::socketOf(queue::harnessDir()));
            proxy_->stallUploadAfter(0);
            queue::useServer(proxy_->path());
        }
    }
    void TearDown() override
    {
        resume();
        proxy_.reset();
        ServiceWaits::TearDown();
    }
    void resume()
    {
        if (GetParam().stopScheduler)
            kill(schedulerPid(), SIGCONT);
        else if (proxy_)
            proxy_->release();
    }

    std::unique_ptr<SocketProxy> proxy_;
};

TEST_P(SilentService, PrintEndsWithinTheBoundWhileTheWindowStaysAliveAndTheNextPrintWorks)
{
    const CommandRun run = runCommand(Form2->Button1, true);
    EXPECT_EQ(run.messages, QStringList{kNotAnswering}) << joined(run.messages);
    EXPECT_EQ(run.formats, QList<Qt::TextFormat>{Qt::PlainText});
    // Ends after the service was silent for the bound, and not much later.
    EXPECT_GE(run.milliseconds, (CupsConnection::kTimeoutSeconds - 1) * 1000);
    EXPECT_LT(run.milliseconds, (CupsConnection::kTimeoutSeconds + 10) * 1000);
    // The loop kept turning and painting, under a busy cursor.
    EXPECT_GT(run.timerTicks, int(run.milliseconds / 50 / 2)) << "timer ticks in " << run.milliseconds << " ms";
    EXPECT_GT(run.paints, 10);
    EXPECT_TRUE(run.busyCursor);
    EXPECT_GT(run.extraClicksPosted, 0);
    EXPECT_EQ(run.dialogs, 1) << "the clicks during the print started nothing: " << joined(run.messages);

    resume();
    queue::useHarness();
    const int jobsBefore = queue::lastJobId(kDefault);
    const CommandRun next = runCommand(Form2->Button1);
    EXPECT_EQ(next.messages, QStringList{kSucceeded});
    const auto jobs = queue::newJobs(kDefault, jobsBefore);
    ASSERT_EQ(jobs.size(), 1u) << "exactly one job";
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
}

TEST_P(SilentService, DialogPrintSaysTheServiceDoesNotAnswer)
{
    const CommandRun run = runCommand(Form2->Button3);
    EXPECT_EQ(run.messages, QStringList{kNotAnswering}) << joined(run.messages);
    EXPECT_EQ(run.dialogs, 1) << "no print dialog";
    EXPECT_LT(run.milliseconds, (CupsConnection::kTimeoutSeconds + 10) * 1000);
}

const auto kSilentCases = testing::Values(SilentCase{"SchedulerStopped", true}, SilentCase{"SocketNobodyReads", false});
std::string silentCaseName(const testing::TestParamInfo<SilentCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Services, SilentService, kSilentCases, silentCaseName);

TEST_F(ServiceWaits, StallDuringTheUploadLeavesNoJobOnceTheServiceAnswersAgain)
{
    SocketProxy proxy(queue::socketDir() + "/stall.sock", queue::socketOf(queue::harnessDir()));
    queue::useServer(proxy.path());
    const int before = queue::lastJobId(kDefault);
    // Past the small requests of the look-up and Create-Job, into the document.
    proxy.stallUploadAfter(6000);
    const CommandRun run = runCommand(Form2->Button1);
    EXPECT_TRUE(proxy.stalled());
    EXPECT_EQ(run.messages, QStringList{QString::fromStdString(messages::jobNotSent(messages::kServiceNotAnswering))})
        << joined(run.messages);
    proxy.release();
    const auto stalled = queue::newJobs(kDefault, before, false);
    ASSERT_EQ(stalled.size(), 1u) << "the job was created before the stall";

    const CommandRun next = runCommand(Form2->Button1);
    EXPECT_EQ(next.messages, QStringList{kSucceeded});
    int completed = 0;
    for (const queue::Job& job : queue::newJobs(kDefault, before)) {
        if (job.id == stalled[0].id)
            EXPECT_EQ(job.state, IPP_JSTATE_CANCELED) << "the stalled job is cancelled";
        else
            completed += job.state == IPP_JSTATE_COMPLETED;
    }
    EXPECT_EQ(completed, 1);
}

// The service's texts are shown as they are, never as markup.
TEST_F(ServiceWaits, ReasonWithMarkupIsShownLiterally)
{
    const std::string reason = "<h1>BIG</h1><a href=\"x\">click</a>";
    queue::admin("cupsreject -r '" + reason + "' " + kDefault);
    const CommandRun run = runCommand(Form2->Button1);
    EXPECT_EQ(run.messages,
              QStringList{QString::fromStdString(messages::printerNotAccepting(kDefault, reason))});
    EXPECT_EQ(run.formats, QList<Qt::TextFormat>{Qt::PlainText});
}

// No service at all: what to check, with nothing of the library's own words.
struct MissingCase {
    const char* name;
    const char* chosenPrinter; // chosen earlier in the dialog, or the default
};
void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

class MissingService : public ServiceWaits, public testing::WithParamInterface<MissingCase> {};

TEST_P(MissingService, SaysTheServiceIsNotRunning)
{
    queue::useServer(queue::socketDir() + "/no-such-service.sock");
    CupsPrinter::Current().SetChoice({GetParam().chosenPrinter, "", {}});
    const CommandRun run = runCommand(Form2->Button1);
    EXPECT_EQ(run.messages, QStringList{kNotRunning});
    for (const char* raw : {"Bad file descriptor", "Success", "No such file"})
        EXPECT_FALSE(joined(run.messages).find(raw) != std::string::npos) << raw;
    // "Button3" says the same, and opens no dialog.
    const CommandRun dialog = runCommand(Form2->Button3);
    EXPECT_EQ(dialog.messages, QStringList{kNotRunning});
    EXPECT_EQ(dialog.dialogs, 1) << "no print dialog";
}

INSTANTIATE_TEST_SUITE_P(Printers, MissingService,
                         testing::Values(MissingCase{"DefaultPrinter", ""},
                                         MissingCase{"PrinterChosenEarlier", "second-pdf"}),
                         [](const testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

// What the print dialog itself asks of the service (the printer list, a
// printer's description, its PPD) is bounded as the program's own requests are.
class DialogService : public SilentService {
protected:
    void SetUp() override
    {
        ServiceWaits::SetUp();
        // Relaying until the test freezes it, so that the dialog opens first.
        proxy_ = std::make_unique<SocketProxy>(queue::socketDir() + "/dialog.sock", queue::socketOf(queue::harnessDir()));
        if (!GetParam().stopScheduler)
            queue::useServer(proxy_->path());
    }
    void freeze()
    {
        if (GetParam().stopScheduler)
            ASSERT_EQ(kill(schedulerPid(), SIGSTOP), 0);
        else
            proxy_->stallUploadAfter(0);
    }
};

TEST_P(DialogService, FreezingWhileTheDialogIsOpenThenPrintSaysSoWithinTheBoundAndPrintsNothing)
{
    const int jobsBefore = queue::lastJobId(kDefault);
    const CommandRun run = runCommand(Form2->Button3, false, [this](QWidget* dialog) {
        freeze();
        ModalDriver::accept(dialog);
    });
    EXPECT_EQ(run.messages, QStringList{kNotAnswering}) << joined(run.messages);
    EXPECT_EQ(run.dialogs, 2) << "the print dialog, then the message";
    // Confirming makes Qt describe the printer again: that waited for the bound, and no longer.
    EXPECT_GE(run.milliseconds, (CupsConnection::kTimeoutSeconds - 1) * 1000);
    EXPECT_LT(run.milliseconds, (CupsConnection::kTimeoutSeconds + 10) * 1000);
    EXPECT_GT(run.timerTicks, int(run.milliseconds / 50 / 2)) << "timer ticks in " << run.milliseconds << " ms";
    EXPECT_GT(run.paints, 10);
    EXPECT_TRUE(run.busyCursor);

    resume();
    queue::useHarness();
    EXPECT_TRUE(queue::newJobs(kDefault, jobsBefore).empty()) << "nothing was printed";
    // Asked afresh, the dialog prints again (silently, as it does).
    const CommandRun next = runCommand(Form2->Button3);
    EXPECT_TRUE(next.messages.isEmpty()) << joined(next.messages);
    EXPECT_EQ(queue::newJobs(kDefault, jobsBefore).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Services, DialogService, kSilentCases, silentCaseName);

// The service answers the program's look-up of the current printer and then
// falls silent, as the dialog starts to ask it: no dialog, the message.
TEST_F(ServiceWaits, SilentWhenTheDialogOpensSaysSoWithoutTheDialog)
{
    SocketProxy proxy(queue::socketDir() + "/opening.sock", queue::socketOf(queue::harnessDir()));
    queue::useServer(proxy.path());
    // As many connections as the command's own look-ups take (the printer
    // list, the current printer) get through; the dialog's first request is the next.
    (void)Printer()->Printers();
    (void)CupsPrinter::Current().Describe({});
    const int lookUp = proxy.connections();
    ASSERT_GT(lookUp, 0);
    proxy.stallAfterConnections(lookUp);
    const CommandRun run = runCommand(Form2->Button3);
    EXPECT_TRUE(proxy.stalled());
    EXPECT_GT(proxy.connections(), lookUp) << "the dialog asked the service";
    EXPECT_EQ(run.messages, QStringList{kNotAnswering}) << joined(run.messages);
    EXPECT_EQ(run.dialogs, 1) << "no print dialog over a silent service";
    EXPECT_LT(run.milliseconds, (CupsConnection::kTimeoutSeconds + 10) * 1000);
    EXPECT_GT(run.paints, 10);
    proxy.release();
}

// A queue whose PPD is a real one padded with comments to about bytes; the
// PPD's path, to remove with the queue.
std::string addQueueWithPaddedPpd(const std::string& name, int bytes)
{
    const std::string path = queue::harnessDir() + "/etc/test-" + name + ".ppd";
    {
        std::ofstream ppd(path, std::ios::binary | std::ios::trunc);
        std::ifstream generic("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd", std::ios::binary);
        ppd << generic.rdbuf();
        const std::string comment = "*% " + std::string(76, 'x') + "\n";
        for (int i = 0; i < bytes / int(comment.size()); ++i)
            ppd << comment;
    }
    queue::addQueueFromPpd(name, path);
    return path;
}

void removeQueueWithPpd(const std::string& name, const std::string& path)
{
    queue::useHarness();
    CupsPrinter::Current().SetChoice({});
    queue::remove(name);
    std::remove(path.c_str());
}

// A PPD far larger than any printer's: an error, not a reason to wait.
TEST_F(ServiceWaits, OversizedPpdIsAnErrorAndPrintsNothing)
{
    const std::string name = "huge-ppd";
    const std::string path = addQueueWithPaddedPpd(name, 20 << 20);
    CupsPrinter::Current().SetChoice({name, "", {}});
    const int jobsBefore = queue::lastJobId(name);
    const CommandRun run = runCommand(Form2->Button3);
    const int jobsAfter = queue::lastJobId(name);
    removeQueueWithPpd(name, path);
    EXPECT_EQ(run.messages, QStringList{QString::fromStdString(messages::kAnswerTooLarge)}) << joined(run.messages);
    EXPECT_EQ(run.dialogs, 1) << "no print dialog on a description that cannot be real";
    EXPECT_EQ(jobsAfter, jobsBefore);
}

// A large but real PPD whose sending stalls half-way, while the service goes
// on answering everything else: no dialog on part of a PPD, the message after
// the bound.
TEST_F(ServiceWaits, PpdStallingHalfWaySaysSoWithoutTheDialog)
{
    const std::string name = "large-ppd";
    const std::string path = addQueueWithPaddedPpd(name, 5 << 20);
    SocketProxy proxy(queue::socketDir() + "/ppd.sock", queue::socketOf(queue::harnessDir()));
    queue::useServer(proxy.path());
    CupsPrinter::Current().SetChoice({name, "", {}});
    // Well past the look-ups' answers, well short of the PPD.
    const int jobsBefore = queue::lastJobId(name);
    proxy.freezeAnswerAfter(1 << 20);
    const CommandRun run = runCommand(Form2->Button3);
    const bool stalled = proxy.answerFrozen();
    const int jobsAfter = queue::lastJobId(name);
    removeQueueWithPpd(name, path);
    EXPECT_TRUE(stalled);
    EXPECT_EQ(run.messages, QStringList{kNotAnswering}) << joined(run.messages);
    EXPECT_EQ(run.dialogs, 1) << "no print dialog on part of a PPD";
    EXPECT_EQ(jobsAfter, jobsBefore);
}

// libcups reaches the service through a socket of the connection's own, in a
// folder only this user can enter: the user's runtime folder, else the
// temporary one when a socket's name would not fit there. It goes with the
// connection.
struct PrivateFolderCase {
    const char* name;
    bool runtimeFits;
};
void PrintTo(const PrivateFolderCase& c, std::ostream* out) { *out << c.name; }

class ConnectionSocket : public ServiceWaits, public testing::WithParamInterface<PrivateFolderCase> {};

std::vector<std::filesystem::path> entriesOf(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries.push_back(entry.path());
    return entries;
}

TEST_P(ConnectionSocket, IsInAPrivateFolderAndGoesWithTheConnection)
{
    namespace fs = std::filesystem;
    char made[] = "/tmp/reportprint-test-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const fs::path base = made;
    const fs::path runtime = GetParam().runtimeFits ? base / "runtime" : base / ("runtime-" + std::string(120, 'r'));
    const fs::path temporary = base / "tmp";
    fs::create_directories(runtime);
    fs::create_directories(temporary);
    const std::string runtimeBefore = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    const std::string tmpBefore = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TMPDIR", temporary.c_str(), 1);
    const fs::path expected = GetParam().runtimeFits ? runtime : temporary;
    std::vector<fs::path> whileOpen;
    std::vector<fs::path> inside;
    struct stat folder = {};
    int stated = -1;
    bool socketInside = false;
    std::vector<std::string> printers;
    {
        CupsConnection connection;
        connection.open();
        whileOpen = entriesOf(expected);
        if (whileOpen.size() == 1) {
            stated = ::stat(whileOpen[0].c_str(), &folder);
            inside = entriesOf(whileOpen[0]);
            socketInside = inside.size() == 1 && fs::is_socket(inside[0]);
        }
        printers = CupsDestination::names(connection);
    }
    const std::vector<fs::path> afterRuntime = entriesOf(runtime);
    const std::vector<fs::path> afterTemporary = entriesOf(temporary);
    runtimeBefore.empty() ? unsetenv("XDG_RUNTIME_DIR") : setenv("XDG_RUNTIME_DIR", runtimeBefore.c_str(), 1);
    tmpBefore.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", tmpBefore.c_str(), 1);
    fs::remove_all(base);

    EXPECT_FALSE(printers.empty()) << "the service answered through the socket";
    ASSERT_EQ(whileOpen.size(), 1u);
    ASSERT_EQ(stated, 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, ::getuid());
    EXPECT_EQ(inside.size(), 1u);
    EXPECT_TRUE(socketInside);
    EXPECT_TRUE(afterRuntime.empty()) << afterRuntime.size() << " left in the runtime folder";
    EXPECT_TRUE(afterTemporary.empty()) << afterTemporary.size() << " left in the temporary folder";
}

INSTANTIATE_TEST_SUITE_P(Folders, ConnectionSocket,
                         testing::Values(PrivateFolderCase{"RuntimeFolder", true},
                                         PrivateFolderCase{"RuntimeFolderTooDeepForASocket", false}),
                         [](const testing::TestParamInfo<PrivateFolderCase>& info) { return std::string(info.param.name); });

// A service of the tests' own (support/IppStandIn.h) sends what no scheduler
// can be made to: a printer list or description far larger than any real
// one, a printer without a name.
class StandInService : public PrintFixture {
protected:
    void start(IppStandIn::Printer printer)
    {
        standIn_ = std::make_unique<IppStandIn>(queue::socketDir() + "/stand-in.sock", std::move(printer));
        queue::useServer(standIn_->path());
    }
    void TearDown() override
    {
        PrintFixture::TearDown();
        standIn_.reset();
    }

    std::unique_ptr<IppStandIn> standIn_;
};

const std::string kGenericPpd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
constexpr std::size_t kOverTheCap = CupsWire::kMaxAnswerBytes + (1 << 20);
constexpr std::size_t kFarOverTheCap = 50 << 20;
constexpr std::size_t kUnderTheCap = 6 << 20;

IppStandIn::Printer standInPrinter(IppStandIn::Faults faults)
{
    IppStandIn::Printer printer;
    printer.ppdPath = kGenericPpd;
    printer.faults = std::move(faults);
    return printer;
}

bool printedAny(const IppStandIn& standIn)
{
    const std::vector<IppStandIn::Job> jobs = standIn.jobs();
    return std::any_of(jobs.begin(), jobs.end(), [](const IppStandIn::Job& job) {
        return job.state == IPP_JSTATE_COMPLETED || job.state == IPP_JSTATE_PENDING;
    });
}

// The print dialog is looked at and confirmed: what it asked for was answered.
const ModalDriver::Answer kConfirm = [](QWidget* dialog) { ModalDriver::accept(dialog); };

// Every request the program makes of the stand-in.
const std::set<int> kEveryRequest = {IPP_OP_CUPS_GET_DEFAULT,   IPP_OP_CUPS_GET_PRINTERS, IPP_OP_GET_PRINTER_ATTRIBUTES,
                                     IppStandIn::kPpdRequest,   IPP_OP_CREATE_JOB,        IPP_OP_SEND_DOCUMENT,
                                     IPP_OP_RELEASE_JOB,        IPP_OP_CANCEL_JOB,        IPP_OP_GET_JOB_ATTRIBUTES};

enum class Command { Psinter, Button3 };

QPushButton* buttonOf(Command command) { return command == Command::Psinter ? Form2->Button1 : Form2->Button3; }

struct HugeCase {
    std::string name;
    Command command;
    int request; // the one answer padded
    std::size_t bytes;
};
void PrintTo(const HugeCase& c, std::ostream* out) { *out << c.name; }

class HugeAnswer : public StandInService, public testing::WithParamInterface<HugeCase> {};

// An answer over the cap, to any request of a command, ends it with its
// message as soon as its length is seen: the stand-in finds the rest of its
// answer unread, and nothing is printed.
TEST_P(HugeAnswer, EndsTheCommandUnreadAndPrintsNothing)
{
    const HugeCase& c = GetParam();
    IppStandIn::Faults faults;
    faults.padding[c.request] = c.bytes;
    start(standInPrinter(faults));
    const CommandRun run = runCommand(buttonOf(c.command), false, kConfirm);
    std::cout << c.name << ": the message after " << run.milliseconds << " ms\n";
    const bool ofTheJob = c.request == IPP_OP_CREATE_JOB || c.request == IPP_OP_SEND_DOCUMENT
        || c.request == IPP_OP_RELEASE_JOB;
    const std::string said = ofTheJob ? messages::jobNotSent(messages::kAnswerTooLarge) : messages::kAnswerTooLarge;
    EXPECT_EQ(run.messages, QStringList{QString::fromStdString(said)}) << joined(run.messages);
    EXPECT_GT(standIn_->cutAnswers(), 0) << "the answer was read to its end";
    // The stand-in prints a job the moment it releases it, before its answer
    // goes out: there the program can only say so.
    if (c.request != IPP_OP_RELEASE_JOB) {
        EXPECT_FALSE(printedAny(*standIn_));
    }
}

std::vector<HugeCase> hugeCases()
{
    struct Request {
        const char* name;
        int request;
    };
    const Request psinter[] = {{"Default", IPP_OP_CUPS_GET_DEFAULT},
                               {"Description", IPP_OP_GET_PRINTER_ATTRIBUTES},
                               {"CreateJob", IPP_OP_CREATE_JOB},
                               {"SendDocument", IPP_OP_SEND_DOCUMENT},
                               {"ReleaseJob", IPP_OP_RELEASE_JOB}};
    const Request button3[] = {{"Default", IPP_OP_CUPS_GET_DEFAULT},
                               {"PrinterList", IPP_OP_CUPS_GET_PRINTERS},
                               {"Ppd", IppStandIn::kPpdRequest},
                               {"CreateJob", IPP_OP_CREATE_JOB}};
    std::vector<HugeCase> cases;
    for (const auto& [size, bytes] : {std::pair{"9MB", kOverTheCap}, std::pair{"50MB", kFarOverTheCap}}) {
        for (const Request& r : psinter)
            cases.push_back({std::string("Psinter_") + r.name + "_" + size, Command::Psinter, r.request, bytes});
        for (const Request& r : button3)
            cases.push_back({std::string("Button3_") + r.name + "_" + size, Command::Button3, r.request, bytes});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Answers, HugeAnswer, testing::ValuesIn(hugeCases()),
                         [](const testing::TestParamInfo<HugeCase>& info) { return info.param.name; });

// Every answer of a command, and of the job follower after it, 6 MB larger
// than usual: large, but under the cap, and the page prints.
TEST_F(StandInService, AnswersUnderTheCapStillPrint)
{
    for (const Command command : {Command::Psinter, Command::Button3}) {
        SCOPED_TRACE(command == Command::Psinter ? "Psinter" : "Button3");
        IppStandIn::Faults faults;
        for (const int request : kEveryRequest)
            faults.padding[request] = kUnderTheCap;
        start(standInPrinter(faults));
        const CommandRun run = runCommand(buttonOf(command), false, kConfirm);
        const QStringList said = command == Command::Psinter ? QStringList{kSucceeded} : QStringList{};
        EXPECT_EQ(run.messages, said) << joined(run.messages);
        ASSERT_TRUE(followingEnds());
        const std::vector<IppStandIn::Job> jobs = standIn_->jobs();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
        EXPECT_EQ(standIn_->cutAnswers(), 0);
        forgetFollowedJobs();
        standIn_.reset();
    }
}

// The job follower's question answered with more than the cap: it stops
// reading, and stops following the job, which printed as "Psinter" said.
TEST_F(StandInService, FollowerStopsReadingAnAnswerOverTheCap)
{
    for (const std::size_t bytes : {kOverTheCap, kFarOverTheCap}) {
        SCOPED_TRACE(bytes);
        IppStandIn::Faults faults;
        faults.padding[IPP_OP_GET_JOB_ATTRIBUTES] = bytes;
        start(standInPrinter(faults));
        const CommandRun run = runCommand(Form2->Button1);
        EXPECT_EQ(run.messages, QStringList{kSucceeded}) << joined(run.messages);
        EXPECT_TRUE(runUntil([&] { return standIn_->cutAnswers() > 0; })) << "the follower read the answer whole";
        EXPECT_TRUE(followingEnds());
        forgetFollowedJobs();
        standIn_.reset();
    }
}

struct LoginCase {
    const char* name;
    Command command;
    std::set<int> login; // the requests the service wants a login for
    bool named = false;  // the current printer is the stand-in's by name, not the default
};
void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }

class NeverAcceptedLogin : public StandInService, public testing::WithParamInterface<LoginCase> {
protected:
    void TearDown() override
    {
        CupsLogin::Install(std::move(previous_));
        StandInService::TearDown();
    }
    CupsLogin::Asker previous_;
};

// A service that accepts no login: the person gives one, is told it was
// wrong, and presses 취소. That ends the command with the login message,
// whatever the service answers next, and the login window is not shown again.
TEST_P(NeverAcceptedLogin, OneCancelEndsTheCommand)
{
    const LoginCase& c = GetParam();
    IppStandIn::Faults faults;
    faults.login = c.login;
    start(standInPrinter(faults));
    if (c.named)
        CupsPrinter::Current().SetChoice({"stand-in", "", {}});
    std::vector<bool> asked; // whether the login given last was refused, per question
    previous_ = CupsLogin::Install([&](const LoginQuestion& question, LoginAnswer& answer) {
        asked.push_back(question.previousRefused);
        if (question.previousRefused)
            return false;
        answer.user = "nobody";
        std::snprintf(answer.password, answer.capacity, "%s", "not-the-password");
        return true;
    });
    const CommandRun run = runCommand(buttonOf(c.command), false, kConfirm);
    EXPECT_EQ(run.messages, QStringList{QString::fromStdString(messages::kLoginCancelled)}) << joined(run.messages);
    EXPECT_EQ(asked, (std::vector<bool>{false, true})) << "asked " << asked.size() << " times";
    EXPECT_GE(standIn_->loginDemands(), 2);
    EXPECT_TRUE(standIn_->jobs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Logins, NeverAcceptedLogin,
    testing::Values(LoginCase{"Psinter", Command::Psinter, kEveryRequest},
                    LoginCase{"Button3", Command::Button3, kEveryRequest},
                    LoginCase{"DialogsOwnCalls", Command::Button3, {IPP_OP_CUPS_GET_PRINTERS, IppStandIn::kPpdRequest}},
                    // The dialog's printer list comes, and the default after it wants the login.
                    LoginCase{"DialogsDefault", Command::Button3, {IPP_OP_CUPS_GET_DEFAULT}, true},
                    LoginCase{"PsinterJob", Command::Psinter, {IPP_OP_CREATE_JOB}}),
    [](const testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

struct WhereCase {
    const char* name;
    std::string uri; // the printer's, when not the stand-in's own
    IppStandIn::Faults faults;
    std::string said;
};
void PrintTo(const WhereCase& c, std::ostream* out) { *out << c.name; }

class WhereItFailed : public StandInService, public testing::WithParamInterface<WhereCase> {};

// "Psinter" says where a request failed: refused by the service in its own
// words, refused by libcups on this side before the service heard of it
// (in libcups' words), or cut off with the connection.
TEST_P(WhereItFailed, SaysWhoRefused)
{
    const WhereCase& c = GetParam();
    IppStandIn::Printer printer = standInPrinter(c.faults);
    printer.uri = c.uri;
    start(printer);
    const CommandRun run = runCommand(Form2->Button1);
    EXPECT_EQ(run.messages, QStringList{QString::fromStdString(c.said)}) << joined(run.messages);
    EXPECT_FALSE(printedAny(*standIn_));
}

IppStandIn::Faults refusing(int request, std::string words)
{
    IppStandIn::Faults faults;
    faults.refuse[request] = std::move(words);
    return faults;
}

IppStandIn::Faults hangingUp(int request)
{
    IppStandIn::Faults faults;
    faults.hangUp.insert(request);
    return faults;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, WhereItFailed,
    testing::Values(
        WhereCase{"ServiceRefusesTheDescription", "", refusing(IPP_OP_GET_PRINTER_ATTRIBUTES, "the stand-in says no"),
                  messages::refused("the stand-in says no")},
        WhereCase{"ServiceRefusesWithoutWords", "", refusing(IPP_OP_GET_PRINTER_ATTRIBUTES, ""),
                  messages::refused("client-error-not-possible")},
        WhereCase{"ServiceRefusesTheJob", "", refusing(IPP_OP_CREATE_JOB, "no jobs today"),
                  messages::jobNotSent(messages::refused("no jobs today"))},
        WhereCase{"DamagedPrinterUri", "ipp://[::1/printers/stand-in", {}, messages::refusedHere("Bad URI.")},
        WhereCase{"ConnectionLostOnTheDescription", "", hangingUp(IPP_OP_GET_PRINTER_ATTRIBUTES),
                  messages::kConnectionLost},
        WhereCase{"ConnectionLostOnTheJob", "", hangingUp(IPP_OP_CREATE_JOB),
                  messages::jobNotSent(messages::kConnectionLost)}),
    [](const testing::TestParamInfo<WhereCase>& info) { return std::string(info.param.name); });

// "Button3" asks for the list of printers first: a service that refuses it or
// hangs up is said so, as "Psinter" says it, and no dialog opens.
struct ListCase {
    const char* name;
    IppStandIn::Faults faults;
    std::string said;
};
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class PrinterListFails : public StandInService, public testing::WithParamInterface<ListCase> {};

TEST_P(PrinterListFails, Button3SaysWhyAndOpensNoDialog)
{
    const ListCase& c = GetParam();
    start(standInPrinter(c.faults));
    const CommandRun run = runCommand(Form2->Button3, false, kConfirm);
    EXPECT_EQ(run.messages, QStringList{QString::fromStdString(c.said)}) << joined(run.messages);
    EXPECT_EQ(run.dialogs, 1) << "no print dialog";
    EXPECT_FALSE(printedAny(*standIn_));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PrinterListFails,
    testing::Values(ListCase{"Refused", refusing(IPP_OP_CUPS_GET_PRINTERS, "the stand-in says no"),
                             messages::refused("the stand-in says no")},
                    ListCase{"ConnectionLost", hangingUp(IPP_OP_CUPS_GET_PRINTERS), messages::kConnectionLost}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// A printer without a name would take a job to no printer: an error, and no
// job is asked for.
TEST_F(StandInService, PrinterWithoutANameIsAnErrorAndGetsNoJob)
{
    IppStandIn::Printer nameless;
    nameless.name = "";
    start(nameless);
    const CommandRun run = runCommand(Form2->Button1);
    EXPECT_EQ(run.messages, QStringList{QString::fromStdString(messages::kNoDestinationName)}) << joined(run.messages);
    EXPECT_GT(standIn_->requests(), 0) << "the command asked the stand-in";
    EXPECT_EQ(standIn_->jobRequests(), 0);
}
