// Small X11 helper for the is-the-window-alive check.
//   cover_window X Y WIDTH HEIGHT
//     maps a window named "cover", of one plain colour, over that part of the
//     screen, outside the window manager's control (override-redirect); waits
//     until the colour is on the screen, unmaps the window and prints
//     "uncovered". Whatever was under it must then paint itself again: a
//     program whose event loop is blocked leaves the hole as it is.
//     The unmapped window lives on until standard input ends, so that a
//     watcher still finds it when it looks at the window it saw mapped.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Magenta: a colour no part of the program's windows is painted in.
constexpr unsigned long kCover = 0xff00ff;

bool coverShown(Display* display, int x, int y, int width, int height)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool all = true;
    for (int row = 0; row < height && all; ++row)
        for (int column = 0; column < width && all; ++column)
            all = (XGetPixel(image, column, row) & 0xffffff) == kCover;
    XDestroyImage(image);
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: cover_window X Y WIDTH HEIGHT\n");
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "cover_window: WIDTH and HEIGHT must be positive\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cover_window: no display\n");
        return 2;
    }
    if (DefaultDepth(display, DefaultScreen(display)) != 24) {
        std::fprintf(stderr, "cover_window: needs a 24-bit display\n");
        return 2;
    }

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // The server fills the window itself when it is mapped: nothing to draw here.
    attributes.background_pixel = kCover;
    const Window cover = XCreateWindow(display, DefaultRootWindow(display), x, y, unsigned(width),
                                       unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &attributes);
    XStoreName(display, cover, "cover");
    XSelectInput(display, cover, StructureNotifyMask);
    XMapRaised(display, cover);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.window == cover)
            break;
    }
    bool shown = false;
    for (int tries = 0; tries < 100 && !(shown = coverShown(display, x, y, width, height)); ++tries)
        usleep(10 * 1000);
    XUnmapWindow(display, cover);
    XSync(display, False);
    if (!shown) {
        std::fprintf(stderr, "cover_window: the cover never showed on the screen\n");
        return 1;
    }
    std::printf("uncovered\n");
    std::fflush(stdout);
    char ignored[256];
    while (read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    XDestroyWindow(display, cover);
    XCloseDisplay(display);
    return 0;
}
