#pragma once

#include "TButton.h"

#include <QScrollArea>

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>

class TBitmap;

// A window built from its stored definition. Its components sit on one client
// surface that scrolls as a whole when it outgrows the window; buttons always
// stay above pictures and labels, which are drawn on the surface itself.
class TForm : public QScrollArea {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    // What the client area shows, as a new 32-bit bitmap the caller owns. Works
    // on a window that was never shown, and maps nothing.
    std::unique_ptr<TBitmap> GetFormImage() const;

    // Moves the window, and shrinks it if need be, so that its frame lies in
    // the free area of its screen; a stored place that fits is kept.
    void KeepOnScreen();

signals:
    void closed();

protected:
    // Applies the window's stored settings once the definition has created its
    // components: frame geometry, colour, font, stacking, first focus.
    void Loaded();

    template <class Form>
    using ClickHandler = void (Form::*)(TObject* sender);

    // Connects each button to the handler its definition names in "OnClick".
    template <class Form>
    void BindClickHandlers(Form* form, std::initializer_list<std::pair<const char*, ClickHandler<Form>>> handlers)
    {
        for (TButton* button : buttons()) {
            const QByteArray wanted = button->property("OnClick").toString().toUtf8();
            if (wanted.isEmpty())
                continue;
            bool bound = false;
            for (const auto& entry : handlers) {
                if (wanted == entry.first) {
                    const ClickHandler<Form> handler = entry.second;
                    button->OnClick = [form, handler](TObject* sender) { (form->*handler)(sender); };
                    bound = true;
                }
            }
            if (!bound)
                throw std::logic_error("no handler " + wanted.toStdString() + " on " + objectName().toStdString());
        }
    }

    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isComponent(const QWidget* widget) const;
    QList<TButton*> buttons() const;
    QRect contentRect() const;
    void fitSurface();

    QWidget* surface_;
};
