// Start-up keeps what drawing needs: Qt's drawing shares its work out to
// thread pools and waits for every piece, and a pool thread started later,
// when none can be had, never comes. After start-up, drawing starts no thread.
#include "TApplication.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

namespace {

QSet<QString> threadsOfThisProcess()
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(tasks.begin(), tasks.end());
}

} // namespace

TEST(StartUp, LeavesNoThreadForDrawingToStart)
{
    const QSet<QString> before = threadsOfThisProcess();
    // Large enough to be shared out: conversions, a smooth scale, a fill and a painted copy.
    QImage image(2000, 1500, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    for (const QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32, QImage::Format_Indexed8,
                                        QImage::Format_Grayscale8, QImage::Format_ARGB32_Premultiplied})
        EXPECT_EQ(image.convertToFormat(format).format(), format);
    EXPECT_EQ(image.scaled(2400, 1800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).width(), 2400);
    QImage copy(2000, 1500, QImage::Format_RGB32);
    {
        QPainter painter(&copy);
        painter.fillRect(copy.rect(), Qt::white);
        painter.drawImage(copy.rect(), image);
    }
    const QSet<QString> started = threadsOfThisProcess() - before;
    EXPECT_TRUE(started.isEmpty()) << "threads started: " << started.values().join(QLatin1Char(' ')).toStdString();
}
