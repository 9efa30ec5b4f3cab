/*
 * Carries earlier print choices into Qt's Properties dialogs. An application-wide event filter
 * catches the first show of each one and, if the printer selected is the one the choices belong
 * to, sets its paper and options. From then on size_ follows the paper the person confirms, and a
 * cancelled dialog is set back to it.
 */
#include "PropertiesPreset.h"

#include "QtPrintDialogInternals_p.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPageSize>

#include <cmath>

PropertiesPreset::PropertiesPreset(QtPrintDialogInternals::Parts& parts, const QString& printer, const QSizeF& paper,
                                   const JobOptions& chosen)
    : parts_(parts), chosen_(chosen), id_(printer), size_(paper)
{
    QCoreApplication::instance()->installEventFilter(this);
}

PropertiesPreset::~PropertiesPreset() { QCoreApplication::instance()->removeEventFilter(this); }

bool PropertiesPreset::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && parts_.IsProperties(watched)) {
        auto* properties = static_cast<QDialog*>(watched);
        // A dialog shown again is left alone: a second preset would overwrite what the person
        // changed and connect the signals twice.
        if (!seen_.contains(properties)) {
            seen_ << properties;
            parts_.CheckProperties(*properties);
            parts_.ClickOrientationsTurnedOnOtherwise(*properties);
            QComboBox* printers = parts_.PrinterList();
            // Choices made for one printer are not put on another's dialog.
            if (!id_.isEmpty() && printers && printers->currentText() == id_)
                preset(properties);
        }
    }
    return QObject::eventFilter(watched, event);
}

void PropertiesPreset::preset(QDialog* properties)
{
    applyPaper(properties);
    // Options without an earlier choice keep what Qt shows.
    for (const QtPrintDialogInternals::PrinterOption& option : parts_.PrinterOptions(*properties))
        if (const auto it = chosen_.find(option.keyword); it != chosen_.end())
            parts_.ShowChoice(option, it->second);
    // Cancelling Properties makes Qt go back to the queue's paper; the
    // paper last confirmed is what the dialog showed.
    connect(properties, &QDialog::accepted, this, [this, properties] { remember(properties); });
    connect(properties, &QDialog::rejected, this, [this, properties] { applyPaper(properties); });
}

void PropertiesPreset::applyPaper(QDialog* properties)
{
    QComboBox* sizes = parts_.PaperList(*properties);
    for (int i = 0; sizes && i < sizes->count(); ++i) {
        const QVariant data = sizes->itemData(i);
        if (!data.canConvert<QPageSize>())
            continue;
        const QSizeF size = data.value<QPageSize>().size(QPageSize::Millimeter);
        // Sizes match within 1 mm on both sides, which absorbs rounding: 209.9 x 297 finds 210 x
        // 297, while 215.9 x 279.4 does not. Without a match the list stays as it is.
        if (std::abs(size.width() - size_.width()) < 1 && std::abs(size.height() - size_.height()) < 1) {
            sizes->setCurrentIndex(i);
            break;
        }
    }
}

void PropertiesPreset::remember(QDialog* properties)
{
    // An entry that carries no page size leaves the remembered paper unchanged.
    if (QComboBox* sizes = parts_.PaperList(*properties))
        if (sizes->currentData().canConvert<QPageSize>())
            size_ = sizes->currentData().value<QPageSize>().size(QPageSize::Millimeter);
}
