// Small X11 helper for the start-up test.
//   map_watcher watch        prints "ready", then one line "mapped NAME" for every
//                            top-level window mapped on the display, until killed
//   map_watcher close NAME   asks the top-level window NAME to close, as a window
//                            manager's close button does (WM_DELETE_WINDOW)

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string nameOf(Display* display, Window window)
{
    char* name = nullptr;
    std::string result;
    if (XFetchName(display, window, &name) && name) {
        result = name;
        XFree(name);
    }
    return result;
}

int watch(Display* display)
{
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            std::printf("mapped %s\n", nameOf(display, event.xmap.window).c_str());
            std::fflush(stdout);
        }
    }
}

int close(Display* display, const char* wanted)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    int found = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (nameOf(display, children[i]) != wanted)
            continue;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, children[i], False, NoEventMask, &event);
        ++found;
    }
    if (children)
        XFree(children);
    XSync(display, False);
    return found ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "map_watcher: no display\n");
        return 2;
    }
    if (argc == 2 && std::strcmp(argv[1], "watch") == 0)
        return watch(display);
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) {
        const int status = close(display, argv[2]);
        XCloseDisplay(display);
        return status;
    }
    std::fprintf(stderr, "usage: map_watcher watch | close NAME\n");
    return 2;
}
