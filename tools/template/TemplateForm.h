#pragma once

// The blank report form as make_template draws it, and the GIF89a writer
// that turns it into resources/template.gif. Drawing needs a
// QGuiApplication (fonts); writing needs nothing.

#include <array>
#include <cstdint>
#include <vector>

namespace templateform {

constexpr int kWidth = 832;
constexpr int kHeight = 1000;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

struct Box {
    int x0, x1, y0, y1; // inclusive
};

using ColourMap = std::array<Rgb, 256>;

struct Drawing {
    ColourMap colours;
    std::vector<std::uint8_t> pixels; // kWidth x kHeight colour map indices, row by row
    std::vector<Box> textBoxes;       // where the captions' glyphs were pasted
};

Drawing draw();

// The whole file: one interlaced kWidth x kHeight image with the global
// colour map, background index 255, no extensions. pixels as in Drawing.
std::vector<std::uint8_t> writeGif(const ColourMap& colours, const std::vector<std::uint8_t>& pixels);

} // namespace templateform
