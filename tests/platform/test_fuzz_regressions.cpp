// Every seed and every input that once crashed a fuzz target, replayed through
// the same code in the normal test run.
#include "Exception.h"
#include "TBitmap.h"
#include "TGIFImage.h"
#include "fuzz/DibFuzz.h"
#include "support/Pixels.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Kind is the subfolder, "gif" or "dib". Seeds come before regressions, each sorted by name, so
// the replay order is stable. A folder that does not exist adds nothing and raises no error.
QStringList inputs(const QString& kind)
{
    QStringList files;
    for (const QString& folder : {QStringLiteral("corpus/"), QStringLiteral("regressions/")}) {
        const QDir dir(QStringLiteral(SOURCE_DIR "/tests/fuzz/") + folder + kind);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
            files << dir.filePath(name);
    }
    return files;
}

} // namespace

TEST(FuzzRegressions, GifInputsDecodeOrFailCleanly)
{
    const QStringList files = inputs(QStringLiteral("gif"));
    // Without this, a wrong path would leave the loop nothing to do and the test would pass.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray data = readFile(file);
        TGIFImage gif;
        try {
            gif.LoadFromMemory(std::as_bytes(std::span(data.constData(), std::size_t(data.size()))));
        } catch (const Exception&) {
            // Exception is the one accepted way to refuse an input; any other type escapes and
            // fails the test. An input that does decode must also convert to an 8-bit bitmap of
            // the same width.
            continue;
        }
        TBitmap bitmap;
        bitmap.Assign(gif);
        EXPECT_EQ(bitmap.Width(), gif.Width());
        EXPECT_EQ(bitmap.BitsPerPixel(), 8);
    }
}

TEST(FuzzRegressions, DibInputsDrawOrAreRefused)
{
    const QStringList files = inputs(QStringLiteral("dib"));
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray data = readFile(file);
        // No result is checked here: a file passes if the call returns without crashing, throwing
        // or reporting a failure itself.
        runDibCase(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()));
    }
}
