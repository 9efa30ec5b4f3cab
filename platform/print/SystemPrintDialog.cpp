#include "SystemPrintDialog.h"

#include "CupsPrinter.h"
#include "DialogServiceCalls.h"
#include "Exception.h"
#include "PrintDialogWindow.h"
#include "PropertiesPreset.h"
#include "QtPrintDialogInternals_p.h"

#include <QComboBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// What Qt's public API sets and reads goes through the printer the dialog is
// given: the printer, copies, collation, duplex and the page layout it opens
// on, and what was confirmed. The rest is QtPrintDialogInternals' (its head
// lists what it relies on); the windows' size and keys are PrintDialogWindow's.
namespace {

constexpr char kCollated[] = "separate-documents-collated-copies";
constexpr char kUncollated[] = "separate-documents-uncollated-copies";

// The value an option has when neither the user nor the queue set one; also
// what Qt's dialog writes for an option nobody touched.
std::string neutralValue(const std::string& name)
{
    static const JobOptions neutral = {
        {"copies", "1"},
        {"sides", "one-sided"},
        {"multiple-document-handling", kCollated},
        {"number-up", "1"},
        {"number-up-layout", "lrtb"},
        {"job-priority", "50"},
        {"job-sheets", "none,none"},
        {"job-hold-until", "no-hold"},
        {"orientation-requested", optionValue(Orientation::Portrait)},
    };
    const auto it = neutral.find(name);
    return it == neutral.end() ? "" : it->second;
}

std::string normalized(const std::string& name, const std::string& value)
{
    if (name == "job-sheets" && value.find(',') == std::string::npos)
        return value + ",none";
    return value;
}

QPrinter::DuplexMode duplexOf(const std::string& sides)
{
    if (sides == "two-sided-long-edge")
        return QPrinter::DuplexLongSide;
    if (sides == "two-sided-short-edge")
        return QPrinter::DuplexShortSide;
    return QPrinter::DuplexNone;
}

std::string sidesOf(const QPrinter& printer)
{
    switch (printer.duplex()) {
    case QPrinter::DuplexLongSide:
        return "two-sided-long-edge";
    case QPrinter::DuplexShortSide:
        return "two-sided-short-edge";
    case QPrinter::DuplexAuto:
        return printer.pageLayout().orientation() == QPageLayout::Portrait ? "two-sided-long-edge"
                                                                             : "two-sided-short-edge";
    default:
        return "one-sided";
    }
}

bool isGray(const std::string& colorModel)
{
    const QString model = QString::fromStdString(colorModel).toLower();
    return model.contains(QLatin1String("gray")) || model.contains(QLatin1String("grey"))
        || model.contains(QLatin1String("mono")) || model.contains(QLatin1String("black"));
}

// What the user confirmed, as job options: each setting the dialog offers.
JobOptions confirmedOptions(QPrinter& choice, const QtPrintDialogInternals::Parts& internals,
                            const PropertiesPreset& preset)
{
    JobOptions confirmed;
    confirmed["copies"] = std::to_string(choice.copyCount());
    confirmed["multiple-document-handling"] = choice.collateCopies() ? kCollated : kUncollated;
    confirmed["sides"] = sidesOf(choice);

    const QStringList cups = internals.CupsOptions();
    for (int i = 0; i + 1 < cups.size(); i += 2) {
        const std::string name = cups[i].toStdString();
        // Page ranges and page sets are not offered (and mean nothing on one page).
        if (name != "page-ranges" && name != "page-set")
            confirmed[name] = cups[i + 1].toStdString();
    }

    // Paper, orientation and printer-specific choices count where the user saw
    // them: Qt fills an unseen Properties dialog with the queue's defaults.
    // The orientation is the one shown, whatever Qt has heard of.
    for (QDialog* properties : internals.PropertiesDialogs()) {
        if (!preset.seen(properties))
            continue;
        const QSizeF size = choice.pageLayout().pageSize().size(QPageSize::Millimeter);
        confirmed["media"] = CupsDestination::mediaName(size.width(), size.height());
        confirmed["orientation-requested"] =
            optionValue(internals.ShownOrientation(*properties, choice.pageLayout().orientation()));
        for (const QtPrintDialogInternals::PrinterOption& option : internals.PrinterOptions(*properties))
            confirmed[option.keyword] = option.choice;
    }
    return confirmed;
}

// The value a destination gives an option the dialog sets, as the dialog shows it.
// printerOptions are those of the Properties dialog seen, if any.
std::string shownValue(const CupsDestination& destination,
                       const std::vector<QtPrintDialogInternals::PrinterOption>& printerOptions, const std::string& name)
{
    if (name == "media")
        return destination.page().media;
    if (name == "orientation-requested")
        return optionValue(destination.page().landscape() ? Orientation::Landscape : Orientation::Portrait);
    std::string value = destination.option(name);
    if (value.empty())
        for (const QtPrintDialogInternals::PrinterOption& option : printerOptions)
            if (name == option.keyword)
                value = option.defaultChoice;
    return value.empty() ? neutralValue(name) : value;
}

// The main pane's settings as a destination has them.
struct MainPane {
    int copies;
    bool collate;
    QPrinter::DuplexMode duplex;
    QPageLayout::Orientation orientation;
};

MainPane mainPaneOf(const CupsDestination& destination)
{
    const auto shown = [&](const char* name) { return shownValue(destination, {}, name); };
    return {std::max(1, std::atoi(shown("copies").c_str())), shown("multiple-document-handling") != kUncollated,
            duplexOf(shown("sides")),
            destination.page().landscape() ? QPageLayout::Landscape : QPageLayout::Portrait};
}

// The dialog opens on what the printer it is given carries.
void carry(QPrinter& printer, const MainPane& pane)
{
    printer.setCopyCount(pane.copies);
    printer.setCollateCopies(pane.collate);
    printer.setDuplex(pane.duplex);
    printer.setPageOrientation(pane.orientation);
}

// Another printer chosen in the dialog shows its own saved copies, duplex
// and (in Properties, which Qt makes anew for it) orientation; Qt would keep
// those of the printer it opened on.
void show(QPrinter& printer, QtPrintDialogInternals::Parts& internals, const MainPane& pane)
{
    printer.setPageOrientation(pane.orientation);
    internals.ShowCopiesAndDuplex(pane.copies, pane.collate, pane.duplex);
}

// What the dialog asked of the service and did not get is told as any
// service error; nothing is printed on it.
void raiseDialogServiceFailure()
{
    if (!DialogServiceCalls::Failure().empty())
        throw Exception(DialogServiceCalls::Failure());
}

} // namespace

bool ExecuteSystemPrintDialog(const PrintDialogRequest& request, QWidget* owner)
{
    CupsPrinter& printer = CupsPrinter::Current();
    DialogServiceCalls::Reset();
    // The dialog opens on the current printer as it is set now; when that one
    // has gone, on the one LPDEST or lpoptions name; when that is not there
    // either, on the service's default: always on a printer that exists.
    PrinterChoice current = printer.Choice();
    std::unique_ptr<CupsDestination> shown;
    for (;;) {
        try {
            shown = printer.Describe(current);
            break;
        } catch (const PrinterNotFound&) {
            if (current.serviceDefault)
                throw;
            const bool chosen = !current.printer.name.empty();
            current = {};
            current.serviceDefault = !chosen;
        }
    }

    // The dialog edits a printer of its own, so that a choice made and then
    // cancelled never reaches the current printer.
    QPrinter choice(QPrinter::HighResolution);
    choice.setPrinterName(QString::fromStdString(shown->printer().text()));
    choice.setFromTo(request.FromPage, request.ToPage);
    // It carries the page layout too; Qt's Properties take its orientation,
    // but their paper from the queue (PropertiesPreset sets that).
    const PageSetup& page = shown->page();
    choice.setPageSize(QPageSize(QSizeF(page.widthMm, page.lengthMm), QPageSize::Millimeter));
    carry(choice, mainPaneOf(*shown));

    QPrintDialog dialog(&choice, owner ? owner->window() : nullptr);
    QtPrintDialogInternals::Parts internals(dialog);
    KeepWithinScreen(dialog, internals);
    const PropertiesWithinScreen fitting(internals);
    // Setting the range bounds switches the range option back on: options last.
    dialog.setMinMax(request.MinPage, request.MaxPage);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintCollateCopies
        | QAbstractPrintDialog::PrintShowPageSize;
    if (request.Options.contains(TPrintDialogOption::poPrintToFile))
        options |= QAbstractPrintDialog::PrintToFile;
    if (request.Options.contains(TPrintDialogOption::poPageNums))
        options |= QAbstractPrintDialog::PrintPageRange;
    if (request.Options.contains(TPrintDialogOption::poSelection))
        options |= QAbstractPrintDialog::PrintSelection;
    dialog.setOptions(options);
    // Without either option Qt still offers page ranges, as a free page field
    // and a page set; nothing there applies to a one-page document.
    if (!(options & (QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintSelection)))
        internals.HidePageRange();

    const PropertiesPreset preset(internals, QString::fromStdString(shown->printer().text()),
                                  QSizeF(page.widthMm, page.lengthMm), current.options);
    const ReturnConfirms returnConfirms(dialog);
    if (QComboBox* printers = internals.PrinterList())
        QObject::connect(printers, &QComboBox::currentTextChanged, &dialog, [&](const QString& text) {
            const PrinterName named = PrinterName::parse(text.toStdString());
            // Back on the printer it opened on, the dialog shows its settings again.
            if (named == shown->printer())
                return show(choice, internals, mainPaneOf(*shown));
            try {
                show(choice, internals, mainPaneOf(*printer.Describe({named, {}})));
            } catch (...) {
                // Confirming this printer raises the same error, where it can be shown.
            }
        });
    raiseDialogServiceFailure();
    const int answer = dialog.exec();
    raiseDialogServiceFailure();
    if (answer != QDialog::Accepted)
        return false;

    PrinterChoice confirmed{PrinterName::parse(choice.printerName().toStdString()), {}};
    const JobOptions settings = confirmedOptions(choice, internals, preset);
    const bool samePrinter = confirmed.printer == shown->printer();
    // Only what the user changed becomes a setting; the rest stays the destination's own.
    std::unique_ptr<CupsDestination> chosen = samePrinter ? std::move(shown) : printer.Describe(confirmed);
    if (samePrinter)
        confirmed.options = current.options;
    const QList<QDialog*> properties = internals.PropertiesDialogs();
    const std::vector<QtPrintDialogInternals::PrinterOption> seenOptions =
        properties.isEmpty() ? std::vector<QtPrintDialogInternals::PrinterOption>()
                             : internals.PrinterOptions(*properties.front());
    for (const auto& [name, value] : settings) {
        if (normalized(name, value) == normalized(name, shownValue(*chosen, seenOptions, name)))
            continue;
        confirmed.options[name] = value;
        // The printer's colour model is the colour mode a job asks for.
        if (name == "ColorModel")
            confirmed.options["print-color-mode"] = isGray(value) ? "monochrome" : "color";
    }
    printer.SetChoice(confirmed);
    return true;
}
