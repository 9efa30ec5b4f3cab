/*
 * Owns the toolkit and the forms, and turns errors raised by user commands into message boxes.
 * Initialize has to come before the first form, since widgets need a live QApplication. Run then
 * shows the main form, handles events until it closes, and ends in Shutdown.
 */
#include "TApplication.h"

#include "Exception.h"
#include "TForm.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {
TApplication theApplication;
}

TApplication* const Application = &theApplication;

TApplication::TApplication() = default;

TApplication::~TApplication() { Shutdown(); }

void TApplication::Initialize()
{
    // The command line is not the program's input: the toolkit sees only the name.
    static int argc = 1;
    // QApplication keeps referring to argc and argv for its whole life, so they are static.
    static char name[] = "reportprint";
    static char* argv[] = {name, nullptr};
    toolkit_ = std::make_unique<QApplication>(argc, argv);
    // Only the main form ends the run; the report window is never shown.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::adopt(std::unique_ptr<TForm> form, std::function<void()> forget)
{
    // The list is still empty only for the first form, the one MainForm returns; closing later
    // forms does not quit.
    if (forms_.empty())
        QObject::connect(form.get(), &TForm::closed, toolkit_.get(), &QApplication::quit);
    forms_.push_back({std::move(form), std::move(forget)});
}

void TApplication::Run()
{
    if (TForm* main = MainForm()) {
        main->show();
        QApplication::exec();
    }
    Shutdown();
}

void TApplication::Shutdown()
{
    // Newest form first, main form last; each creator's pointer is nulled before its form is
    // destroyed, and the toolkit goes after the widgets. A repeated call finds nothing left, so
    // both Run and the destructor may call this.
    while (!forms_.empty()) {
        forms_.back().forget();
        forms_.pop_back();
    }
    toolkit_.reset();
}

QString TApplication::Title() const { return QApplication::applicationName(); }

void TApplication::ShowException(const std::exception& error)
{
    // Without the toolkit no message box can be made, so the text goes to stderr.
    if (!toolkit_) {
        std::fprintf(stderr, "%s\n", error.what());
        return;
    }
    QMessageBox::critical(MainForm(), Title(), QString::fromUtf8(error.what()));
}

void TApplication::HandleCommand(const std::function<void()>& command) noexcept
{
    try {
        command();
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(Exception("알 수 없는 오류가 발생했습니다."));
    }
}
