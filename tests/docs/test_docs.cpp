// The documents against the code. The message tables of the README (with
// docs/messages.md, which holds the rest of them) and the manual page against
// the message headers, read as text: a header's Korean
// string literals are its texts (a message built around a name or a number
// is several), and a table row is made of such texts and placeholders (NAME,
// REASON, PAPER, …); each whole message as the headers make it is a row. And
// the constants docs/architecture.md names. Every failure names the file and
// line, or the header's name, of the text or row that has no partner.

#include "ApplicationMessages.h"
#include "GraphicsMessages.h"
#include "Messages.h"
#include "PrinterMessages.h"
#include "PrintServiceMessages.h"
#include "ResourceMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = SOURCE_DIR;

// A text and where it was found ("path:line", the path from the checkout's top).
struct Text {
    std::string text;
    std::string where;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string where(const fs::path& path, int line)
{
    return fs::relative(path, kSource).string() + ":" + std::to_string(line);
}

// Hangul syllables (U+AC00 to U+D7A3) begin with a byte from 0xEA to 0xED.
bool isHangulLead(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0xEA && byte <= 0xED;
}

bool hasHangul(const std::string& text) { return std::any_of(text.begin(), text.end(), isHangulLead); }

// Where text stands in row as a whole, not as the end or start of a longer
// Korean text ("토너 없음" in "잉크 또는 토너 없음"): the first character past
// it on each side, spaces aside, is no Hangul. npos when it stands nowhere.
std::size_t findWhole(const std::string& row, const std::string& text)
{
    for (std::size_t at = row.find(text); at != std::string::npos; at = row.find(text, at + 1)) {
        std::size_t before = at;
        while (before > 0 && row[before - 1] == ' ')
            --before;
        std::size_t lead = before - 1; // the first byte of the character before, when there is one
        while (before > 0 && lead > 0 && (static_cast<unsigned char>(row[lead]) & 0xC0) == 0x80)
            --lead;
        const bool wholeBefore = before == 0 || !isHangulLead(row[lead]);
        std::size_t after = at + text.size();
        while (after < row.size() && row[after] == ' ')
            ++after;
        if (wholeBefore && (after == row.size() || !isHangulLead(row[after])))
            return at;
    }
    return std::string::npos;
}

// The string literals of a C++ source that hold Hangul, outside comments.
std::vector<Text> koreanLiterals(const fs::path& path)
{
    const std::string source = readFile(path);
    std::vector<Text> found;
    int line = 1;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
        } else if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i) - 1;
        } else if (source.compare(i, 2, "/*") == 0) {
            const std::size_t end = source.find("*/", i + 2);
            line += static_cast<int>(std::count(source.begin() + i, source.begin() + end, '\n'));
            i = end + 1;
        } else if (c == '\'') {
            i = source.find('\'', i + (source[i + 1] == '\\' ? 3 : 2));
        } else if (c == '"') {
            std::string text;
            for (++i; source[i] != '"'; ++i)
                text += source[i] == '\\' ? source[++i] : source[i];
            if (hasHangul(text))
                found.push_back({text, where(path, line)});
        }
    }
    return found;
}

std::vector<fs::path> sources(const std::string& suffix)
{
    std::vector<fs::path> found;
    for (const char* part : {"app", "forms", "platform", "printing"})
        for (const auto& entry : fs::recursive_directory_iterator(kSource / part))
            if (entry.is_regular_file() && entry.path().filename().string().ends_with(suffix))
                found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

bool isMessageHeader(const fs::path& path) { return path.filename().string().ends_with("Messages.h"); }

std::vector<Text> headerTexts()
{
    std::vector<Text> texts;
    for (const fs::path& header : sources(".h"))
        if (isMessageHeader(header))
            for (Text& text : koreanLiterals(header))
                texts.push_back(std::move(text));
    return texts;
}

// The message of each table row (its first cell) of a Markdown file, in the
// section named, or anywhere when section is empty.
void addTableRows(const fs::path& path, const std::string& section, std::vector<Text>& rows)
{
    std::istringstream in(readFile(path));
    bool inSection = section.empty();
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!section.empty() && line.starts_with("## "))
            inSection = line == section;
        else if (inSection && line.starts_with("| ") && !line.starts_with("| message |"))
            rows.push_back({line.substr(2, line.find(" | ") - 2), where(path, number)});
    }
}

// The README's tables under "## Messages", and every table of
// docs/messages.md: the messages a user reads of, in two files.
std::vector<Text> readmeRows()
{
    std::vector<Text> rows;
    addTableRows(kSource / "README.md", "## Messages", rows);
    const std::size_t inReadme = rows.size();
    addTableRows(kSource / "docs/messages.md", "", rows);
    EXPECT_GT(inReadme, 0u) << "README.md has no message table under \"## Messages\"";
    EXPECT_GT(rows.size(), inReadme) << "docs/messages.md has no message table";
    return rows;
}

// The roff arguments of a request line: words, or quoted groups of them.
std::vector<std::string> roffArguments(const std::string& line)
{
    std::vector<std::string> arguments;
    for (std::size_t i = line.find(' '); i < line.size();) {
        if (line[i] == ' ') {
            ++i;
        } else if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            arguments.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            const std::size_t end = std::min(line.find(' ', i), line.size());
            arguments.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return arguments;
}

// The tag of each entry (.TP, then .B or .BI) of the section MESSAGES, as it
// renders: .B's words joined by spaces, .BI's bold and italic parts run together.
std::vector<Text> manualRows()
{
    const fs::path path = kSource / "data/reportprint.1.in";
    std::istringstream in(readFile(path));
    std::vector<Text> rows;
    bool inSection = false, tag = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.starts_with(".SH ")) {
            inSection = line == ".SH MESSAGES";
        } else if (inSection && tag && (line.starts_with(".B ") || line.starts_with(".BI "))) {
            const std::string separator = line.starts_with(".B ") ? " " : "";
            std::string text;
            for (const std::string& argument : roffArguments(line))
                text += (text.empty() ? "" : separator) + argument;
            rows.push_back({text, where(path, number)});
        }
        tag = line == ".TP";
    }
    return rows;
}

// What is left of a row once every header text in it is taken out, longest
// first; "" when all of its Korean comes from the headers.
std::string koreanNotInHeaders(std::string row, std::vector<Text> texts)
{
    std::sort(texts.begin(), texts.end(), [](const Text& a, const Text& b) { return a.text.size() > b.text.size(); });
    for (const Text& text : texts)
        for (std::size_t at; (at = findWhole(row, text.text)) != std::string::npos;)
            row.replace(at, text.text.size(), " ");
    if (!hasHangul(row))
        return "";
    row.erase(0, row.find_first_not_of(' '));
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

struct Document {
    const char* id;
    const char* name;
    std::vector<Text> (*rows)();
};

void PrintTo(const Document& document, std::ostream* out) { *out << document.name; }

class MessageTable : public testing::TestWithParam<Document> {};

TEST_P(MessageTable, ListsEveryHeaderText)
{
    const std::vector<Text> rows = GetParam().rows();
    ASSERT_FALSE(rows.empty()) << "no message rows found in " << GetParam().name;
    const std::vector<Text> texts = headerTexts();
    ASSERT_FALSE(texts.empty()) << "no texts found in the message headers";
    for (const Text& text : texts) {
        const bool listed = std::any_of(rows.begin(), rows.end(),
                                        [&](const Text& row) { return findWhole(row.text, text.text) != std::string::npos; });
        if (!listed)
            ADD_FAILURE() << text.where << ": \"" << text.text << "\" is in no row of " << GetParam().name
                          << "'s message tables";
    }
}

TEST_P(MessageTable, HoldsOnlyHeaderTexts)
{
    const std::vector<Text> texts = headerTexts();
    for (const Text& row : GetParam().rows()) {
        if (const std::string rest = koreanNotInHeaders(row.text, texts); !rest.empty())
            ADD_FAILURE() << row.where << ": the row \"" << row.text
                          << "\" holds Korean that no message header has: \"" << rest << "\"";
    }
}

// Whole messages as the headers make them, with the tables' placeholders for
// what they are given: a number a header takes from a constant must be the
// number the tables say.
struct Whole {
    const char* name;
    std::string text;
};

std::vector<Whole> wholeMessages()
{
    using namespace messages;
    return {
        {"kPrintSucceeded", kPrintSucceeded},
        {"kPrintFailed", kPrintFailed},
        {"kNoThread", kNoThread},
        {"kNoMemory", kNoMemory},
        {"kUnknownError", kUnknownError},
        {"gifUnreadable", gifUnreadable("REASON")},
        {"kDocumentNotStarted", kDocumentNotStarted},
        {"kDocumentNotEnded", kDocumentNotEnded},
        {"kAlreadyPrinting", kAlreadyPrinting},
        {"notPrinting", notPrinting("OPERATION")},
        {"printModuleUnusable", printModuleUnusable("REASON")},
        {"kClipboardUnusable", kClipboardUnusable},
        {"kNoPictureOnClipboard", kNoPictureOnClipboard},
        {"kServiceNotRunning", kServiceNotRunning},
        {"kServiceNotAnswering", kServiceNotAnswering},
        {"kConnectionLost", kConnectionLost},
        {"kAnswerTooLarge", kAnswerTooLarge},
        {"kNoPrinter", kNoPrinter},
        {"kEnding", kEnding},
        {"printerNotFound", printerNotFound("NAME")},
        {"printerUnreachable", printerUnreachable("NAME")},
        {"printerNotAccepting", printerNotAccepting("NAME", "REASON")},
        {"paperNotKnown", paperNotKnown("NAME", "PAPER")},
        {"refused", refused("REASON")},
        {"refusedHere", refusedHere("REASON")},
        {"jobNotSent", jobNotSent("…")},
        {"kLoginTitle", kLoginTitle},
        {"kLoginUser, kLoginPassword", kLoginUser + " / " + kLoginPassword},
        {"kLoginOk, kLoginCancel", kLoginOk + " / " + kLoginCancel},
        {"kLoginRefused", kLoginRefused},
        {"kLoginCancelled", kLoginCancelled},
        {"loginPrompt", loginPrompt("HOST")},
        {"kNoDestinationName", kNoDestinationName},
        {"paperNotReal", paperNotReal("NAME", "PAPER")},
        {"noPrintableArea", noPrintableArea("NAME", "PAPER")},
        {"noCustomSizes", noCustomSizes("NAME")},
        {"customSizeOutOfRange", customSizeOutOfRange("NAME", "PAPER", "RANGE")},
        {"jobAborted", jobAborted("NAME", "REASON")},
        {"jobCancelled", jobCancelled("NAME", "REASON")},
        {"jobStopped", jobStopped("NAME", "REASON")},
        {"printerStopped", printerStopped("NAME", "REASON")},
    };
}

TEST_P(MessageTable, HasEachWholeMessageAsTheHeadersMakeIt)
{
    const std::vector<Text> rows = GetParam().rows();
    for (const Whole& message : wholeMessages()) {
        const bool listed = std::any_of(rows.begin(), rows.end(), [&](const Text& row) { return row.text == message.text; });
        if (!listed)
            ADD_FAILURE() << message.name << ": \"" << message.text << "\" is no row of " << GetParam().name
                          << "'s message tables";
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, MessageTable,
                         testing::Values(Document{"Readme", "README.md with docs/messages.md", readmeRows},
                                         Document{"ManualPage", "reportprint.1", manualRows}),
                         [](const auto& info) { return std::string(info.param.id); });

TEST(MessageTables, ReadmeAndManualPageListTheSameMessages)
{
    const std::vector<Text> readme = readmeRows(), manual = manualRows();
    const auto in = [](const std::vector<Text>& rows, const Text& row) {
        return std::any_of(rows.begin(), rows.end(), [&](const Text& other) { return other.text == row.text; });
    };
    for (const Text& row : readme)
        if (!in(manual, row))
            ADD_FAILURE() << row.where << ": \"" << row.text << "\" is not in the manual page's MESSAGES";
    for (const Text& row : manual)
        if (!in(readme, row))
            ADD_FAILURE() << row.where << ": \"" << row.text << "\" is in neither the README's Messages nor docs/messages.md";
}

// The README is what a newcomer reads first, top to bottom: what runs, what
// it does, how to install it. Longer lists go to docs/ (every message to
// docs/messages.md) and the README names them.
TEST(Readme, StaysShort)
{
    constexpr long kMostLines = 150;
    const std::string readme = readFile(kSource / "README.md");
    EXPECT_LE(std::count(readme.begin(), readme.end(), '\n'), kMostLines)
        << "README.md is longer than " << kMostLines << " lines: move a long part to docs/ and name it there";
}

// A text typed into a source instead of its part's message header.
TEST(MessageTables, NoKoreanTextOutsideTheMessageHeaders)
{
    for (const std::string suffix : {".h", ".cpp"})
        for (const fs::path& source : sources(suffix))
            if (!isMessageHeader(source))
                for (const Text& text : koreanLiterals(source))
                    ADD_FAILURE() << text.where << ": \"" << text.text << "\" belongs in a message header";
}

bool hasWord(const std::string& text, const std::string& word)
{
    const auto inWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        if ((at == 0 || !inWord(text[at - 1])) && (at + word.size() == text.size() || !inWord(text[at + word.size()])))
            return true;
    return false;
}

// docs/architecture.md names the constants that decide its numbers rather
// than repeating them: each name it gives must still be in the code.
TEST(Architecture, NamesOnlyConstantsTheCodeHas)
{
    std::string code = readFile(kSource / "CMakeLists.txt");
    for (const std::string suffix : {".h", ".cpp"})
        for (const fs::path& source : sources(suffix))
            code += readFile(source);
    const fs::path path = kSource / "docs/architecture.md";
    std::istringstream in(readFile(path));
    const std::regex constant("`(?:[A-Za-z]+::)*(k[A-Z][A-Za-z]*|REPORTPRINT_[A-Z_]+)`");
    int named = 0, number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        for (std::sregex_iterator match(line.begin(), line.end(), constant), end; match != end; ++match) {
            ++named;
            if (!hasWord(code, (*match)[1].str()))
                ADD_FAILURE() << where(path, number) << ": " << (*match)[0] << " is nowhere in the code";
        }
    }
    EXPECT_GT(named, 0) << "docs/architecture.md names no constant";
}

} // namespace
