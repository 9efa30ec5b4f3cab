#include "CommandLine.h"

#include "CommandLineMessages.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Qt's own options (QGuiApplication's, QApplication's and the X11 platform's),
// which Qt takes with one dash or two; the first take a value after them.
constexpr std::string_view kToolkitOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "geometry", "icon", "title", "session", "style", "stylesheet", "display", "name", "visual"};
constexpr std::string_view kToolkitFlags[] = {"reverse", "testability", "widgetcount", "nograb", "dograb"};
// Those Qt takes as -NAME=VALUE.
constexpr std::string_view kToolkitJoinedOptions[] = {"style=", "stylesheet=", "qmljsdebugger="};

template <std::size_t N>
bool among(std::string_view name, const std::string_view (&names)[N])
{
    for (std::string_view known : names)
        if (name == known)
            return true;
    return false;
}

bool joinedToolkitOption(std::string_view name)
{
    for (std::string_view prefix : kToolkitJoinedOptions)
        if (name.starts_with(prefix))
            return true;
    return false;
}

// The argument as the user gave it, quoted, with every byte that is not
// printable ASCII written as \xNN: it goes to a terminal, where a control
// character would act rather than show.
std::string quoted(std::string_view argument)
{
    std::string out = "'";
    for (const unsigned char c : argument) {
        if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out + "'";
}

} // namespace

CommandLine::CommandLine(int argc, const char* const* argv)
{
    // The toolkit names the program (windows, the accessibility bus) after
    // its first argument: always the program's own name, however started.
    toolkitArguments_.emplace_back("reportprint");
    for (int i = 1; i < argc && asked_ == Asked::Run; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            asked_ = Asked::Help;
        } else if (argument == "--version") {
            asked_ = Asked::Version;
        } else if (!argument.starts_with('-') || argument == "-" || argument == "--") {
            asked_ = Asked::Wrong;
            wrong_ = messages::kUnexpectedArgument + quoted(argument) + messages::kSeeHelp;
        } else {
            const std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
            if (among(name, kToolkitOptionsWithValue)) {
                if (i + 1 == argc) {
                    asked_ = Asked::Wrong;
                    wrong_ = messages::kMissingValue + quoted(argument) + messages::kSeeHelp;
                    break;
                }
                toolkitArguments_.emplace_back(argument);
                toolkitArguments_.emplace_back(argv[++i]);
            } else if (among(name, kToolkitFlags) || joinedToolkitOption(name)) {
                toolkitArguments_.emplace_back(argument);
            } else {
                asked_ = Asked::Wrong;
                wrong_ = messages::kUnknownOption + quoted(argument) + messages::kSeeHelp;
            }
        }
    }
    for (std::string& argument : toolkitArguments_)
        toolkitArgv_.push_back(argument.data());
    toolkitArgc_ = static_cast<int>(toolkitArgv_.size());
    toolkitArgv_.push_back(nullptr);
}

void CommandLine::EndUnlessRun() const
{
    switch (asked_) {
    case Asked::Run:
        return;
    case Asked::Help:
        std::fputs(messages::kUsage.c_str(), stdout);
        break;
    case Asked::Version:
        std::fputs(messages::kVersion.c_str(), stdout);
        break;
    case Asked::Wrong:
        std::fputs(wrong_.c_str(), stderr);
        std::exit(2);
    }
    // A closed or full stdout is an error, as for any command.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs(messages::kCannotWrite.c_str(), stderr);
        std::exit(1);
    }
    std::exit(0);
}
