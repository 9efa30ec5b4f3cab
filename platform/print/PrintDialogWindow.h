#pragma once

// How the print dialog's windows sit on the screen and answer Return; all
// through Qt's public API, beside what QtPrintDialogInternals_p.h reaches.

#include <QObject>

class QPrintDialog;

namespace QtPrintDialogInternals {
class Parts;
}

// A printer's name or the service's texts can be longer than a screen is
// wide: the printer list shows long names cut in the middle, and the dialog
// stays as wide as the screen at most.
void KeepWithinScreen(QPrintDialog& dialog, const QtPrintDialogInternals::Parts& parts);

// Qt's Properties dialog is as tall as all it holds: at twice the scale on a
// 1920 x 1080 screen its OK and Cancel lay below the screen. While this lives,
// each time one shows it is made to fit the screen's free area, over the print
// dialog, and what it holds above its buttons scrolls where it is taller.
class PropertiesWithinScreen : public QObject {
public:
    explicit PropertiesWithinScreen(const QtPrintDialogInternals::Parts& parts);
    ~PropertiesWithinScreen() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const QtPrintDialogInternals::Parts& parts_;
};

// While this lives, Return confirms the print dialog, and its Properties,
// whatever widget has the focus, as Qt's dialogs do on most desktops. Qt's
// GNOME theme has Return press the focused widget instead (a GTK button's
// way): a list opens, a box is ticked, and the person has to Tab to Print. A
// focused push button is pressed as everywhere, a number field takes Return as
// everywhere, and in an open list Return picks the item.
class ReturnConfirms : public QObject {
public:
    explicit ReturnConfirms(QPrintDialog& dialog);
    ~ReturnConfirms() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPrintDialog& dialog_;
};
