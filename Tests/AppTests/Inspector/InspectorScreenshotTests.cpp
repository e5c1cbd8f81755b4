// The screenshot card over real files in a temporary folder: the image of a rendered row, the
// note for a missing or undecodable file, quick row changes with a reader that is held back,
// and the hand-over to the file manager (recorded).
#include <QAbstractButton>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "AppTestSupport.h"
#include <Common/RecordingDesktop.h>
#include <Inspector/InspectorGroup.h>
#include <Inspector/InspectorScreenshot.h>

namespace pelmora {
namespace {

class InspectorScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The expanded state is kept in the settings, so a leftover value could open the card that
        // the first test expects to be closed.
        QSettings().remove(InspectorScreenshot::expandedKey);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The file name is the URL hash as 16 lower-case hex digits: 42 is 0x2a.
        ASSERT_TRUE(image.save(folder.filePath(QStringLiteral("000000000000002a.png")), "PNG"));
        // Hash 7 has a file that can be opened but not decoded, unlike hash 8, for which no file
        // exists.
        QFile garbage(folder.filePath(QStringLiteral("0000000000000007.png")));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write("kein Bild, nur Bytes");
    }

    // A failed ASSERT returns from this helper alone, so after a timeout the test itself carries
    // on.
    void waitForLoad(const InspectorScreenshot& card) {
        ASSERT_TRUE(testing::waitUntil([&] { return !card.isLoading(); }));
    }

    QTemporaryDir folder;
    RecordingDesktop desktop;
};

TEST_F(InspectorScreenshotTest, ShowsTheRowsImageOrTheNoteAndLoadsWhileClosed) {
    InspectorScreenshot card(folder.path(), 42, desktop);
    card.resize(300, 400);
    card.show();
    EXPECT_FALSE(card.group()->isExpanded()) << "closed by default";
    EXPECT_TRUE(card.filePath().endsWith(QStringLiteral("/000000000000002a.png")));
    // The group is still closed here, so loading can't depend on it being expanded.
    waitForLoad(card);
    EXPECT_FALSE(card.isMissing());
    EXPECT_EQ(card.image().size(), QSize(40, 30));

    card.group()->setExpanded(true);
    EXPECT_TRUE(card.imageLabel()->isVisible());
    card.revealButton()->click();
    ASSERT_EQ(desktop.revealed.size(), 1u);
    EXPECT_EQ(desktop.revealed[0], folder.filePath(QStringLiteral("000000000000002a.png")));

    struct Case {
        std::uint64_t hash;
        const char* what;
    };
    for (const Case& c : {Case{7, "undecodable bytes"}, Case{8, "no file"}}) {
        SCOPED_TRACE(c.what);
        // The same card is used again, so the image of the previous row has to be cleared and not
        // just covered by the note.
        card.setUrlHash(c.hash);
        waitForLoad(card);
        EXPECT_TRUE(card.isMissing());
        EXPECT_TRUE(card.image().isNull());
        EXPECT_TRUE(card.noteLabel()->isVisible());
        EXPECT_EQ(card.noteLabel()->text(), InspectorScreenshot::missingNote);
    }
}

TEST_F(InspectorScreenshotTest, AReadThatEndsAfterTheRowChangedIsDropped) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    auto fast = InspectorScreenshot::fileReader();
    // The read of the missing row 8 is held until the card has moved on to 42 and loaded it.
    InspectorScreenshot::ImageReader reader = [&](const QString& path) -> std::optional<QImage> {
        if (path.endsWith(QStringLiteral("0000000000000008.png"))) {
            // Blocks the thread that reads. The test can only get past it because reading happens
            // away from the main thread.
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
        }
        return fast(path);
    };
    InspectorScreenshot card(folder.path(), 8, desktop, reader);
    card.setUrlHash(7);
    card.setUrlHash(42);
    // Row 8 is still being read, so isLoading() has to refer to the latest request and not to any
    // that is open.
    waitForLoad(card);
    ASSERT_FALSE(card.isMissing());
    {
        // The flag is set under the mutex, so the waiting reader can't miss the change between its
        // check and its sleep.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    // Waits until the held read has really ended; the event processing after it then delivers the
    // late result. Without both steps the checks could pass before that result arrives.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(card.urlHash(), 42u);
    EXPECT_FALSE(card.isMissing()) << "the late result of row 8 must not replace row 42's image";
    EXPECT_EQ(card.image().size(), QSize(40, 30));
}

}  // namespace
}  // namespace pelmora
