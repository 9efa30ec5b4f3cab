/*
 * Checks the value types that describe a print request: a printer's name, an orientation and a
 * page's measures. The first three groups turn text into a value and compare it with the value
 * expected; names and orientations are also written out and read again, so that reader and writer
 * cannot drift apart unseen. The last group gives pages to requireReal, which returns for a sheet
 * that can be laid out and throws for one that cannot. The tables hold plain values and share no
 * state, so the cases can run in any order or alone.
 */
#include "CupsLimits.h"
#include "CupsTypes.h"
#include "Exception.h"
#include "PrintServiceMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

// A printer's name as lp, LPDEST, lpoptions and Qt's dialog write it, read and written back.
struct NameCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    std::string text;
    PrinterName parsed;
    std::string printed; // what text() writes for parsed
};
// GoogleTest finds this by the argument's type and prints the case's name in a failure rather than
// the struct's bytes.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class PrinterNames : public testing::TestWithParam<NameCase> {};

TEST_P(PrinterNames, ParseSplitsAtTheFirstSlashAndTextWritesItBack)
{
    const NameCase& c = GetParam();
    const PrinterName parsed = PrinterName::parse(c.text);
    EXPECT_EQ(parsed.name, c.parsed.name);
    EXPECT_EQ(parsed.instance, c.parsed.instance);
    // Compared with printed rather than text, because the two may differ: "office/" has an empty
    // instance and is written back as "office", without the slash.
    EXPECT_EQ(parsed.text(), c.printed);
    EXPECT_EQ(PrinterName::parse(parsed.text()), parsed) << "read back as the same name";
}

INSTANTIATE_TEST_SUITE_P(
    Names, PrinterNames,
    testing::Values(NameCase{"Plain", "office", {"office", ""}, "office"},
                    NameCase{"WithInstance", "office/draft", {"office", "draft"}, "office/draft"},
                    NameCase{"EmptyInstance", "office/", {"office", ""}, "office"},
                    NameCase{"Nothing", "", {"", ""}, ""},
                    NameCase{"InstanceOfTheDefault", "/draft", {"", "draft"}, "/draft"},
                    // libcups takes everything after the first slash as the instance.
                    NameCase{"SlashInTheInstance", "office/draft/two", {"office", "draft/two"}, "office/draft/two"},
                    NameCase{"OddCharacters", "HP_LaserJet-4.local@host:631", {"HP_LaserJet-4.local@host:631", ""},
                             "HP_LaserJet-4.local@host:631"},
                    NameCase{"Korean", "사무실/초안", {"사무실", "초안"}, "사무실/초안"},
                    NameCase{"SpacesAndQuotes", "my 'office'/a \"b\"", {"my 'office'", "a \"b\""},
                             "my 'office'/a \"b\""}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(PrinterName, NamesDifferByNameOrInstance)
{
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((PrinterName{"office", "draft"}), PrinterName::parse("office/draft"));
    EXPECT_NE((PrinterName{"office", "draft"}), (PrinterName{"office", ""}));
    // The same two words in swapped places: equality has to compare field with field.
    EXPECT_NE((PrinterName{"office", "draft"}), (PrinterName{"draft", "office"}));
}

// orientation-requested as the service, lpoptions and the dialog write it.
struct OrientationCase {
    const char* value;
    Orientation orientation;
};
// The quotes keep the empty value visible in a failure message.
void PrintTo(const OrientationCase& c, std::ostream* out) { *out << '"' << c.value << '"'; }

class Orientations : public testing::TestWithParam<OrientationCase> {};

TEST_P(Orientations, AreReadFromTheirValues)
{
    EXPECT_EQ(orientationOf(GetParam().value), GetParam().orientation);
}

// No name generator is given, since values such as "" and "reverse-landscape" cannot be test
// names; the cases are numbered from 0. The last two show that the whole value has to match, case
// included: "44" is not read as 4, nor "Landscape" as landscape.
INSTANTIATE_TEST_SUITE_P(Values, Orientations,
                         testing::Values(OrientationCase{"3", Orientation::Portrait},
                                         OrientationCase{"4", Orientation::Landscape},
                                         OrientationCase{"5", Orientation::ReverseLandscape},
                                         OrientationCase{"6", Orientation::ReversePortrait},
                                         OrientationCase{"portrait", Orientation::Portrait},
                                         OrientationCase{"landscape", Orientation::Landscape},
                                         OrientationCase{"reverse-landscape", Orientation::ReverseLandscape},
                                         OrientationCase{"reverse-portrait", Orientation::ReversePortrait},
                                         // none, and what no service writes
                                         OrientationCase{"7", Orientation::Portrait},
                                         OrientationCase{"", Orientation::Portrait},
                                         OrientationCase{"Landscape", Orientation::Portrait},
                                         OrientationCase{"44", Orientation::Portrait}));

TEST(Orientation, IsAskedForByIppsNumberAndOnlyTheSidewaysOnesAreLandscape)
{
    const std::pair<Orientation, const char*> numbers[] = {{Orientation::Portrait, "3"},
                                                           {Orientation::Landscape, "4"},
                                                           {Orientation::ReverseLandscape, "5"},
                                                           {Orientation::ReversePortrait, "6"}};
    for (const auto& [orientation, number] : numbers) {
        EXPECT_EQ(optionValue(orientation), number);
        EXPECT_EQ(orientationOf(optionValue(orientation)), orientation);
        // Only the orientation is set, so landscape() has to answer without being given a width or
        // length.
        PageSetup page;
        page.orientation = orientation;
        EXPECT_EQ(page.landscape(), orientation == Orientation::Landscape || orientation == Orientation::ReverseLandscape)
            << number;
    }
}

// A page that cannot be laid out is said before any job is made.
struct SheetCase {
    const char* name;
    PageSetup page;
    std::string message; // empty: a real sheet
};
void PrintTo(const SheetCase& c, std::ostream* out) { *out << c.name; }

// Uses one margin for all four sides. The media name "test" is repeated in the messages the table
// expects, so change both together.
PageSetup sheet(double width, double length, double margin = 0)
{
    PageSetup page;
    page.media = "test";
    page.widthMm = width;
    page.lengthMm = length;
    page.leftMm = page.rightMm = page.topMm = page.bottomMm = margin;
    return page;
}

// The limit itself is still accepted; the table also tries a length 1 mm over it.
constexpr double kLargest = cupslimits::kLargestSheetMm;
// Margins that leave just under the least printable width of an A4 sheet.
constexpr double kMarginLeavingTooLittle = (210 - cupslimits::kSmallestPrintableMm) / 2 + 0.2;

class Sheets : public testing::TestWithParam<SheetCase> {};

TEST_P(Sheets, AreRealOrSaidNotToBe)
{
    const SheetCase& c = GetParam();
    // Either way out is checked: returning requires an empty message, and throwing requires
    // exactly the expected one, so a good sheet that is refused fails too. The printer's name
    // "office" has to match the one in the table's messages.
    try {
        c.page.requireReal("office");
        EXPECT_EQ(c.message, "") << "raised nothing";
    } catch (const Exception& e) {
        EXPECT_EQ(e.what(), c.message);
    }
}

// NaN has a case of its own because every ordered comparison with it is false, so a test for too
// small or too large would let it through. For too little room, the width left is 210 minus twice
// the margin, which is kSmallestPrintableMm - 0.4; the length keeps 87 mm more, so the width alone
// causes the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sheets,
    testing::Values(SheetCase{"A4WithMargins", sheet(210, 297, 5), ""},
                    SheetCase{"LargestThereIs", sheet(kLargest, kLargest), ""},
                    SheetCase{"NoWidth", sheet(0, 297), messages::paperNotReal("office", "test")},
                    SheetCase{"Negative", sheet(-210, 297), messages::paperNotReal("office", "test")},
                    SheetCase{"OverTheLargest", sheet(210, kLargest + 1), messages::paperNotReal("office", "test")},
                    SheetCase{"NotANumber", sheet(std::nan(""), 297), messages::paperNotReal("office", "test")},
                    SheetCase{"MarginsLeaveTooLittle", sheet(210, 297, kMarginLeavingTooLittle),
                              messages::noPrintableArea("office", "test")},
                    SheetCase{"NegativeMargin", sheet(210, 297, -1), messages::noPrintableArea("office", "test")}),
    [](const testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

} // namespace
