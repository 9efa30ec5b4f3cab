#pragma once

#include "CupsDestination.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>

class QDialog;

namespace QtPrintDialogInternals {
class Parts;
}

// While this lives, the Properties dialog of the current printer opens on the
// current paper and printer-specific choices; Qt itself would show the
// queue's defaults there (the orientation it takes from the dialog's printer).
// Tells which Properties dialogs the user saw, and has each checked as it
// first shows.
class PropertiesPreset : public QObject {
public:
    // The current printer, by its dialog name, with its paper in millimetres
    // and the settings chosen for it; no printer is preset for an empty name.
    PropertiesPreset(QtPrintDialogInternals::Parts& parts, const QString& printer, const QSizeF& paper,
                     const JobOptions& chosen);
    ~PropertiesPreset() override;

    bool seen(QDialog* properties) const { return seen_.contains(properties); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void preset(QDialog* properties);
    void applyPaper(QDialog* properties);
    void remember(QDialog* properties);

    QtPrintDialogInternals::Parts& parts_;
    const JobOptions chosen_;
    QString id_;
    QSizeF size_;
    QList<QPointer<QDialog>> seen_;
};
