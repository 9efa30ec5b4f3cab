#pragma once

#include <QString>
#include <QWidget>

// A one-line, left-aligned text label drawn on the parent's surface in the
// parent's font, opaque in the window colour, always sized to its text.
class TLabel : public QWidget {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);

    QString text() const { return caption_; }
    void setText(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitToText();

    QString caption_;
};
