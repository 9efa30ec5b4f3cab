#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

// Answers the modal dialogs a command opens while it runs, as a user would:
// each dialog is handed to the answer callback (which clicks or closes it), and
// message box texts are recorded. A dialog opened from inside another one (a
// message box from the print dialog) is answered too, while the answer to the
// outer one is still under way. A dialog that another handler closes at its
// first turn of the event loop (as the print dialog tests do with Properties)
// is left to it.
//
// A dialog still open when the bound has passed since its answer returned
// fails the test, naming the dialog, and is closed, so that the command ends
// instead of waiting for ever.
class ModalDriver {
public:
    using Answer = std::function<void(QWidget* dialog)>;
    static constexpr std::chrono::milliseconds kBound{20000};

    // Closes every dialog with its default (OK / accept).
    ModalDriver();
    explicit ModalDriver(Answer answer, std::chrono::milliseconds bound = kBound);
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // Texts of the message boxes seen, in order.
    const QStringList& messages() const { return messages_; }
    int dialogs() const { return dialogs_; }

    static void accept(QWidget* dialog);
    static void reject(QWidget* dialog);

private:
    Answer answer_;
    QStringList messages_;
    int dialogs_ = 0;
    class Poller;
    Poller* poller_;
};

// A left click posted to a button, delivered through the event loop as the
// window system would deliver it.
void postClick(QWidget* button);
// The same click delivered at once, to what runs the event loop now; at a
// point of the button (its middle unless told).
void sendClick(QWidget* button, std::optional<QPointF> at = std::nullopt);
