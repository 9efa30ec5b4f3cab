// Draws the blank report form and writes it as a GIF89a picture:
//   make_template OUTPUT.gif
// Output is byte for byte the same on every run with the same fonts; the
// committed resources/template.gif is what this writes.

#include "template/TemplateForm.h"

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.gif\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    if (QFontInfo(QFont(QStringLiteral("DejaVu Sans Condensed"))).family() != QLatin1String("DejaVu Sans Condensed")) {
        std::fprintf(stderr, "DejaVu Sans Condensed is not installed (fonts-dejavu-extra)\n");
        return 1;
    }

    const templateform::Drawing drawing = templateform::draw();
    const std::vector<std::uint8_t> gif = templateform::writeGif(drawing.colours, drawing.pixels);
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(gif.data(), 1, gif.size(), file) != gif.size() || std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
