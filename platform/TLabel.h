#pragma once

#include <QString>
#include <QWidget>

// A one-line, left-aligned text label drawn on the parent's surface in the
// parent's font, opaque in the window colour, sized to its text while AutoSize is on.
class TLabel : public QWidget {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);

    QString text() const { return caption_; }
    void setText(const QString& caption);
    bool AutoSize() const { return autoSize_; }
    void setAutoSize(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitToText();

    QString caption_;
    bool autoSize_ = true;
};
