#pragma once

#include <functional>
#include <future>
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

    // Null while the picture is empty. Pixels not decoded yet are decoded
    // first: what this returns is always whole. Raises Exception, leaving the
    // picture empty, when they cannot be.
    TGraphic* Graphic() const;
    // The graphic's size; 0 by 0 while the picture is empty. Decodes nothing.
    int Width() const;
    int Height() const;

    // Loads the GIF stored under a Qt resource path (data built into the
    // program): its size at once, its pixels when they are first asked for, so
    // that a window is built and shown without waiting for them. Raises
    // Exception, leaving the picture as it was, when the resource is missing or
    // its header is not a usable GIF.
    void LoadFromResource(const QString& path);
    // Becomes an independent copy of the bitmap on the clipboard; raises
    // Exception, leaving the picture as it was, when the clipboard holds none.
    void Assign(TClipboard& clipboard);

    std::function<void()> OnChange;

private:
    void replace(std::unique_ptr<TGraphic> graphic);

    mutable std::unique_ptr<TGraphic> graphic_;
    // While valid, graphic_ is empty and the picture is the one still to be decoded, of this size.
    mutable std::future<std::unique_ptr<TGraphic>> decoding_;
    int decodingWidth_ = 0;
    int decodingHeight_ = 0;
};
