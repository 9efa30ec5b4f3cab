// The GIF89a writer of the form picture.

#include "template/TemplateForm.h"

#include <cstddef>

namespace templateform {

namespace {

// The GIF89a file, written here rather than by a library's encoder so that
// the bytes do not change with the library's version. The LZW stream is the
// classic one: a clear code first, codes widened once the next free code no
// longer fits, a clear code once the table holds 4095 entries, data in
// sub-blocks of 255 bytes.
class GifWriter {
public:
    explicit GifWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void header(const ColourMap& colours)
    {
        bytes("GIF89a");
        word(kWidth);
        word(kHeight);
        out_.push_back(0xF7); // a global colour map of 256 entries, 8 bits of colour resolution, unsorted
        out_.push_back(255);  // background: black
        out_.push_back(0);    // no aspect ratio
        for (const Rgb& c : colours)
            for (int channel : {c.r, c.g, c.b})
                out_.push_back(std::uint8_t(channel));
    }

    // One interlaced image over the whole screen.
    void image(const std::vector<std::uint8_t>& pixels)
    {
        out_.push_back(',');
        word(0);
        word(0);
        word(kWidth);
        word(kHeight);
        out_.push_back(0x40); // interlaced, no local colour map
        out_.push_back(kCodeSize);
        constexpr int offsets[] = {0, 4, 2, 1};
        constexpr int steps[] = {8, 8, 4, 2};
        clear();
        int current = -1;
        for (int pass = 0; pass < 4; ++pass)
            for (int y = offsets[pass]; y < kHeight; y += steps[pass])
                for (int x = 0; x < kWidth; ++x)
                    current = extend(current, pixels[std::size_t(y) * kWidth + x]);
        code(current);
        code(kEnd);
        flush();
    }

    void trailer() { out_.push_back(';'); }

private:
    static constexpr int kCodeSize = 8;
    static constexpr int kClear = 1 << kCodeSize;
    static constexpr int kEnd = kClear + 1;
    static constexpr int kLastCode = 4095;

    void bytes(const char* text)
    {
        for (; *text; ++text)
            out_.push_back(std::uint8_t(*text));
    }
    void word(int value)
    {
        out_.push_back(std::uint8_t(value & 0xFF));
        out_.push_back(std::uint8_t(value >> 8));
    }

    // The code for current followed by pixel, emitting current when the table has none.
    int extend(int current, std::uint8_t pixel)
    {
        if (current < 0)
            return pixel;
        std::int16_t& known = table_[std::size_t(current) * 256 + pixel];
        if (known != 0)
            return known;
        code(current);
        if (next_ >= kLastCode) {
            code(kClear);
            clear();
        } else {
            known = std::int16_t(next_++);
        }
        return pixel;
    }

    void clear()
    {
        if (table_.empty())
            code(kClear);
        table_.assign(std::size_t(kLastCode + 1) * 256, 0);
        next_ = kEnd + 1;
        bits_ = kCodeSize + 1;
    }

    void code(int value)
    {
        pending_ |= std::uint32_t(value) << pendingBits_;
        pendingBits_ += bits_;
        for (; pendingBits_ >= 8; pendingBits_ -= 8, pending_ >>= 8)
            byte(std::uint8_t(pending_ & 0xFF));
        // Wider codes from the one after the code that filled this width.
        if (next_ >= (1 << bits_) && bits_ < 12)
            ++bits_;
    }

    void byte(std::uint8_t value)
    {
        if (block_.size() == 255) {
            out_.push_back(255);
            out_.insert(out_.end(), block_.begin(), block_.end());
            block_.clear();
        }
        block_.push_back(value);
    }

    void flush()
    {
        for (; pendingBits_ > 0; pendingBits_ -= 8, pending_ >>= 8)
            byte(std::uint8_t(pending_ & 0xFF));
        pendingBits_ = 0;
        if (!block_.empty()) {
            out_.push_back(std::uint8_t(block_.size()));
            out_.insert(out_.end(), block_.begin(), block_.end());
            block_.clear();
        }
        out_.push_back(0); // end of the image data
    }

    std::vector<std::uint8_t>& out_;
    std::vector<std::int16_t> table_; // code for (code, pixel); 0 where none
    std::vector<std::uint8_t> block_;
    std::uint32_t pending_ = 0;
    int pendingBits_ = 0;
    int next_ = kEnd + 1;
    int bits_ = kCodeSize + 1;
};

} // namespace

std::vector<std::uint8_t> writeGif(const ColourMap& colours, const std::vector<std::uint8_t>& pixels)
{
    std::vector<std::uint8_t> out;
    GifWriter writer(out);
    writer.header(colours);
    writer.image(pixels);
    writer.trailer();
    return out;
}

} // namespace templateform
