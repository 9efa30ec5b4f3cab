/*
 * Polls the application for its active modal widget every 10 ms and hands a dialog that stays up
 * to a callback, which lets code blocked in that dialog's nested event loop go on. An entry in the
 * poller's list moves from noticed to answer queued to answered, and to closed by force if the
 * dialog outlasts the bound. The poller writes count and texts straight into its driver. This
 * works only while an event loop runs in the thread that made the driver.
 */
#include "ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// Polls for the active modal dialog. A dialog is answered once it has been
// seen on two polls in a row, from a call of its own on the event loop: the
// poll timer is not run again while its own slot runs, so an answer made from
// the slot could not see a dialog that the answer itself opens.
class ModalDriver::Poller : public QObject {
public:
    Poller(ModalDriver& driver, std::chrono::milliseconds bound) : driver_(driver), bound_(bound)
    {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(10);
    }

private:
    // The QPointer turns null when the dialog is destroyed, so an entry never refers to a dead
    // widget or to a new one at the same address.
    struct Seen {
        QPointer<QWidget> dialog;
        bool answering = false;
        bool answered = false;
        bool closedByForce = false;
        QElapsedTimer sinceAnswer;
    };

    void poll()
    {
        // A dialog gone or hidden is forgotten: shown again, it is answered again.
        seen_.erase(std::remove_if(seen_.begin(), seen_.end(),
                                   [](const Seen& s) { return !s.dialog || !s.dialog->isVisible(); }),
                    seen_.end());
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        auto it = std::find_if(seen_.begin(), seen_.end(), [modal](const Seen& s) { return s.dialog == modal; });
        if (it == seen_.end()) {
            seen_.push_back(Seen{modal, false, false, false, {}});
            return;
        }
        // Set before the call is queued and not cleared afterwards, so polls during a long answer
        // don't queue a second one.
        if (!it->answering && !it->answered) {
            it->answering = true;
            // With the poller as context, the queued call is dropped if the poller is deleted
            // first.
            QTimer::singleShot(0, this, [this, dialog = QPointer<QWidget>(modal)] { answer(dialog); });
            return;
        }
        // The clock starts when the answer returns, so time spent in nested dialogs doesn't count.
        // The flag keeps later polls from reporting the same dialog again.
        if (it->answered && !it->closedByForce && it->sinceAnswer.elapsed() > bound_.count()) {
            it->closedByForce = true;
            const auto* box = qobject_cast<QMessageBox*>(modal);
            ADD_FAILURE() << "ModalDriver: " << modal->metaObject()->className() << " \""
                          << modal->windowTitle().toStdString() << "\""
                          << (box ? " saying \"" + box->text().toStdString() + "\"" : std::string())
                          << " still open " << bound_.count() << " ms after it was answered; closing it";
            if (auto* d = qobject_cast<QDialog*>(modal))
                d->reject();
            else
                modal->close();
        }
    }

    void answer(const QPointer<QWidget>& dialog)
    {
        // The dialog may have been closed or destroyed between the poll and this turn of the event
        // loop.
        if (!dialog || !dialog->isVisible())
            return;
        ++driver_.dialogs_;
        // The text is taken before the answer, which may destroy the box.
        if (auto* box = qobject_cast<QMessageBox*>(dialog.data()))
            driver_.messages_ << box->text();
        // Runs for as long as the answer does, nested dialogs and all.
        driver_.answer_(dialog.data());
        // Looked up afresh, because polls made during the answer can add or erase entries and so
        // invalidate references into the vector.
        for (Seen& s : seen_)
            if (s.dialog == dialog) {
                s.answered = true;
                s.sinceAnswer.start();
            }
    }

    ModalDriver& driver_;
    const std::chrono::milliseconds bound_;
    QTimer timer_;
    std::vector<Seen> seen_;
};

ModalDriver::ModalDriver() : ModalDriver(&ModalDriver::accept) {}

ModalDriver::ModalDriver(Answer answer, std::chrono::milliseconds bound)
    : answer_(std::move(answer)), poller_(new Poller(*this, bound))
{
}

// The poller goes first, while the callback and message list it uses still exist.
ModalDriver::~ModalDriver() { delete poller_; }

void ModalDriver::accept(QWidget* dialog)
{
    // A widget that is no QDialog is left open here, and the poller closes it after the bound.
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
    else if (auto* d = qobject_cast<QDialog*>(dialog))
        d->accept();
}

void ModalDriver::reject(QWidget* dialog)
{
    if (auto* d = qobject_cast<QDialog*>(dialog))
        d->reject();
}

// Events are made with new because postEvent takes ownership of them. The release carries NoButton
// as its held buttons, since none is down any more.
void postClick(QWidget* button)
{
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    const QPointF global = button->mapToGlobal(at);
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

// sendEvent leaves ownership here, so the events can live on the stack. If the click opens a
// dialog with exec(), this returns only once that dialog has closed.
void sendClick(QWidget* button, std::optional<QPointF> point)
{
    const QPointF at = point.value_or(QPointF(button->width() / 2.0, button->height() / 2.0));
    const QPointF global = button->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    QCoreApplication::sendEvent(button, &release);
}
