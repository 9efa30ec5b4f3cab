#pragma once

#include "TButton.h"

#include <QScrollArea>

#include <memory>

class TBitmap;

// A window built from its stored definition. Its components sit on one client
// surface, the definition's "ClientSurface", that scrolls as a whole when it
// outgrows the window; buttons always stay above pictures and labels, which
// are drawn on the surface itself.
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

    // Decodes what the window's pictures have not decoded yet (see
    // TPicture::LoadFromResource); raises Exception when that fails.
    void FinishLoading() const;

    // Called once the main form has painted and every form has finished
    // loading, while the program waits for its first command: a form makes
    // ready here what its commands would otherwise do first; what fails here is
    // left to the commands, which tell it. Nothing by default.
    virtual void Painted() {}

signals:
    void closed();

protected:
    // Applies the window's stored settings once the definition has created its
    // components: frame geometry, colour, font, stacking, first focus; and
    // connects each button to the handler its "OnClick" names, an invokable
    // method of the form taking the sender (TObject*). An unknown name throws.
    void Loaded();

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindClickHandlers();
    QRect contentRect() const;
    void fitSurface();

    QWidget* surface_ = nullptr;
};
