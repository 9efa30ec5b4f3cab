#!/usr/bin/python3
"""Drives a program through the accessibility bus (AT-SPI), as a screen reader
would: no seat, no pointer and no keyboard needed, so it works on a headless
Wayland compositor as well as on Xvfb.

Needs DBUS_SESSION_BUS_ADDRESS of the bus the program joined. Commands:

  atspi.py wait-app APP [SECONDS]
      waits until APP is on the bus with a showing window.
  atspi.py showing APP
      prints the names of APP's showing top-level windows, one a line.
  atspi.py watch APP [SECONDS]
      samples APP's showing windows for SECONDS (0 or none: until ended);
      prints "ROLE NAME" of each window the first time it is seen showing.
  atspi.py press APP BUTTON
      presses the showing, enabled push button named BUTTON.
  atspi.py message APP [SECONDS]
      waits for a message box and prints its text.
  atspi.py answer APP BUTTON [SECONDS]
      presses BUTTON (e.g. OK) in the message box and waits until it is gone.
  atspi.py wait-window APP WINDOW [SECONDS]
      waits until APP shows a window named WINDOW.
  atspi.py buttons APP WINDOW
      prints the names of the showing push buttons of window WINDOW, one a line.
  atspi.py act APP WINDOW NAME ACTION
      does ACTION (Press, Toggle, SetFocus...) on the showing, enabled widget
      NAME of window WINDOW.
  atspi.py checked APP WINDOW NAME
      succeeds when the showing widget NAME of window WINDOW is checked.
  atspi.py extents APP WINDOW NAME
      prints "X Y WIDTH HEIGHT" of widget NAME of window WINDOW on the screen.
  atspi.py window APP TITLE [SECONDS]
      waits for a showing window named TITLE and prints its labels' text.
  atspi.py gone APP TITLE [SECONDS]
      waits until no window named TITLE is showing.
  atspi.py wait-state APP NAME STATE [SECONDS]
      waits until APP's showing window or widget NAME has STATE (a pyatspi
      state name without STATE_: FOCUSED, ACTIVE).
  atspi.py focused APP WINDOW
      prints the name of the widget that has the focus in window WINDOW.
  atspi.py field APP TITLE FIELD
      prints the text field FIELD of window TITLE shows.
  atspi.py fill APP TITLE FIELD
      replaces the text of field FIELD in window TITLE by the first line of
      standard input (so that a password is on no command line).

Exit status 0 on success; 1 with a reason on stderr otherwise. The module's
functions serve other tests the same way.
"""

import sys
import time

import pyatspi

POLL = 0.05


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def showing(acc):
    state = acc.getState()
    return state.contains(pyatspi.STATE_SHOWING)


def windows(app):
    """The application's top-level windows, showing or not."""
    if app is None:
        return []
    result = []
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None:
            result.append(child)
    return result


def showing_windows(app):
    return [w for w in windows(app) if showing(w)]


def descendants(acc):
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(acc, name, role=None):
    """The first showing descendant with this name (and role, one of Atspi's
    role enum: its English name differs between at-spi versions)."""
    for child in descendants(acc):
        if child.name == name and (role is None or child.getRole() == role) and showing(child):
            return child
    return None


def wait_for(probe, seconds):
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = probe()
        except Exception:  # the tree changes while it is walked
            value = None
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(POLL)


def act(acc, name):
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            action.doAction(i)
            return
    raise RuntimeError("%r offers no %s action" % (acc.name, name))


def press(acc):
    act(acc, "Press")


def press_button(app_name, button):
    def probe():
        app = application(app_name)
        target = find(app, button, pyatspi.ROLE_PUSH_BUTTON) if app else None
        if target is not None and target.getState().contains(pyatspi.STATE_ENABLED):
            return target
        return None
    target = wait_for(probe, 10)
    if target is None:
        raise RuntimeError("no showing, enabled button %r in %s" % (button, app_name))
    press(target)


def message_box(app_name):
    """The showing message box (role alert) of the application, if any."""
    for window in showing_windows(application(app_name)):
        if window.getRole() == pyatspi.ROLE_ALERT:
            return window
    return None


def message_text(box):
    """The box's text: its showing, non-empty labels, in order."""
    return "\n".join(label.name for label in descendants(box)
                     if label.getRole() == pyatspi.ROLE_LABEL and label.name and showing(label))


def wait_message(app_name, seconds=20):
    box = wait_for(lambda: message_box(app_name), seconds)
    if box is None:
        raise RuntimeError("no message box from %s within %s s" % (app_name, seconds))
    return message_text(box)


def answer(app_name, button="OK", seconds=20):
    box = wait_for(lambda: message_box(app_name), seconds)
    if box is None:
        raise RuntimeError("no message box from %s to answer" % app_name)
    target = find(box, button, pyatspi.ROLE_PUSH_BUTTON)
    if target is None:
        raise RuntimeError("the message box has no button %r" % button)
    press(target)
    if not wait_for(lambda: message_box(app_name) is None, seconds):
        raise RuntimeError("the message box stayed after %r" % button)


def window_named(app_name, name):
    for window in showing_windows(application(app_name)):
        if window.name == name:
            return window
    return None


def wait_window(app_name, name, seconds=20):
    window = wait_for(lambda: window_named(app_name, name), seconds)
    if window is None:
        raise RuntimeError("%s shows no window %r within %s s" % (app_name, name, seconds))
    return window


def widget_in(app_name, window_name, name):
    """The showing, enabled widget NAME of the showing window WINDOW_NAME."""
    def probe():
        window = window_named(app_name, window_name)
        target = find(window, name) if window is not None else None
        if target is not None and target.getState().contains(pyatspi.STATE_ENABLED):
            return target
        return None
    target = wait_for(probe, 10)
    if target is None:
        raise RuntimeError("no showing, enabled %r in window %r of %s" % (name, window_name, app_name))
    return target


def text_field(app_name, title, field):
    """The showing text field (plain or password) named field in window title."""
    window = wait_window(app_name, title)
    for role in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT):
        target = find(window, field, role)
        if target is not None:
            return target
    raise RuntimeError("window %r has no text field %r" % (title, field))


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    command, app_name = argv[1], argv[2]
    extra = argv[3:]
    if command == "wait-app":
        seconds = float(extra[0]) if extra else 20
        if not wait_for(lambda: showing_windows(application(app_name)), seconds):
            raise RuntimeError("%s did not show a window on the bus within %s s" % (app_name, seconds))
    elif command == "showing":
        for window in showing_windows(application(app_name)):
            print(window.name)
    elif command == "watch":
        seconds = float(extra[0]) if extra else 0
        deadline = time.monotonic() + seconds
        seen = set()
        while seconds <= 0 or time.monotonic() < deadline:
            try:
                shown = [(w.getRoleName(), w.name) for w in showing_windows(application(app_name))]
            except Exception:  # the tree changes while it is walked
                shown = []
            for window in shown:
                if window not in seen:
                    seen.add(window)
                    print("%s %s" % window, flush=True)
            time.sleep(POLL)
    elif command == "press":
        press_button(app_name, extra[0])
    elif command == "message":
        print(wait_message(app_name, float(extra[0]) if extra else 20))
    elif command == "answer":
        answer(app_name, extra[0] if extra else "OK", float(extra[1]) if len(extra) > 1 else 20)
    elif command == "wait-window":
        wait_window(app_name, extra[0], float(extra[1]) if len(extra) > 1 else 20)
    elif command == "buttons":
        window = wait_window(app_name, extra[0])
        for child in descendants(window):
            if child.getRole() == pyatspi.ROLE_PUSH_BUTTON and showing(child):
                print(child.name)
    elif command == "act":
        act(widget_in(app_name, extra[0], extra[1]), extra[2])
    elif command == "checked":
        if not widget_in(app_name, extra[0], extra[1]).getState().contains(pyatspi.STATE_CHECKED):
            return 1
    elif command == "extents":
        box = widget_in(app_name, extra[0], extra[1]).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(box.x, box.y, box.width, box.height)
    elif command == "window":
        print(message_text(wait_window(app_name, extra[0], float(extra[1]) if len(extra) > 1 else 20)))
    elif command == "gone":
        seconds = float(extra[1]) if len(extra) > 1 else 20
        if not wait_for(lambda: window_named(app_name, extra[0]) is None, seconds):
            raise RuntimeError("window %r still showing after %s s" % (extra[0], seconds))
    elif command == "wait-state":
        state = getattr(pyatspi, "STATE_" + extra[1])
        seconds = float(extra[2]) if len(extra) > 2 else 20

        def has_state():
            app = application(app_name)
            return app and any(acc.name == extra[0] and acc.getState().contains(state)
                               for window in showing_windows(app) for acc in [window, *descendants(window)])
        if not wait_for(has_state, seconds):
            raise RuntimeError("%r is not %s after %s s" % (extra[0], extra[1], seconds))
    elif command == "focused":
        window = wait_window(app_name, extra[0])
        focused = [acc.name for acc in descendants(window) if acc.getState().contains(pyatspi.STATE_FOCUSED)]
        if not focused:
            raise RuntimeError("nothing has the focus in %r" % extra[0])
        print(focused[0])
    elif command == "field":
        text = text_field(app_name, extra[0], extra[1]).queryText()
        print(text.getText(0, -1))
    elif command == "fill":
        value = sys.stdin.readline().rstrip("\n")
        target = text_field(app_name, extra[0], extra[1])
        if not target.queryEditableText().setTextContents(value):
            raise RuntimeError("field %r did not take the text" % extra[1])
    else:
        sys.stderr.write("unknown command %r\n" % command)
        return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except RuntimeError as error:
        sys.stderr.write("atspi.py: %s\n" % error)
        sys.exit(1)
