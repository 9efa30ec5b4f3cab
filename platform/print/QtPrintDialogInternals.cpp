#include "QtPrintDialogInternals_p.h"

#include "PrintDialogMessages.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QGroupBox>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QSpinBox>
#include <QWidget>

#include <cups/ppd.h>

#include <memory>
#include <utility>

namespace QtPrintDialogInternals {
namespace {

// The names, as the head of QtPrintDialogInternals_p.h lists them.
constexpr char kPrinters[] = "printers";
constexpr char kCopies[] = "copies";
constexpr char kCollate[] = "collate";
constexpr char kNoDuplex[] = "noDuplex";
constexpr char kDuplexLong[] = "duplexLong";
constexpr char kDuplexShort[] = "duplexShort";
constexpr char kPrintRange[] = "gbPrintRange";
// Qt's CUPS engine keeps the CUPS options its dialog chose under this key,
// as name, value, name, value...
constexpr int kCupsOptionsKey = 0xfe00;
const auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(kCupsOptionsKey);
constexpr char kPropertiesClass[] = "QPrintPropertiesDialog";
constexpr char kPageSize[] = "pageSizeCombo";
constexpr char kPpdOption[] = "_q_ppd_option";
constexpr char kOriginalChoice[] = "_q_ppd_originally_selected_choice";

// The orientation buttons of Qt's page set-up, with the orientation each stands for.
constexpr std::pair<const char*, Orientation> kOrientations[] = {{"portrait", Orientation::Portrait},
                                                                 {"landscape", Orientation::Landscape},
                                                                 {"reverseLandscape", Orientation::ReverseLandscape},
                                                                 {"reversePortrait", Orientation::ReversePortrait}};

// The engine key as the list names it.
QString cupsOptionsName() { return QStringLiteral("0x") + QString::number(kCupsOptionsKey, 16); }

enum class Kind { ComboBox, SpinBox, Button, GroupBox };

struct Widget {
    const char* name;
    Kind kind;
};

constexpr Widget kDialogWidgets[] = {
    {kPrinters, Kind::ComboBox},   {kCopies, Kind::SpinBox},    {kCollate, Kind::Button},
    {kNoDuplex, Kind::Button},     {kDuplexLong, Kind::Button}, {kDuplexShort, Kind::Button},
    {kPrintRange, Kind::GroupBox},
};

bool present(const QObject& parent, const Widget& widget)
{
    const QLatin1String name(widget.name);
    switch (widget.kind) {
    case Kind::ComboBox:
        return parent.findChild<QComboBox*>(name);
    case Kind::SpinBox:
        return parent.findChild<QSpinBox*>(name);
    case Kind::Button:
        return parent.findChild<QAbstractButton*>(name);
    case Kind::GroupBox:
        return parent.findChild<QGroupBox*>(name);
    }
    return false;
}

const ppd_option_t* ppdOptionOf(const QComboBox* combo)
{
    // Qt registers the type by its struct's tag.
    const QVariant value = combo->property(kPpdOption);
    const QByteArrayView type = value.isValid() ? QByteArrayView(value.metaType().name()) : QByteArrayView();
    if (type != QByteArrayView("const ppd_option_s*") && type != QByteArrayView("const ppd_option_t*"))
        return nullptr;
    return *static_cast<const ppd_option_t* const*>(value.constData());
}

// Qt makes the combo boxes of a printer's own options in code, without a
// name; every other combo box of Properties comes named from Qt's forms.
QList<QComboBox*> unnamedComboBoxes(QDialog& properties)
{
    QList<QComboBox*> found;
    for (QComboBox* combo : properties.findChildren<QComboBox*>())
        if (combo->objectName().isEmpty())
            found << combo;
    return found;
}

} // namespace

QStringList MissingIn(QPrintDialog& dialog)
{
    QStringList missing;
    for (const Widget& widget : kDialogWidgets)
        if (!present(dialog, widget))
            missing << QLatin1String(widget.name);
    QPrintEngine* engine = dialog.printer() ? dialog.printer()->printEngine() : nullptr;
    if (!engine || engine->property(kCupsOptions).metaType() != QMetaType::fromType<QStringList>())
        missing << cupsOptionsName();
    return missing;
}

QStringList MissingInProperties(QDialog& properties)
{
    QStringList missing;
    if (!properties.inherits(kPropertiesClass))
        missing << QLatin1String(kPropertiesClass);
    if (!present(properties, {kPageSize, Kind::ComboBox}))
        missing << QLatin1String(kPageSize);
    for (const auto& [name, value] : kOrientations)
        if (!present(properties, {name, Kind::Button}))
            missing << QLatin1String(name);
    // Checked where the printer has options of its own to show.
    const QList<QComboBox*> options = unnamedComboBoxes(properties);
    bool anyOption = false, anyOriginal = false;
    for (const QComboBox* combo : options) {
        anyOption = anyOption || ppdOptionOf(combo);
        anyOriginal = anyOriginal || combo->property(kOriginalChoice).canConvert<int>();
    }
    if (!options.isEmpty() && !anyOption)
        missing << QLatin1String(kPpdOption);
    if (!options.isEmpty() && !anyOriginal)
        missing << QLatin1String(kOriginalChoice);
    return missing;
}

Parts::Parts(QPrintDialog& dialog) : dialog_(dialog) { log(MissingIn(dialog)); }

void Parts::CheckProperties(QDialog& properties) { log(MissingInProperties(properties)); }

void Parts::log(const QStringList& missing) const
{
    QStringList unseen;
    for (const QString& name : missing)
        if (missing_.insert(name.toStdString()).second)
            unseen << name;
    if (!unseen.isEmpty())
        qWarning().noquote().nospace() << messages::kQtDialogLacks << unseen.join(QLatin1String(", "))
                                       << messages::kLeftAsQtDoesIt;
}

QComboBox* Parts::PrinterList() const
{
    return has(kPrinters) ? dialog_.findChild<QComboBox*>(QLatin1String(kPrinters)) : nullptr;
}

// Qt shows the range group again whenever the dialog becomes visible, so it
// moves into a hidden, disabled holder.
void Parts::HidePageRange()
{
    auto* range = has(kPrintRange) ? dialog_.findChild<QGroupBox*>(QLatin1String(kPrintRange)) : nullptr;
    if (!range)
        return;
    auto* holder = new QWidget(&dialog_);
    holder->setObjectName(QStringLiteral("unusedPrintRange"));
    holder->setVisible(false);
    holder->setEnabled(false);
    range->setParent(holder);
}

void Parts::ShowCopiesAndDuplex(int copies, bool collate, QPrinter::DuplexMode duplex)
{
    if (auto* box = dialog_.findChild<QSpinBox*>(QLatin1String(kCopies)))
        box->setValue(copies);
    if (auto* button = dialog_.findChild<QAbstractButton*>(QLatin1String(kCollate)))
        button->setChecked(collate);
    const char* name = duplex == QPrinter::DuplexLongSide ? kDuplexLong
        : duplex == QPrinter::DuplexShortSide            ? kDuplexShort
                                                         : kNoDuplex;
    if (auto* button = dialog_.findChild<QAbstractButton*>(QLatin1String(name)))
        if (button->isEnabled())
            button->setChecked(true);
}

QStringList Parts::CupsOptions() const
{
    if (!has(cupsOptionsName().toStdString()) || !dialog_.printer())
        return {};
    return dialog_.printer()->printEngine()->property(kCupsOptions).toStringList();
}

QList<QDialog*> Parts::PropertiesDialogs() const
{
    QList<QDialog*> found;
    for (QDialog* child : dialog_.findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (IsProperties(child))
            found << child;
    return found;
}

bool Parts::IsProperties(const QObject* object) const
{
    if (object->parent() != &dialog_ || !object->isWidgetType())
        return false;
    if (object->inherits(kPropertiesClass))
        return true;
    // Any other dialog of the print dialog's own but a message box would be
    // Properties under a new name: said once, and left as Qt shows it.
    if (qobject_cast<const QDialog*>(object) && !qobject_cast<const QMessageBox*>(object) && has(kPropertiesClass))
        log({QLatin1String(kPropertiesClass)});
    return false;
}

QComboBox* Parts::PaperList(QDialog& properties) const
{
    return has(kPageSize) ? properties.findChild<QComboBox*>(QLatin1String(kPageSize)) : nullptr;
}

Orientation Parts::ShownOrientation(QDialog& properties, QPageLayout::Orientation qt) const
{
    for (const auto& [name, value] : kOrientations)
        if (!has(name))
            return qt == QPageLayout::Landscape ? Orientation::Landscape : Orientation::Portrait;
    for (const auto& [name, value] : kOrientations)
        if (auto* button = properties.findChild<QAbstractButton*>(QLatin1String(name)); button && button->isChecked())
            return value;
    return Orientation::Portrait;
}

// Qt's page set-up hears of a new orientation only when its button is
// clicked. A button turned on in another way (an assistive technology's
// toggle) would show one orientation while Qt's page layout, and the preview
// and margins it shows, keep the other; such a button is clicked as well, once
// the change is done. Clicking a checked radio button changes nothing but
// tells Qt.
void Parts::ClickOrientationsTurnedOnOtherwise(QDialog& properties) const
{
    for (const auto& [name, value] : kOrientations) {
        auto* button = properties.findChild<QAbstractButton*>(QLatin1String(name));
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

std::vector<PrinterOption> Parts::PrinterOptions(QDialog& properties) const
{
    std::vector<PrinterOption> options;
    if (!has(kPpdOption) || !has(kOriginalChoice))
        return options;
    for (QComboBox* combo : properties.findChildren<QComboBox*>())
        if (const ppd_option_t* option = ppdOptionOf(combo))
            options.push_back({combo, option->keyword, option->choices[combo->currentData().toInt()].choice,
                               option->defchoice});
    return options;
}

void Parts::ShowChoice(const PrinterOption& option, const std::string& choice) const
{
    const ppd_option_t* ppd = ppdOptionOf(option.combo);
    for (int i = 0; ppd && i < option.combo->count(); ++i) {
        const int index = option.combo->itemData(i).toInt();
        if (choice == ppd->choices[index].choice) {
            option.combo->setCurrentIndex(i);
            option.combo->setProperty(kOriginalChoice, index);
        }
    }
}

} // namespace QtPrintDialogInternals
