// The printer the user named, and only that one: LPDEST, PRINTER, the user's
// and the system's lpoptions, in lp's order, and the printer chosen in the
// dialog earlier. One that the service does not have ends the command by its
// name, with no job anywhere; the service's default prints only when nothing
// names a printer.
#include "CupsPrinter.h"
#include "Messages.h"
#include "PrintServiceMessages.h"
#include "TPrinter.h"
#include "Unit2.h"
#include "support/ModalDriver.h"
#include "support/PrintFixture.h"
#include "support/PrintQueue.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPrintDialog>
#include <QTemporaryDir>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string kDefault = "report-pdf";
const std::string kOther = "second-pdf";
const QString kSucceeded = QString::fromUtf8(kPrintSucceeded);

QString notFound(const std::string& name) { return QString::fromStdString(messages::printerNotFound(name)); }

std::string joined(const QStringList& texts) { return texts.join(QLatin1Char('|')).toStdString(); }

// The newest job on any queue of the service.
int newestJob()
{
    cups_job_t* list = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, nullptr, 0, CUPS_WHICHJOBS_ALL);
    int newest = 0;
    for (int i = 0; i < count; ++i)
        newest = std::max(newest, list[i].id);
    cupsFreeJobs(count, list);
    return newest;
}

// One environment variable set for the test, put back after it.
class Variable {
public:
    Variable(const char* name, const std::optional<std::string>& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name))
    {
        if (value)
            qputenv(name, QByteArray::fromStdString(*value));
        else
            qunsetenv(name);
    }
    ~Variable()
    {
        if (had_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray saved_;
};

// Where a printer is named, as a user or an administrator names it.
struct Sources {
    std::optional<std::string> lpdest;
    std::optional<std::string> printer;
    std::string userDefault;   // Default in ~/.cups/lpoptions; empty: none
    std::string systemDefault; // Default in the system's lpoptions; empty: none
};

// The test's home and server root, holding the lpoptions files sources name.
class NamedPrinter : public PrintFixture {
protected:
    void SetUp() override
    {
        PrintFixture::SetUp();
        ASSERT_TRUE(serverRoot_.isValid());
    }

    void name(const Sources& sources)
    {
        lpdest_.emplace("LPDEST", sources.lpdest);
        printer_.emplace("PRINTER", sources.printer);
        home_.save(sources.userDefault.empty() ? "" : "Default " + sources.userDefault + "\n");
        QFile system(serverRoot_.filePath(QStringLiteral("lpoptions")));
        ASSERT_TRUE(system.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (!sources.systemDefault.empty())
            system.write(QByteArray::fromStdString("Default " + sources.systemDefault + "\n"));
        system.close();
        serverRootVariable_.emplace("CUPS_SERVERROOT", serverRoot_.path().toStdString());
    }

    PrivateHome home_; // before SetUp asks anything of libcups
    QTemporaryDir serverRoot_;
    std::optional<Variable> lpdest_, printer_, serverRootVariable_;
};

struct MissingCase {
    const char* name;
    Sources sources;
    std::string shown; // the name the message gives
};
void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

class MissingPrinter : public NamedPrinter, public testing::WithParamInterface<MissingCase> {};

const std::string kLongName(1000, 'a');
const std::string kLongKorean = [] {
    std::string name;
    for (int i = 0; i < 1000; ++i)
        name += "회";
    return name;
}();

TEST_P(MissingPrinter, PsinterSaysItByItsNameAndMakesNoJob)
{
    if (ranInAProcessOfItsOwn())
        return;
    const MissingCase& c = GetParam();
    name(c.sources);
    const int before = newestJob();
    EXPECT_EQ(printDirect(), QStringList{notFound(c.shown)});
    EXPECT_EQ(newestJob(), before) << "no job on any queue";
}

INSTANTIATE_TEST_SUITE_P(
    Named, MissingPrinter,
    testing::Values(MissingCase{"Lpdest", {"frontdesk", {}, {}, {}}, "frontdesk"},
                    MissingCase{"Printer", {{}, "frontdesk", {}, {}}, "frontdesk"},
                    MissingCase{"UsersLpoptions", {{}, {}, "frontdesk", {}}, "frontdesk"},
                    MissingCase{"SystemsLpoptions", {{}, {}, {}, "frontdesk"}, "frontdesk"},
                    // The first source that names one decides, even when a later one names a queue.
                    MissingCase{"LpdestBeforeAQueueInLpoptions", {"frontdesk", kOther, kOther, kOther}, "frontdesk"},
                    MissingCase{"PrinterBeforeAQueueInLpoptions", {{}, "frontdesk", kOther, kOther}, "frontdesk"},
                    MissingCase{"UsersBeforeTheSystemsQueue", {{}, {}, "frontdesk", kOther}, "frontdesk"},
                    MissingCase{"KoreanName", {"회계팀_프린터", {}, {}, {}}, "회계팀_프린터"},
                    MissingCase{"ThousandCharacters", {kLongName, {}, {}, {}}, kLongName},
                    MissingCase{"ThousandCharactersInLpoptions", {{}, {}, kLongName, {}}, kLongName},
                    MissingCase{"SlashAndHash", {"front/desk#2", {}, {}, {}}, "front/desk#2"},
                    MissingCase{"SpaceInTheName", {"front desk", {}, {}, {}}, "front desk"},
                    MissingCase{"QuestionMarkInTheName", {"front?desk", {}, {}, {}}, "front?desk"},
                    MissingCase{"ThousandKoreanCharacters", {kLongKorean, {}, {}, {}}, kLongKorean},
                    MissingCase{"HashInTheName", {{}, "front#desk", {}, {}}, "front#desk"},
                    MissingCase{"InstanceNobodySaved", {kOther + "/desk#2", {}, {}, {}}, kOther + "/desk#2"}),
    [](const testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

struct OrderCase {
    const char* name;
    Sources sources;
    std::string prints; // the queue the job goes to
};
void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class SourceOrder : public NamedPrinter, public testing::WithParamInterface<OrderCase> {};

TEST_P(SourceOrder, PsinterPrintsOnThePrinterTheFirstSourceNames)
{
    if (ranInAProcessOfItsOwn())
        return;
    const OrderCase& c = GetParam();
    name(c.sources);
    const int before = newestJob();
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    const int job = queue::onlyNewJob(c.prints, before);
    EXPECT_GT(job, 0) << "printed on " << c.prints;
    EXPECT_EQ(newestJob(), job) << "one job only";
}

INSTANTIATE_TEST_SUITE_P(
    Named, SourceOrder,
    testing::Values(OrderCase{"NothingNamesOne", {}, kDefault},
                    OrderCase{"Lpdest", {kOther, "frontdesk", "frontdesk", "frontdesk"}, kOther},
                    OrderCase{"Printer", {{}, kOther, "frontdesk", "frontdesk"}, kOther},
                    // lp reads PRINTER=lp as no printer named.
                    OrderCase{"PrinterLpIsNone", {{}, "lp", kOther, "frontdesk"}, kOther},
                    OrderCase{"UsersLpoptions", {{}, {}, kOther, "frontdesk"}, kOther},
                    OrderCase{"SystemsLpoptions", {{}, {}, {}, kOther}, kOther}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// The dialog shown by Button3, accepted as it opened; the printer it showed.
std::string acceptDialog(QStringList& messages)
{
    std::string shown;
    ModalDriver driver([&](QWidget* dialog) {
        if (auto* print = qobject_cast<QPrintDialog*>(dialog)) {
            if (auto* printers = print->findChild<QComboBox*>(QStringLiteral("printers")))
                shown = printers->currentText().toStdString();
            return print->accept();
        }
        ModalDriver::accept(dialog);
    });
    Form2->Button3->click();
    messages = driver.messages();
    return shown;
}

TEST_F(NamedPrinter, Button3OpensOnThePrintersDefaultWhenTheNamedOneIsMissingAndPrintsThere)
{
    if (ranInAProcessOfItsOwn())
        return;
    name({"frontdesk", {}, "frontdesk", {}});
    const int before = newestJob();
    QStringList messages;
    EXPECT_EQ(acceptDialog(messages), kDefault) << "the dialog opens on a printer that exists";
    EXPECT_TRUE(messages.isEmpty()) << joined(messages);
    EXPECT_GT(queue::onlyNewJob(kDefault, before), 0);
    // What was confirmed there is the printer from then on.
    EXPECT_EQ(CupsPrinter::Current().Choice().printer.name, kDefault);
    const int after = newestJob();
    EXPECT_EQ(printDirect(), QStringList{kSucceeded});
    EXPECT_GT(queue::onlyNewJob(kDefault, after), 0);
}

TEST_F(NamedPrinter, PrinterChosenEarlierAndRemovedIsSaidAndTheDialogOpensOnTheSavedOne)
{
    if (ranInAProcessOfItsOwn())
        return;
    const std::string gone = "gone-pdf";
    queue::addQueue(gone);
    CupsPrinter::Current().SetChoice({{gone, ""}, {}});
    queue::remove(gone);
    name({{}, {}, kOther, {}});
    const int before = newestJob();
    EXPECT_EQ(printDirect(), QStringList{notFound(gone)});
    EXPECT_EQ(newestJob(), before) << "no job on any queue";
    QStringList messages;
    EXPECT_EQ(acceptDialog(messages), kOther) << "the dialog opens on the printer lpoptions names";
    EXPECT_TRUE(messages.isEmpty()) << joined(messages);
    EXPECT_GT(queue::onlyNewJob(kOther, before), 0);
}

} // namespace
