#pragma once

#include "TPicture.h"

#include <QWidget>

// A picture control: draws its picture at its top-left corner on the parent's
// surface; with AutoSize on it takes the picture's size.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    TPicture& Picture() { return picture_; }
    const TPicture& Picture() const { return picture_; }

    bool AutoSize() const { return autoSize_; }
    void setAutoSize(bool on);
    // The form definition names its picture by resource path.
    void setPictureResource(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void pictureChanged();

    TPicture picture_;
    bool autoSize_ = false;
};
