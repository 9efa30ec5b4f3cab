#include "TPrintDialog.h"

#include "DialogServiceCalls.h"
#include "Exception.h"
#include "TPrinter.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QLayout>
#include <QKeyEvent>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>

#include <cups/ppd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

// Qt's print dialog keeps its state in widgets and private classes; what is
// read, set or taken away here is found by the names Qt gives them: the
// printer list "printers", "copies", "collate" and the duplex buttons
// "noDuplex", "duplexLong" and "duplexShort"; the print-range group
// "gbPrintRange", which is only moved out of reach (removePageRange); the
// Properties dialog "QPrintPropertiesDialog" with its "pageSizeCombo",
// "portrait", "landscape", "reversePortrait" and "reverseLandscape", and one
// combo box per printer-specific option
// carrying its PPD option in "_q_ppd_option".
namespace {

// Qt's print engine property that holds the CUPS options its dialog chose, as
// name, value, name, value...
const auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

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

QList<QDialog*> propertiesDialogs(QPrintDialog& dialog)
{
    QList<QDialog*> found;
    for (QDialog* child : dialog.findChildren<QDialog*>())
        if (child->inherits("QPrintPropertiesDialog"))
            found << child;
    return found;
}

const ppd_option_t* ppdOptionOf(const QComboBox* combo)
{
    // Qt registers the type by its struct's tag.
    const QVariant value = combo->property("_q_ppd_option");
    const QByteArrayView type = value.isValid() ? QByteArrayView(value.metaType().name()) : QByteArrayView();
    if (type != QByteArrayView("const ppd_option_s*") && type != QByteArrayView("const ppd_option_t*"))
        return nullptr;
    return *static_cast<const ppd_option_t* const*>(value.constData());
}

// The printer-specific options of a Properties dialog: each combo box with the
// choice it shows, and the PPD's own default.
struct PpdSetting {
    QComboBox* combo;
    const ppd_option_t* option;
    std::string choice() const { return option->choices[combo->currentData().toInt()].choice; }
};

QList<PpdSetting> ppdSettings(QDialog* properties)
{
    QList<PpdSetting> settings;
    for (QComboBox* combo : properties->findChildren<QComboBox*>())
        if (const ppd_option_t* option = ppdOptionOf(combo))
            settings.push_back({combo, option});
    return settings;
}

bool isGray(const std::string& colorModel)
{
    const QString model = QString::fromStdString(colorModel).toLower();
    return model.contains(QLatin1String("gray")) || model.contains(QLatin1String("grey"))
        || model.contains(QLatin1String("mono")) || model.contains(QLatin1String("black"));
}

// Hides Qt's print-range group for good: Qt shows it again whenever the
// dialog becomes visible, so it moves into a hidden, disabled holder.
void removePageRange(QPrintDialog& dialog)
{
    auto* range = dialog.findChild<QGroupBox*>(QStringLiteral("gbPrintRange"));
    if (!range)
        return;
    auto* holder = new QWidget(&dialog);
    holder->setObjectName(QStringLiteral("unusedPrintRange"));
    holder->setVisible(false);
    holder->setEnabled(false);
    range->setParent(holder);
}

// The orientation buttons of Qt's page set-up, with the orientation each stands for.
constexpr std::pair<const char*, Orientation> kOrientations[] = {{"portrait", Orientation::Portrait},
                                                                 {"landscape", Orientation::Landscape},
                                                                 {"reverseLandscape", Orientation::ReverseLandscape},
                                                                 {"reversePortrait", Orientation::ReversePortrait}};

// The orientation a Properties dialog shows.
Orientation shownOrientation(QDialog* properties)
{
    for (const auto& [name, orientation] : kOrientations)
        if (auto* button = properties->findChild<QAbstractButton*>(QLatin1String(name)); button && button->isChecked())
            return orientation;
    return Orientation::Portrait;
}

// Qt's page set-up hears of a new orientation only when its button is
// clicked. A button turned on in another way (an assistive technology's
// toggle) would show one orientation while Qt's page layout, and the preview
// and margins it shows, keep the other; such a button is clicked as well, once
// the change is done. Clicking a checked radio button changes nothing but
// tells Qt.
void clickOrientationsTurnedOnOtherwise(QDialog* properties)
{
    for (const auto& [name, value] : kOrientations) {
        auto* button = properties->findChild<QAbstractButton*>(QLatin1String(name));
        if (!button)
            continue;
        auto clicked = std::make_shared<bool>(false);
        QObject::connect(button, &QAbstractButton::clicked, button, [clicked] { *clicked = true; });
        QObject::connect(button, &QAbstractButton::toggled, button, [button, clicked](bool on) {
            if (!on)
                return;
            // A click emits toggled first and clicked after it.
            *clicked = false;
            QMetaObject::invokeMethod(
                button,
                [button, clicked] {
                    if (!*clicked && button->isChecked())
                        button->click();
                },
                Qt::QueuedConnection);
        });
    }
}

// Makes the Properties dialog of the current printer open on the current
// paper, orientation and printer-specific choices; Qt itself would show the
// queue's defaults there. Also tells which Properties dialogs the user saw.
class PropertiesPreset : public QObject {
public:
    PropertiesPreset(QPrintDialog& dialog, const CupsDestination* current, const JobOptions& chosen)
        : dialog_(dialog), chosen_(chosen)
    {
        if (current) {
            id_ = QString::fromStdString(current->printer().text());
            const PageSetup& page = current->page();
            size_ = QSizeF(page.widthMm, page.lengthMm);
            landscape_ = page.landscape();
        }
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PropertiesPreset() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool seen(QDialog* properties) const { return seen_.contains(properties); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->parent() == &dialog_
            && watched->inherits("QPrintPropertiesDialog")) {
            auto* properties = static_cast<QDialog*>(watched);
            if (!seen_.contains(properties)) {
                seen_ << properties;
                clickOrientationsTurnedOnOtherwise(properties);
                auto* printers = dialog_.findChild<QComboBox*>(QStringLiteral("printers"));
                if (!id_.isEmpty() && printers && printers->currentText() == id_)
                    preset(properties);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void preset(QDialog* properties)
    {
        applyPage(properties);
        for (const PpdSetting& setting : ppdSettings(properties)) {
            const auto it = chosen_.find(setting.option->keyword);
            if (it == chosen_.end())
                continue;
            for (int i = 0; i < setting.combo->count(); ++i) {
                const int choice = setting.combo->itemData(i).toInt();
                if (it->second == setting.option->choices[choice].choice) {
                    setting.combo->setCurrentIndex(i);
                    // What Qt goes back to when Properties is cancelled.
                    setting.combo->setProperty("_q_ppd_originally_selected_choice", choice);
                }
            }
        }
        // Cancelling Properties makes Qt go back to the queue's paper; the
        // paper last confirmed is what the dialog showed.
        connect(properties, &QDialog::accepted, this, [this, properties] { remember(properties); });
        connect(properties, &QDialog::rejected, this, [this, properties] { applyPage(properties); });
    }

    void applyPage(QDialog* properties)
    {
        if (auto* sizes = properties->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"))) {
            for (int i = 0; i < sizes->count(); ++i) {
                const QVariant data = sizes->itemData(i);
                if (!data.canConvert<QPageSize>())
                    continue;
                const QSizeF size = data.value<QPageSize>().size(QPageSize::Millimeter);
                if (std::abs(size.width() - size_.width()) < 1 && std::abs(size.height() - size_.height()) < 1) {
                    sizes->setCurrentIndex(i);
                    break;
                }
            }
        }
        const char* orientation = landscape_ ? "landscape" : "portrait";
        if (auto* button = properties->findChild<QAbstractButton*>(QLatin1String(orientation)))
            if (!button->isChecked())
                button->click();
    }

    void remember(QDialog* properties)
    {
        if (auto* sizes = properties->findChild<QComboBox*>(QStringLiteral("pageSizeCombo")))
            if (sizes->currentData().canConvert<QPageSize>())
                size_ = sizes->currentData().value<QPageSize>().size(QPageSize::Millimeter);
        if (auto* button = properties->findChild<QAbstractButton*>(QStringLiteral("landscape")))
            landscape_ = button->isChecked();
    }

    QPrintDialog& dialog_;
    const JobOptions chosen_;
    QString id_;
    QSizeF size_;
    bool landscape_ = false;
    QList<QPointer<QDialog>> seen_;
};

// What the user confirmed, as job options: each setting the dialog offers.
JobOptions confirmedOptions(QPrinter& choice, QPrintDialog& dialog, const PropertiesPreset& preset)
{
    JobOptions confirmed;
    confirmed["copies"] = std::to_string(choice.copyCount());
    confirmed["multiple-document-handling"] = choice.collateCopies() ? kCollated : kUncollated;
    confirmed["sides"] = sidesOf(choice);

    const QStringList cups = choice.printEngine()->property(kCupsOptions).toStringList();
    for (int i = 0; i + 1 < cups.size(); i += 2) {
        const std::string name = cups[i].toStdString();
        // Page ranges and page sets are not offered (and mean nothing on one page).
        if (name != "page-ranges" && name != "page-set")
            confirmed[name] = cups[i + 1].toStdString();
    }

    // Paper, orientation and printer-specific choices count where the user saw
    // them: Qt fills an unseen Properties dialog with the queue's defaults.
    // The orientation is the one shown, whatever Qt has heard of.
    for (QDialog* properties : propertiesDialogs(dialog)) {
        if (!preset.seen(properties))
            continue;
        const QSizeF size = choice.pageLayout().pageSize().size(QPageSize::Millimeter);
        confirmed["media"] = CupsDestination::mediaName(size.width(), size.height());
        confirmed["orientation-requested"] = optionValue(shownOrientation(properties));
        for (const PpdSetting& setting : ppdSettings(properties))
            confirmed[setting.option->keyword] = setting.choice();
    }
    return confirmed;
}

// The value a destination gives an option the dialog sets, as the dialog shows it.
std::string shownValue(const CupsDestination& destination, QDialog* properties, const std::string& name)
{
    if (name == "media")
        return destination.page().media;
    if (name == "orientation-requested")
        return optionValue(destination.page().landscape() ? Orientation::Landscape : Orientation::Portrait);
    std::string value = destination.option(name);
    if (value.empty() && properties)
        for (const PpdSetting& setting : ppdSettings(properties))
            if (name == setting.option->keyword)
                value = setting.option->defchoice;
    return value.empty() ? neutralValue(name) : value;
}

// Sets the main pane's copies, collation and duplex to a destination's own.
void showDestination(QPrintDialog& dialog, const CupsDestination& destination)
{
    if (auto* copies = dialog.findChild<QSpinBox*>(QStringLiteral("copies")))
        copies->setValue(std::max(1, std::atoi(shownValue(destination, nullptr, "copies").c_str())));
    if (auto* collate = dialog.findChild<QAbstractButton*>(QStringLiteral("collate")))
        collate->setChecked(shownValue(destination, nullptr, "multiple-document-handling") != kUncollated);
    const char* duplex = "noDuplex";
    switch (duplexOf(shownValue(destination, nullptr, "sides"))) {
    case QPrinter::DuplexLongSide:
        duplex = "duplexLong";
        break;
    case QPrinter::DuplexShortSide:
        duplex = "duplexShort";
        break;
    default:
        break;
    }
    if (auto* button = dialog.findChild<QAbstractButton*>(QLatin1String(duplex)))
        if (button->isEnabled())
            button->setChecked(true);
}

// Qt's Properties dialog is as tall as all it holds: at twice the scale on a
// 1920 x 1080 screen its OK and Cancel lay below the screen. Each time it
// shows, it is made to fit the screen's free area, over the print dialog, and
// what it holds above its buttons scrolls where it is taller than that.
void fitPropertiesIntoScreen(QDialog& properties)
{
    static const QString kScroll = QStringLiteral("reportprintPropertiesScroll");
    constexpr char kNaturalSize[] = "reportprintNaturalSize";
    auto* scroll = properties.findChild<QScrollArea*>(kScroll, Qt::FindDirectChildrenOnly);
    if (!scroll) {
        const QSize natural = properties.sizeHint();
        QLayout* layout = properties.layout();
        for (int i = 0; layout && i < layout->count() && !scroll; ++i) {
            QWidget* content = layout->itemAt(i)->widget();
            if (!content || qobject_cast<QDialogButtonBox*>(content))
                continue;
            scroll = new QScrollArea(&properties);
            scroll->setObjectName(kScroll);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            delete layout->replaceWidget(content, scroll);
            // Scrolled rather than squeezed below the size it asks for.
            content->setMinimumSize(content->sizeHint());
            scroll->setWidget(content);
        }
        if (!scroll)
            return;
        // The dialog's least size was its content's: now the scroll area's.
        layout->activate();
        scroll->setProperty(kNaturalSize, natural);
    }
    const QWidget* owner = properties.parentWidget() ? properties.parentWidget()->window() : &properties;
    const QScreen* screen = owner->screen();
    if (!screen)
        return;
    // Before it shows, its window frame is not known: the print dialog's is the same.
    const QRect frame = owner->frameGeometry(), inside = owner->geometry();
    const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                           frame.bottom() - inside.bottom());
    const QRect area = screen->availableGeometry();
    const QSize room = area.size().shrunkBy(margins);
    const QSize natural = scroll->property(kNaturalSize).toSize();
    QSize size = natural.boundedTo(room);
    if (size.height() < natural.height())
        size.setWidth(std::min(natural.width() + scroll->verticalScrollBar()->sizeHint().width(), room.width()));
    QRect outer = QRect(QPoint(), size).marginsAdded(margins);
    outer.moveCenter(frame.center());
    outer.moveLeft(std::clamp(outer.left(), area.left(), area.left() + area.width() - outer.width()));
    outer.moveTop(std::clamp(outer.top(), area.top(), area.top() + area.height() - outer.height()));
    properties.setGeometry(outer.marginsRemoved(margins));
}

// Fits every Properties dialog the print dialog opens, as it shows.
class PropertiesWithinScreen : public QObject {
public:
    explicit PropertiesWithinScreen(QPrintDialog& dialog) : QObject(&dialog), dialog_(dialog)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PropertiesWithinScreen() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->parent() == &dialog_
            && watched->inherits("QPrintPropertiesDialog"))
            fitPropertiesIntoScreen(*static_cast<QDialog*>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    QPrintDialog& dialog_;
};

// A printer's name or the service's texts can be longer than a screen is
// wide: the printer list shows long names cut in the middle, and the dialog
// stays as wide as the screen at most. Its Properties dialog stays within the
// screen too.
void keepWithinScreen(QPrintDialog& dialog)
{
    new PropertiesWithinScreen(dialog);
    if (auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"))) {
        printers->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        printers->setMinimumContentsLength(24);
        printers->view()->setTextElideMode(Qt::ElideMiddle);
    }
    if (const QScreen* screen = dialog.screen())
        dialog.setMaximumWidth(screen->availableGeometry().width());
}

// Return confirms the print dialog, and its Properties, whatever widget has
// the focus, as Qt's dialogs do on most desktops. Qt's GNOME theme has Return
// press the focused widget instead (a GTK button's way): a list opens, a box
// is ticked, and the person has to Tab to Print. A focused push button is
// pressed as everywhere, a number field takes Return as everywhere, and in an
// open list Return picks the item.
class ReturnConfirms : public QObject {
public:
    explicit ReturnConfirms(QPrintDialog& dialog) : dialog_(dialog)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ReturnConfirms() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || QApplication::activePopupWidget())
            return QObject::eventFilter(watched, event);
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* window = widget->window();
        if (window != &dialog_ && window->parentWidget() != &dialog_)
            return QObject::eventFilter(watched, event);
        if (!takesReturnAsPress(widget))
            return QObject::eventFilter(watched, event);
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->isDefault() && button->isVisible() && button->isEnabled() && button->window() == window) {
                button->click();
                return true;
            }
        return QObject::eventFilter(watched, event);
    }

private:
    // The widgets the GNOME theme presses with Return: lists and boxes.
    static bool takesReturnAsPress(QWidget* widget)
    {
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            return !combo->isEditable();
        return qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QPushButton*>(widget);
    }

    QPrintDialog& dialog_;
};

// What the dialog asked of the service and did not get is told as any
// service error; nothing is printed on it.
void raiseDialogServiceFailure()
{
    if (!DialogServiceCalls::Failure().empty())
        throw Exception(DialogServiceCalls::Failure());
}

} // namespace

TPrintDialog::TPrintDialog(QWidget* owner) : QObject(owner), owner_(owner) {}

bool TPrintDialog::Execute()
{
    TPrinter& printer = *Printer();
    DialogServiceCalls::Reset();
    // The dialog opens on the current printer as it is set now; on the
    // service's default when the current one has gone.
    PrinterChoice current = printer.Choice();
    std::unique_ptr<CupsDestination> shown;
    try {
        shown = printer.Describe(current);
    } catch (const PrinterNotFound&) {
        if (current.printer.name.empty())
            throw;
        current = {};
        shown = printer.Describe(current);
    }

    // The dialog edits a printer of its own, so that a choice made and then
    // cancelled never reaches the current printer.
    QPrinter choice(QPrinter::HighResolution);
    choice.setPrinterName(QString::fromStdString(shown->printer().text()));
    choice.setFromTo(FromPage, ToPage);

    QPrintDialog dialog(&choice, owner_ ? owner_->window() : nullptr);
    keepWithinScreen(dialog);
    showDestination(dialog, *shown);
    // Setting the range bounds switches the range option back on: options last.
    dialog.setMinMax(MinPage, MaxPage);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintCollateCopies
        | QAbstractPrintDialog::PrintShowPageSize;
    if (Options.contains(TPrintDialogOption::poPrintToFile))
        options |= QAbstractPrintDialog::PrintToFile;
    if (Options.contains(TPrintDialogOption::poPageNums))
        options |= QAbstractPrintDialog::PrintPageRange;
    if (Options.contains(TPrintDialogOption::poSelection))
        options |= QAbstractPrintDialog::PrintSelection;
    dialog.setOptions(options);
    // Without either option Qt still offers page ranges, as a free page field
    // and a page set; nothing there applies to a one-page document.
    if (!(options & (QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintSelection)))
        removePageRange(dialog);

    const PropertiesPreset preset(dialog, shown.get(), current.options);
    const ReturnConfirms returnConfirms(dialog);
    // Another printer chosen in the dialog shows its own saved copies and
    // duplex; Qt would keep those of the printer it opened on.
    if (auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers")))
        QObject::connect(printers, &QComboBox::currentTextChanged, &dialog, [&](const QString& text) {
            const PrinterName named = PrinterName::parse(text.toStdString());
            // Back on the printer it opened on, the dialog shows its settings again.
            if (named == shown->printer())
                return showDestination(dialog, *shown);
            try {
                showDestination(dialog, *printer.Describe({named, {}}));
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
    const JobOptions settings = confirmedOptions(choice, dialog, preset);
    const bool samePrinter = confirmed.printer == shown->printer();
    // Only what the user changed becomes a setting; the rest stays the destination's own.
    std::unique_ptr<CupsDestination> chosen = samePrinter ? std::move(shown) : printer.Describe(confirmed);
    if (samePrinter)
        confirmed.options = current.options;
    const QList<QDialog*> properties = propertiesDialogs(dialog);
    QDialog* seenProperties = properties.isEmpty() ? nullptr : properties.front();
    for (const auto& [name, value] : settings) {
        if (normalized(name, value) == normalized(name, shownValue(*chosen, seenProperties, name)))
            continue;
        confirmed.options[name] = value;
        // The printer's colour model is the colour mode a job asks for.
        if (name == "ColorModel")
            confirmed.options["print-color-mode"] = isGray(value) ? "monochrome" : "color";
    }
    printer.SetChoice(confirmed);
    return true;
}
