#pragma once

#include <QPushButton>

#include <functional>

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* sender)>;

// A push button whose click runs OnClick through the application's command
// dispatch, so a failing handler is reported and never reaches the event loop.
class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(QWidget* parent = nullptr);

    TNotifyEvent OnClick;

protected:
    // Return and Enter press the focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
};
