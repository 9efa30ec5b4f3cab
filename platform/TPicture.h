#pragma once

#include <functional>
#include <memory>

class QString;
class TClipboard;
class TGraphic;

// Holds the one graphic a picture control shows, and owns it.
class TPicture {
public:
    TPicture();
    ~TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // Null while the picture is empty.
    TGraphic* Graphic() const { return graphic_.get(); }

    // Loads the GIF stored under a Qt resource path (data built into the program).
    void LoadFromResource(const QString& path);
    // Becomes an independent copy of the bitmap on the clipboard; raises
    // Exception, leaving the picture as it was, when the clipboard holds none.
    void Assign(TClipboard& clipboard);

    std::function<void()> OnChange;

private:
    void replace(std::unique_ptr<TGraphic> graphic);

    std::unique_ptr<TGraphic> graphic_;
};
