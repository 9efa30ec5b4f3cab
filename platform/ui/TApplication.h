#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class CommandLine;
class LoopWatch;
class QApplication;
class QString;
class QTranslator;
class TForm;

// The application object: brings up the toolkit, owns every form it creates,
// runs the message loop until the main form closes, the user's commands in
// it, and what waits for them. What the process needs around that has rooms
// of its own: its limits (ProcessLimits.h), the guard of the toolkit's start
// (StartupGuard.h) and the signals asking it to end (EndSignals.h).
class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Brings up the toolkit with the toolkit's options of the command line;
    // answers --help and --version, and refuses what it does not take, first
    // (see CommandLine). Tests and benchmarks give none.
    void Initialize(int argc = 0, const char* const* argv = nullptr);

    // Creates a form of class Form into reference. The first form created is the main form.
    template <class Form>
    void CreateForm(Form*& reference)
    {
        auto form = std::make_unique<Form>();
        reference = form.get();
        adopt(std::move(form), [&reference] { reference = nullptr; });
    }

    // Shows the main form and handles messages until it is closed; then destroys
    // the forms. What the forms left for later (TForm::FinishLoading) is done
    // once the main form has painted; when that fails, the loop ends and Run
    // raises the error as start-up does.
    void Run();

    // Shows the error's message in a message box.
    void ShowException(const std::exception& error);

    // Runs one user command to its end, on forms that have finished loading; an
    // error it raises is shown and the program goes on.
    void HandleCommand(const std::function<void()>& command) noexcept;

    // A command waits on a system service (BusyWait), the windows painting.
    bool Busy() const;

    // From any thread: runs work on the UI thread when no command runs, so
    // that what a command shows comes first; works given one after another
    // run one at a time, in order. Nothing runs once the run is ending.
    void Later(std::function<void()> work);

    // What runs beside the windows (a thread waiting on a service) is stopped
    // by stop, first thing in Shutdown, while the toolkit still stands.
    void AtShutdown(std::function<void()> stop);

    // Ends the run as closing the main form does: from SIGTERM, SIGINT and
    // SIGHUP too. A command under way is stopped (its wait interrupted), and
    // what it shows then is not.
    void RequestEnd();
    bool Ending() const { return ending_; }

    TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().form.get(); }
    QString Title() const;

    // Destroys the forms and the toolkit; Run ends with it.
    void Shutdown();

private:
    struct OwnedForm {
        std::unique_ptr<TForm> form;
        std::function<void()> forget;
    };
    void adopt(std::unique_ptr<TForm> form, std::function<void()> forget);

    void loadToolkitTranslations();
    void finishFormsOncePainted(TForm* main);
    bool finishForms();
    void runLater();

    std::unique_ptr<CommandLine> commandLine_; // outlives the toolkit, which keeps its arguments
    std::unique_ptr<QApplication> toolkit_;
    std::unique_ptr<LoopWatch> loopWatch_; // goes before the toolkit
    std::unique_ptr<QTranslator> toolkitTranslations_;
    std::vector<OwnedForm> forms_;
    bool ending_ = false;
    bool formsFinished_ = false;
    std::exception_ptr startupFailure_;
    int commands_ = 0; // running now
    std::deque<std::function<void()>> later_;
    bool runningLater_ = false;
    std::vector<std::function<void()>> atShutdown_;
};

extern TApplication* const Application;
