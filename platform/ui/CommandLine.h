#pragma once

#include <string>
#include <vector>

// The program's command line. Of its own it takes only --help and --version,
// answered before the toolkit starts (which needs a display); the toolkit's
// options (-platform, -display, -style..., with one dash or two) go on to the
// toolkit, which reads them; anything else is refused, before the toolkit too.
class CommandLine {
public:
    CommandLine(int argc, const char* const* argv);
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // Ends the process when the command line asks for no run: --help and
    // --version answered on stdout with status 0, anything not taken said in
    // one line on stderr with status 2.
    void EndUnlessRun() const;

    // For the toolkit, which takes out what it reads: the program's name and
    // the toolkit's options. Both last as long as this object.
    int& ToolkitArgc() { return toolkitArgc_; }
    char** ToolkitArgv() { return toolkitArgv_.data(); }

private:
    enum class Asked { Run, Help, Version, Wrong };
    Asked asked_ = Asked::Run;
    std::string wrong_; // the line for stderr
    std::vector<std::string> toolkitArguments_;
    std::vector<char*> toolkitArgv_;
    int toolkitArgc_ = 0;
};
