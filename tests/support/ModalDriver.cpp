#include "ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

class ModalDriver::Poller : public QObject {
public:
    explicit Poller(ModalDriver& driver) : driver_(driver)
    {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(10);
    }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last_)
            return;
        last_ = modal;
        ++driver_.dialogs_;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            driver_.messages_ << box->text();
        driver_.answer_(modal);
    }

    ModalDriver& driver_;
    QTimer timer_;
    QPointer<QWidget> last_;
};

ModalDriver::ModalDriver() : ModalDriver(&ModalDriver::accept) {}

ModalDriver::ModalDriver(Answer answer) : answer_(std::move(answer)), poller_(new Poller(*this)) {}

ModalDriver::~ModalDriver() { delete poller_; }

void ModalDriver::accept(QWidget* dialog)
{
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

void postClick(QWidget* button)
{
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    const QPointF global = button->mapToGlobal(at);
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

void sendClick(QWidget* button)
{
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    const QPointF global = button->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    QCoreApplication::sendEvent(button, &release);
}
