// Start-up keeps what drawing needs of Qt's global pool, where Qt 6.4 shares
// its drawing out: the pool's threads, started then, are all there is, and
// work handed to it later starts no thread. (Later Qt shares its drawing out
// to a pool of its own instead; the loop's watch bounds that, test_LoopWatch.)
#include "TApplication.h"
#include "ProcessLimits.h"

#include <QDir>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QSet<QString> threadsOfThisProcess()
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(tasks.begin(), tasks.end());
}

} // namespace

TEST(StartUp, LeavesNoThreadForTheGlobalPoolToStart)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = std::min(QThread::idealThreadCount(), processlimits::kMostPoolThreads);
    EXPECT_EQ(pool->maxThreadCount(), threads);
    EXPECT_EQ(pool->expiryTimeout(), -1);
    const QSet<QString> before = threadsOfThisProcess();
    // More pieces than threads.
    QSemaphore ran;
    for (int i = 0; i < 4 * threads; ++i)
        pool->start([&ran] { ran.release(); });
    ran.acquire(4 * threads);
    const QSet<QString> started = threadsOfThisProcess() - before;
    EXPECT_TRUE(started.isEmpty()) << "threads started: " << started.values().join(QLatin1Char(' ')).toStdString();
}
