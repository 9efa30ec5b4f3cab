// The blank report form, drawn with QPainter and reduced to a colour map of
// 256 entries.

#include "template/TemplateForm.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace templateform {
namespace {

// Paints the form as a grid of colour map indices instead of true-colour pixels. A fixed set of
// colours is built first, then the page is painted back to front: background, logo and title,
// panels, fields, and last the plot with its axis labels. Flat fills and borders need an exact
// match in the colour map, while text and artwork rendered by Qt go to the nearest entry. Later
// shapes overwrite earlier ones, so the drawing order matters. The result carries the colour map,
// the indices and the boxes where captions and axis labels were put.
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kPanel{222, 222, 231};
constexpr Rgb kPanelDot{222, 231, 231};
constexpr Rgb kBeige{239, 231, 214};
constexpr Rgb kBeigeDot{222, 206, 206};
constexpr Rgb kPlotRow{231, 231, 231};
constexpr Rgb kPlotA{239, 239, 231};
constexpr Rgb kPlotB{239, 231, 231};
constexpr Rgb kGrey247{247, 247, 247};
constexpr Rgb kGrey239{239, 239, 239};
constexpr Rgb kGrey231{231, 231, 231};
constexpr Rgb kGrey222{222, 222, 222};
constexpr Rgb kFootDark{214, 218, 220};
constexpr Rgb kLogoBlue{57, 41, 123};
constexpr Rgb kTitleBlue{57, 99, 140};
constexpr Rgb kShadow{150, 150, 150};
constexpr Rgb kAxisCaption{74, 99, 123};

// Entry 0 is white and entry 255 black; the rest are the fills and the ramps
// that antialiased artwork is reduced to.
class Palette {
public:
    Palette()
    {
        // Unused entries stay black, so looking up black yields the first entry after the added
        // colours, not 255.
        colours_.fill(kBlack);
        colours_[0] = kWhite;
        used_ = 1;
        // A colour handed to fill must be listed here, or index ends the program. kPlotRow and
        // kGrey231 are equal and share one entry.
        for (Rgb c : {kPanel, kPanelDot, kBeige, kBeigeDot, kPlotRow, kPlotA, kPlotB, kGrey247, kGrey239,
                      kGrey231, kGrey222, kFootDark, kLogoBlue, kTitleBlue, kShadow, kAxisCaption})
            add(c);
        // The ramps hold the shades antialiasing makes at edges: logo blue, title blue and shadow
        // against white, then the title's blue against its own shadow. They add at most 23 + 23 +
        // 15 + 11 = 72 entries.
        ramp(kLogoBlue, kWhite, 24);
        ramp(kTitleBlue, kWhite, 24);
        ramp(kShadow, kWhite, 16);
        ramp(kTitleBlue, kShadow, 12);
    }

    // Exact lookup by linear search, the lowest match winning. A colour that is missing ends the
    // program with status 1 rather than being approximated.
    std::uint8_t index(Rgb c) const
    {
        for (int i = 0; i < 256; ++i)
            if (colours_[i] == c)
                return std::uint8_t(i);
        std::fprintf(stderr, "colour not in palette\n");
        std::exit(1);
    }

    // Picks the entry with the smallest squared distance in RGB. On a tie the lower index stays,
    // because a later entry must be strictly closer; this keeps the choice repeatable.
    std::uint8_t nearest(Rgb c) const
    {
        int best = 0;
        // Negative means no entry has been measured yet, so entry 0 is taken first.
        long bestDistance = -1;
        for (int i = 0; i < 256; ++i) {
            const Rgb& p = colours_[i];
            const long d = long(p.r - c.r) * (p.r - c.r) + long(p.g - c.g) * (p.g - c.g) + long(p.b - c.b) * (p.b - c.b);
            if (bestDistance < 0 || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        return std::uint8_t(best);
    }

    const ColourMap& colours() const { return colours_; }

private:
    // Appends a colour unless it is already there. Stopping at 255 used entries keeps the last one
    // black; a colour beyond that is dropped without a message.
    void add(Rgb c)
    {
        if (used_ < 255 && std::find(colours_.begin(), colours_.begin() + used_, c) == colours_.begin() + used_)
            colours_[used_++] = c;
    }
    // Adds the steps between two colours but neither end, as both ends are already in the map.
    // Integer division rounds each channel: the first of 24 steps from logo blue {57, 41, 123} to
    // white is {65, 49, 128}.
    void ramp(Rgb from, Rgb to, int steps)
    {
        for (int s = 1; s < steps; ++s)
            add({from.r + (to.r - from.r) * s / steps, from.g + (to.g - from.g) * s / steps,
                 from.b + (to.b - from.b) * s / steps});
    }

    ColourMap colours_{};
    int used_ = 0;
};

// The page as one index per pixel, row by row, starting as entry 0, which is white. It keeps a
// reference to the palette, which must therefore outlive it.
class Picture {
public:
    explicit Picture(const Palette& palette) : palette_(palette), pixels_(std::size_t(kWidth) * kHeight, 0) {}

    // Points outside the page are ignored, so callers need not clip to its edges.
    void set(int x, int y, std::uint8_t i)
    {
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight)
            pixels_[std::size_t(y) * kWidth + x] = i;
    }

    // Both ends of the box are painted. The pattern function gets coordinates counted from the
    // box's top left corner, so a pattern starts in the same phase in whichever box it fills.
    template <class Fill>
    void fill(Box b, Fill colourAt)
    {
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x)
                set(x, y, palette_.index(colourAt(x - b.x0, y - b.y0)));
    }

    // The line is one pixel wide and lies on the box's own outermost pixels, so it must come after
    // the fill, which would paint over it.
    void border(Box b)
    {
        const std::uint8_t black = palette_.index(kBlack);
        for (int x = b.x0; x <= b.x1; ++x) {
            set(x, b.y0, black);
            set(x, b.y1, black);
        }
        for (int y = b.y0; y <= b.y1; ++y) {
            set(b.x0, y, black);
            set(b.x1, y, black);
        }
    }

    // Pastes the opaque pixels of an image rendered over white, reduced to the palette.
    void paste(const QImage& art, int left, int top, Box clip)
    {
        for (int y = 0; y < art.height(); ++y)
            for (int x = 0; x < art.width(); ++x) {
                const QRgb p = art.pixel(x, y);
                const int px = left + x, py = top + y;
                // Transparent pixels leave what is already on the page, which lets captions sit on
                // a pattern. The clip box is inclusive and in page coordinates.
                if (qAlpha(p) == 0 || px < clip.x0 || px > clip.x1 || py < clip.y0 || py > clip.y1)
                    continue;
                set(px, py, palette_.nearest({qRed(p), qGreen(p), qBlue(p)}));
            }
    }

    // Marks where glyphs were pasted: the one part of the picture that
    // depends on the FreeType version.
    void noteText(Box b) { textBoxes_.push_back(b); }

    std::vector<std::uint8_t>& pixels() { return pixels_; }
    std::vector<Box>& textBoxes() { return textBoxes_; }

private:
    const Palette& palette_;
    std::vector<std::uint8_t> pixels_;
    std::vector<Box> textBoxes_;
};

QFont face(int pixels, bool bold = false, bool italic = false, bool smooth = false)
{
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    // A size in pixels does not depend on the screen's resolution, as a size in points would.
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setItalic(italic);
    font.setHintingPreference(QFont::PreferFullHinting);
    // Without antialiasing, caption pixels are either fully inked or empty, so the pattern around
    // the glyphs needs no blended shades.
    font.setStyleStrategy(smooth ? QFont::PreferAntialias : QFont::NoAntialias);
    return font;
}

// Text rendered on a transparent image, cropped to its ink.
QImage inked(const QString& text, const QFont& font, QColor colour)
{
    const QFontMetrics metrics(font);
    // A margin of one font size on both sides and half a line above the text leaves room for
    // glyphs that reach beyond their advance or ascent.
    QImage canvas(metrics.horizontalAdvance(text) + 2 * font.pixelSize(), metrics.height() * 2,
                  QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(font.pixelSize(), metrics.ascent() + metrics.height() / 2, text);
    }
    // The bounds start reversed and are put in order by the first inked pixel, so the text must
    // have some visible ink.
    int left = canvas.width(), top = canvas.height(), right = -1, bottom = -1;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (qAlpha(canvas.pixel(x, y)) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return canvas.copy(left, top, right - left + 1, bottom - top + 1);
}

// Solid text whose ink starts at (left, top).
void caption(Picture& picture, const QString& text, Rgb colour, int left, int top)
{
    const QImage ink = inked(text, face(17), QColor(colour.r, colour.g, colour.b));
    picture.paste(ink, left, top, {0, kWidth - 1, 0, kHeight - 1});
    // A pixel wider all round: another hinting may put an edge pixel just
    // outside the ink drawn here.
    picture.noteText({left - 1, left + ink.width(), top - 1, top + ink.height()});
}

// Solid text centred in a box, at the largest size up to 17 pixels that fits.
void centred(Picture& picture, const QString& text, Rgb colour, Box box)
{
    const int width = box.x1 - box.x0 + 1, height = box.y1 - box.y0 + 1;
    // Tries 17 down to 7 and measures the real ink, not the font's metrics. If even 7 does not
    // fit, nothing is drawn or noted.
    for (int size = 17; size > 6; --size) {
        const QImage ink = inked(text, face(size), QColor(colour.r, colour.g, colour.b));
        if (ink.width() <= width && ink.height() <= height) {
            // An odd pixel left over goes to the right or the bottom, since the halves are rounded
            // down.
            picture.paste(ink, box.x0 + (width - ink.width()) / 2, box.y0 + (height - ink.height()) / 2, box);
            picture.noteText(box);
            return;
        }
    }
}

// Smooth artwork over white, kept inside its box.
template <class Draw>
void artwork(Picture& picture, Box box, Draw draw)
{
    // The image has the box's size, so draw works in coordinates counted from the box's corner.
    // Its opaque white ground means that paste replaces the whole box.
    QImage art(box.x1 - box.x0 + 1, box.y1 - box.y0 + 1, QImage::Format_ARGB32);
    art.fill(Qt::white);
    {
        QPainter painter(&art);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
    }
    picture.paste(art, box.x0, box.y0, box);
}

// Holds 0 to 15 once each, so comparing with a level picks that many of 16 pixels, spread evenly
// over the tile.
constexpr std::array<std::array<int, 4>, 4> kBayer{{{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};

// Background: white at the top, then flat grey bands with ordered-dither blends between them.
Rgb background(int x, int y)
{
    struct Band {
        int from, to;
        Rgb a, b;
        bool blend;
    };
    // The bands must follow on without gaps from row 0 to 999. A blend begins with the colour of
    // the band above it and ends with that of the band below.
    static constexpr Band bands[] = {
        {0, 217, kWhite, kWhite, false},       {218, 341, kWhite, kGrey247, true},
        {342, 398, kGrey247, kGrey247, false}, {399, 524, kGrey247, kGrey239, true},
        {525, 569, kGrey239, kGrey239, false}, {570, 701, kGrey239, kGrey231, true},
        {702, 715, kGrey231, kGrey231, false}, {716, 875, kGrey231, kGrey222, true},
        {876, 930, kGrey222, kGrey222, false}, {931, 999, kGrey222, kFootDark, false},
    };
    for (const Band& band : bands) {
        if (y < band.from || y > band.to)
            continue;
        const int threshold = kBayer[y & 3][x & 3];
        if (band.blend) {
            // Rises from 0 to 15 down the band. In rows 218 to 341 the divisor is 125: row 218
            // gives 16 * 1 / 125 = 0, all a; row 280 gives 8, half b; row 341 gives 15.
            const int level = 16 * (y - band.from + 1) / (band.to - band.from + 2);
            return threshold < level ? band.b : band.a;
        }
        if (band.a == band.b)
            return band.a;
        // With this matrix, thresholds below 8 form a checkerboard, with b where x + y is even.
        return threshold < 8 ? band.b : band.a; // half and half
    }
    return kWhite;
}

// One pixel in four is a dot: odd rows, even columns.
Rgb panelPattern(int x, int y) { return (y % 2 == 1 && x % 2 == 0) ? kPanelDot : kPanel; }
Rgb beigePattern(int x, int y) { return (y % 2 == 1 && x % 2 == 1) ? kBeigeDot : kBeige; }
// Even rows are plain; odd rows repeat two pixels of kPlotA and one of kPlotB.
Rgb plotPattern(int x, int y) { return y % 2 == 0 ? kPlotRow : (x % 3 == 2 ? kPlotB : kPlotA); }
Rgb white(int, int) { return kWhite; }

void drawForm(Picture& picture)
{
    picture.fill({0, kWidth - 1, 0, kHeight - 1}, [](int x, int y) { return background(x, y); });

    const Box logo{35, 231, 29, 71};
    picture.fill(logo, white);
    artwork(picture, logo, [&](QPainter& p) {
        const QColor blue(kLogoBlue.r, kLogoBlue.g, kLogoBlue.b);
        p.setPen(QPen(blue, 4));
        p.setBrush(Qt::NoBrush);
        // The ring and both bars of the cross share the centre (21, 21). With its pen of 4 the
        // ring spans 1 to 41, inside the box's 43 rows.
        p.drawEllipse(QRectF(3, 3, 36, 36));
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawRect(QRectF(18, 10, 6, 22));
        p.drawRect(QRectF(10, 18, 22, 6));
        p.setPen(blue);
        p.setFont(face(15, true, false, true));
        p.drawText(QPointF(48, 18), QStringLiteral("CLINICAL"));
        p.setFont(face(12, false, false, true));
        p.drawText(QPointF(48, 36), QStringLiteral("MEASUREMENT"));
    });

    const Box title{312, 681, 64, 150};
    picture.fill(title, white);
    artwork(picture, title, [&](QPainter& p) {
        const QString text = QStringLiteral("Measurement Report");
        int size = 40;
        // The box is 370 wide and the text may take 357, which leaves at least 6 pixels on either
        // side, enough for the shadow's shift of 3.
        while (QFontMetrics(face(size, true, true, true)).horizontalAdvance(text) > title.x1 - title.x0 - 12)
            --size;
        p.setFont(face(size, true, true, true));
        const int x = (title.x1 - title.x0 + 1 - p.fontMetrics().horizontalAdvance(text)) / 2;
        p.setPen(QColor(kShadow.r, kShadow.g, kShadow.b));
        // The shadow goes first, so that the blue text lies over it.
        p.drawText(x + 3, 60, text);
        p.setPen(QColor(kTitleBlue.r, kTitleBlue.g, kTitleBlue.b));
        p.drawText(x, 57, text);
    });

    struct Panel {
        Box box;
        const char* name;
        int x, y;
    };
    for (const Panel& panel : {Panel{{29, 798, 188, 362}, "Patient Info", 77, 199},
                               Panel{{29, 798, 392, 957}, "Result", 77, 420}}) {
        picture.fill(panel.box, panelPattern);
        picture.border(panel.box);
        caption(picture, QString::fromLatin1(panel.name), kBlack, panel.x, panel.y);
    }

    struct Field {
        Box label;
        Box value;
        const char* name;
        int x, y;
    };
    // Boxes are given as x0, x1, y0, y1, in page coordinates. The last two numbers are where the
    // name's ink begins, not its baseline.
    const Field fields[] = {
        {{424, 581, 211, 244}, {595, 752, 211, 244}, "Data", 448, 222},
        {{79, 236, 259, 292}, {250, 407, 259, 292}, "ID", 106, 270},
        {{424, 581, 259, 292}, {595, 752, 259, 292}, "Sex", 447, 270},
        {{79, 236, 307, 340}, {250, 407, 307, 340}, "Name", 106, 318},
        {{424, 581, 307, 340}, {595, 752, 307, 340}, "Birth", 448, 318},
        {{198, 421, 412, 453}, {436, 659, 412, 453}, "OI", 242, 426},
        {{198, 421, 462, 503}, {436, 659, 462, 503}, "SOS", 242, 479},
        {{198, 421, 513, 554}, {436, 659, 513, 554}, "T-Score", 242, 528},
        {{198, 421, 564, 605}, {436, 659, 564, 605}, "Z-Score", 242, 578},
    };
    for (const Field& field : fields) {
        picture.fill(field.label, beigePattern);
        picture.border(field.label);
        picture.fill(field.value, white);
        picture.border(field.value);
        caption(picture, QString::fromLatin1(field.name), kBlack, field.x, field.y);
    }

    const Box plot{198, 660, 663, 888};
    picture.fill(plot, plotPattern);
    picture.border(plot);
    centred(picture, QStringLiteral("OI"), kAxisCaption, {168, 184, 664, 676});
    centred(picture, QStringLiteral("T-Score"), kAxisCaption, {666, 725, 662, 674});

    const int rows[][2] = {{699, 711}, {742, 754}, {785, 797}, {828, 840}, {871, 883}};
    // Labels run from 60 at the top down to 20, 43 pixels apart.
    for (int i = 0; i < 5; ++i)
        centred(picture, QString::number(60 - 10 * i), kBlack, {171, 189, rows[i][0], rows[i][1]});
    // The labels 20 to 80 are 70 to 72 pixels apart, so their places are listed rather than
    // computed.
    const int columns[][2] = {{209, 227}, {281, 299}, {352, 370}, {423, 441}, {493, 511}, {563, 581}, {633, 651}};
    for (int i = 0; i < 7; ++i)
        centred(picture, QString::number(20 + 10 * i), kBlack, {columns[i][0], columns[i][1], 898, 910});
}

} // namespace

Drawing draw()
{
    // Declared before the picture, which refers to it while drawing.
    const Palette palette;
    Picture picture(palette);
    drawForm(picture);
    return {palette.colours(), std::move(picture.pixels()), std::move(picture.textBoxes())};
}

} // namespace templateform
