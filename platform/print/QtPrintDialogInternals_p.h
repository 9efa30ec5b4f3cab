#pragma once

// Private, as Qt's own _p headers are: the parts of Qt's print dialog that Qt
// publishes no way to, reached by the names Qt gives them inside. Only the
// print dialog's own files and their tests include this; nothing else may
// rely on it.
//
// Every private name relied on, where it lives and what needs it:
//   print dialog   "printers"     QComboBox        following a change of printer
//                  "copies"       QSpinBox         another printer's own copies
//                  "collate"      QAbstractButton  and collation,
//                  "noDuplex", "duplexLong", "duplexShort"
//                                 QAbstractButton  and duplex
//                  "gbPrintRange" QGroupBox        hiding the page range
//   print engine   key 0xfe00     QStringList      Job Options, pages per sheet
//   Properties     class "QPrintPropertiesDialog"  presetting and reading it
//                  "pageSizeCombo" QComboBox       the paper
//                  "portrait", "landscape", "reverseLandscape", "reversePortrait"
//                                 QAbstractButton  the orientation shown
//                  "_q_ppd_option" property, const ppd_option_t*, on each
//                                 (unnamed) combo box of a printer's own option
//                  "_q_ppd_originally_selected_choice" property, int, the
//                                 choice Qt goes back to when Properties is cancelled
//
// Each name is checked once when the print dialog opens, the Properties ones
// when a Properties dialog opens; one that is missing is logged in one line,
// and what needs it is left as Qt does it, not looked for some other way.
// MissingIn and MissingInProperties give the tests the same checks.

#include "CupsTypes.h"

#include <QPageLayout>
#include <QPrinter>
#include <QStringList>

#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;
class QDialog;
class QObject;
class QPrintDialog;

namespace QtPrintDialogInternals {

// The listed names the print dialog (with its printer's engine) lacks.
QStringList MissingIn(QPrintDialog& dialog);
// The listed names a Properties dialog lacks.
QStringList MissingInProperties(QDialog& properties);

// A printer's own option in a Properties dialog: its combo box with the
// option's keyword, the choice it shows and the option's own default.
struct PrinterOption {
    QComboBox* combo;
    std::string keyword;
    std::string choice;
    std::string defaultChoice;
};

// One print dialog's private parts, checked when it opens. A part whose name
// is missing is null, or left alone.
class Parts {
public:
    explicit Parts(QPrintDialog& dialog);

    // Checks a Properties dialog, once, as it first shows.
    void CheckProperties(QDialog& properties);

    // The list of printers; null when missing.
    QComboBox* PrinterList() const;
    // Takes the page-range group out of reach for good.
    void HidePageRange();
    // Shows copies, collation and duplex in the main pane (a duplex the
    // printer cannot do is left as it is).
    void ShowCopiesAndDuplex(int copies, bool collate, QPrinter::DuplexMode duplex);
    // What the dialog put in the engine's CUPS options, as name, value, name...
    QStringList CupsOptions() const;

    // The Properties dialogs the print dialog made.
    QList<QDialog*> PropertiesDialogs() const;
    bool IsProperties(const QObject* object) const;
    // The paper list of a Properties dialog; null when missing.
    QComboBox* PaperList(QDialog& properties) const;
    // The orientation a Properties dialog shows; Qt's own where its buttons
    // are missing.
    Orientation ShownOrientation(QDialog& properties, QPageLayout::Orientation qt) const;
    // Clicks an orientation button turned on in another way than a click.
    void ClickOrientationsTurnedOnOtherwise(QDialog& properties) const;
    // The printer's own options; none where their properties are missing.
    std::vector<PrinterOption> PrinterOptions(QDialog& properties) const;
    // Shows choice for option and makes it what cancelling goes back to.
    void ShowChoice(const PrinterOption& option, const std::string& choice) const;

private:
    bool has(const std::string& name) const { return !missing_.contains(name); }
    void log(const QStringList& missing) const;

    QPrintDialog& dialog_;
    // Names found missing, each logged once.
    mutable std::set<std::string> missing_;
};

} // namespace QtPrintDialogInternals
