#pragma once

#include <QMessageBox>

class QScrollArea;
class QShowEvent;

// A modal message box with one OK button and a plain text (never markup: it
// carries texts of the print service and of printers). The whole text is
// shown, wrapped to fit the screen the box opens on: between words where it
// can, and inside a word too long for a line (Qt's own box lets such a word
// run past its edge); a text too long for the screen's height scrolls.
class MessageBox : public QMessageBox {
    Q_OBJECT
public:
    MessageBox(Icon icon, const QString& title, const QString& text, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fitText(int maxWidth, int maxHeight);
    void keepTextWhole();
    void keepOnScreen();

    QScrollArea* textArea_ = nullptr;
};
