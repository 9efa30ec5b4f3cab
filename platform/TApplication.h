#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QApplication;
class QString;
class TForm;

// The application object: brings up the toolkit, owns every form it creates
// and runs the message loop until the main form closes.
class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    void Initialize();

    // Creates a form of class Form into reference. The first form created is the main form.
    template <class Form>
    void CreateForm(Form*& reference)
    {
        auto form = std::make_unique<Form>();
        reference = form.get();
        adopt(std::move(form), [&reference] { reference = nullptr; });
    }

    // Shows the main form and handles messages until it is closed; then destroys the forms.
    void Run();

    // Shows the error's message in a message box.
    void ShowException(const std::exception& error);

    // Runs one user command to its end; an error it raises is shown and the program goes on.
    void HandleCommand(const std::function<void()>& command) noexcept;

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

    std::unique_ptr<QApplication> toolkit_;
    std::vector<OwnedForm> forms_;
};

extern TApplication* const Application;
