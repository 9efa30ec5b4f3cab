// Small X11 helper for the start-up test.
//   map_watcher watch        prints "ready", then one line "mapped NAME SECONDS" for
//                            every top-level window mapped on the display (SECONDS on
//                            the monotonic clock), until killed
//   map_watcher close NAME   asks the top-level window NAME to close, as a window
//                            manager's close button does (WM_DELETE_WINDOW)
//   map_watcher launch NAME PROGRAM [ARG...]
//                            starts PROGRAM, prints "first-map SECONDS" once its
//                            window NAME is mapped and "first-paint SECONDS" once
//                            something is drawn into it (seconds since the start),
//                            closes that window and exits with the program's status

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <cstdio>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>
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

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

int close(Display* display, const char* wanted);

// A window may be gone before its name is read (a short-lived one): that is
// no reason to stop watching. Xlib's default handler would exit.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

int launch(Display* display, const char* wanted, char** command)
{
    // Drawing into a window is seen through the Damage extension; a window is
    // watched from its creation, so that no paint can come before the watch.
    int damageEvent = 0, damageError = 0;
    const bool damage = XDamageQueryExtension(display, &damageEvent, &damageError);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const double start = now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    Window mapped = 0;
    bool painted = !damage;
    while (!mapped || !painted) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify && damage) {
            XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
        } else if (event.type == MapNotify && !mapped && nameOf(display, event.xmap.window) == wanted) {
            mapped = event.xmap.window;
            std::printf("first-map %.6f\n", now() - start);
        } else if (damage && event.type == damageEvent + XDamageNotify) {
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
            XDamageSubtract(display, notify.damage, None, None);
            if (mapped && notify.drawable == mapped) {
                std::printf("first-paint %.6f\n", now() - start);
                painted = true;
            }
        }
    }
    std::fflush(stdout);
    usleep(300 * 1000); // let it settle before closing
    close(display, wanted);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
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
            std::printf("mapped %s %.6f\n", nameOf(display, event.xmap.window).c_str(), now());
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
    XSetErrorHandler(ignoreErrors);
    if (argc == 2 && std::strcmp(argv[1], "watch") == 0)
        return watch(display);
    if (argc >= 4 && std::strcmp(argv[1], "launch") == 0)
        return launch(display, argv[2], argv + 3);
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) {
        const int status = close(display, argv[2]);
        XCloseDisplay(display);
        return status;
    }
    std::fprintf(stderr, "usage: map_watcher watch | close NAME | launch NAME PROGRAM [ARG...]\n");
    return 2;
}
