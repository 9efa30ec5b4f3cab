#include "CupsLogin.h"
#include "CupsPrinter.h"
#include "Exception.h"
#include "PrintServiceMessages.h"
#include "TPrinter.h"
#include "support/PrintQueue.h"

#include <QPrinterInfo>

#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Printing to a service that wants a login (the harness's --login scheduler,
// over its loopback port), with an answerer installed in place of the person
// and the throwaway account the run made (as root; skipped otherwise).
namespace {

const std::string kLoginDir = REPORT_CUPS_LOGIN_DIR;
const std::string kAccountDir = REPORT_LOGIN_ACCOUNT_DIR;
const std::string kQueue = "login-pdf";

// The test keeps the password only masked, so that a copy found in memory is
// the program's and never the test's own.
constexpr char kMask = 0x5a;

std::string firstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string maskedFile(const std::string& path)
{
    std::string masked;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return masked;
    char buffer[128];
    const ssize_t size = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    for (ssize_t i = 0; i < size; ++i)
        if (buffer[i] != '\n')
            masked.push_back(char(buffer[i] ^ kMask));
    explicit_bzero(buffer, sizeof buffer);
    return masked;
}

// Base64 of masked (unmasked byte by byte), masked again.
std::string maskedBase64(const std::string& masked)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    const auto at = [&](std::size_t i) { return i < masked.size() ? unsigned(char(masked[i] ^ kMask)) & 0xff : 0u; };
    for (std::size_t i = 0; i < masked.size(); i += 3) {
        const unsigned triple = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(i + k <= masked.size() ? char(digits[(triple >> (18 - 6 * k)) & 63] ^ kMask) : char('=' ^ kMask));
    }
    return out;
}

// Places in this process's writable memory holding masked unmasked, other
// than the scanner's own buffer.
int copiesInMemory(const std::string& masked)
{
    std::vector<char> chunk(1 << 20);
    const auto ownStart = reinterpret_cast<unsigned long>(chunk.data());
    const unsigned long ownEnd = ownStart + chunk.size();
    std::ifstream maps("/proc/self/maps");
    const int mem = ::open("/proc/self/mem", O_RDONLY);
    int found = 0;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        char permissions[8] = "";
        if (std::sscanf(line.c_str(), "%lx-%lx %7s", &start, &end, permissions) != 3 || permissions[0] != 'r'
            || permissions[1] != 'w' || line.find("[vvar]") != std::string::npos)
            continue;
        // Windows overlap by the needle's length, so that nothing is missed or counted twice.
        const std::size_t step = chunk.size() - masked.size();
        for (unsigned long at = start; at < end; at += step) {
            const std::size_t size = std::min<unsigned long>(chunk.size(), end - at);
            if (::pread(mem, chunk.data(), size, off_t(at)) != ssize_t(size))
                break;
            for (std::size_t i = 0; i + masked.size() <= size; ++i) {
                if (at + i >= ownStart && at + i < ownEnd)
                    continue;
                if (i >= step && at + step < end)
                    break;
                std::size_t k = 0;
                while (k < masked.size() && char(chunk[i + k] ^ kMask) == masked[k])
                    ++k;
                found += k == masked.size();
            }
        }
    }
    ::close(mem);
    return found;
}

enum class Reply { Right, Wrong, Decline };

class Login : public testing::Test {
protected:
    void SetUp() override
    {
        account_ = firstLine(kAccountDir + "/account");
        if (account_.empty())
            GTEST_SKIP() << "no throwaway account: making one needs root";
        password_ = maskedFile(kAccountDir + "/password");
        ASSERT_FALSE(password_.empty());
        queue::useServer(firstLine(kLoginDir + "/login-server"));
        CupsPrinter::Current().SetChoice({});
        previous_ = CupsLogin::Install([this](const LoginQuestion& question, LoginAnswer& answer) {
            return this->answer(question, answer);
        });
        installed_ = true;
    }
    void TearDown() override
    {
        if (installed_)
            CupsLogin::Install(std::move(previous_));
        queue::useHarness();
        CupsPrinter::Current().SetChoice({});
    }

    bool answer(const LoginQuestion& question, LoginAnswer& answer)
    {
        asked_.push_back(question);
        if (asked_.size() > replies_.size() || replies_[asked_.size() - 1] == Reply::Decline)
            return false;
        const bool wrong = replies_[asked_.size() - 1] == Reply::Wrong;
        if (password_.size() + 2 > answer.capacity)
            return false;
        std::size_t i = 0;
        for (; i < password_.size(); ++i)
            answer.password[i] = char(password_[i] ^ kMask);
        if (wrong)
            answer.password[i++] = '-';
        answer.password[i] = '\0';
        answer.user = account_;
        return true;
    }

    // One page on the login queue: empty on success, else the error shown.
    static std::string print()
    {
        try {
            TPrinter& printer = *Printer();
            printer.BeginDoc();
            const TPrinter::AbortGuard abandonOnError(printer);
            printer.EndDoc();
            return {};
        } catch (const Exception& error) {
            return error.what();
        }
    }

    // The queue's jobs by owner.
    static std::vector<std::string> owners()
    {
        cups_job_t* list = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, kQueue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        std::vector<std::string> result;
        for (int i = 0; i < count; ++i)
            result.emplace_back(list[i].user ? list[i].user : "");
        cupsFreeJobs(count, list);
        return result;
    }

    std::string account_;
    std::string password_; // masked
    std::vector<Reply> replies_;
    std::vector<LoginQuestion> asked_;
    CupsLogin::Asker previous_;
    bool installed_ = false;
};

std::string loginName()
{
    const passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_name : "";
}

TEST_F(Login, AnswersDecideWhetherThePagePrints)
{
    struct Case {
        std::vector<Reply> replies;
        bool prints;
    };
    const Case cases[] = {
        {{Reply::Right}, true},
        {{Reply::Wrong, Reply::Right}, true},
        {{Reply::Wrong, Reply::Wrong, Reply::Right}, true},
        {{Reply::Decline}, false},
        {{Reply::Wrong, Reply::Decline}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.replies.size() << " replies, the last "
                                        << (c.prints ? "right" : "declining"));
        replies_ = c.replies;
        asked_.clear();
        const std::size_t before = owners().size();
        const std::string shown = print();
        EXPECT_EQ(shown, c.prints ? "" : messages::kLoginCancelled);
        // One question per reply: the login holds for every request of the print after it.
        ASSERT_EQ(asked_.size(), c.replies.size());
        for (std::size_t i = 0; i < asked_.size(); ++i) {
            EXPECT_EQ(asked_[i].server, "127.0.0.1");
            EXPECT_EQ(asked_[i].previousRefused, i > 0) << "question " << i;
            // The login name first, then the name given last.
            EXPECT_EQ(asked_[i].user, i == 0 ? loginName() : account_) << "question " << i;
        }
        const std::vector<std::string> after = owners();
        ASSERT_EQ(after.size(), before + (c.prints ? 1 : 0)) << "a declined login leaves no job";
        if (c.prints) {
            EXPECT_EQ(after.back(), account_);
        }
    }
}

TEST_F(Login, EachPrintAsksAgain)
{
    replies_ = {Reply::Right, Reply::Right};
    ASSERT_EQ(print(), "");
    ASSERT_EQ(print(), "");
    ASSERT_EQ(asked_.size(), 2u);
    EXPECT_EQ(asked_[1].user, loginName()) << "nothing of a login outlives its print";
    EXPECT_FALSE(asked_[1].previousRefused);
}

// Qt's CUPS plug-in, once loaded (as the print dialog loads it), sets a
// password callback of its own on the UI thread from Qt 6.8 on; a print asks
// the program's login all the same, with the login name, and prints as the
// account given.
TEST_F(Login, AskedByTheProgramWithQtsPlugInLoaded)
{
    replies_ = {Reply::Right};
    // What the dialog asks first; the plug-in is loaded for it.
    (void)QPrinterInfo::availablePrinterNames();
    asked_.clear();
    const std::size_t before = owners().size();
    ASSERT_EQ(print(), "");
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].user, loginName());
    const std::vector<std::string> after = owners();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back(), account_);
}

TEST_F(Login, NoAskerDeclines)
{
    const CupsLogin::Asker mine = CupsLogin::Install(nullptr);
    const std::size_t before = owners().size();
    const std::string shown = print();
    CupsLogin::Install(mine);
    EXPECT_EQ(shown, messages::kLoginCancelled);
    EXPECT_EQ(owners().size(), before);
}

TEST_F(Login, NoCopyOfThePasswordStaysInMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory as it was";
#endif
    replies_ = {Reply::Right};
    ASSERT_EQ(print(), "");
    ASSERT_EQ(asked_.size(), 1u);
    std::string userpass;
    for (const char c : account_ + ":")
        userpass.push_back(char(c ^ kMask));
    userpass += password_;
    EXPECT_EQ(copiesInMemory(password_), 0) << "the password in clear";
    EXPECT_EQ(copiesInMemory(maskedBase64(userpass)), 0) << "the login as libcups sends it";
}

} // namespace
