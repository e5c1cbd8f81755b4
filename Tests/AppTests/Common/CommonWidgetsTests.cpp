// Shared pieces the views build on: the faint and accent tones, stored flags that come back
// from the INI file as text, preference writes that wait for a quiet moment, and the one-line label that cuts crawled text instead of widening
// its column.
#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SettingsTestSupport.h"
#include <Common/ElidedLabel.h>
#include <CrawlLog/CrawlLogViewState.h>
#include <Common/Preferences.h>
#include <Common/ToneColor.h>

namespace pelmora {
namespace {

TEST(ToneColor, QuaternaryIsFainterThanTertiaryAndAccentIsTheHighlight) {
    const QPalette palette = QApplication::palette();
    const QColor quaternary = toneColor(Tone::quaternary, palette);
    EXPECT_LT(quaternary.alphaF(), 0.5);
    EXPECT_EQ(quaternary.rgb(), palette.color(QPalette::Active, QPalette::Text).rgb());
    EXPECT_EQ(toneColor(Tone::accent, palette), palette.color(QPalette::Active, QPalette::Highlight));
    // The signal colours stay fixed whatever the palette.
    QPalette dark = palette;
    dark.setColor(QPalette::Text, Qt::white);
    EXPECT_EQ(toneColor(Tone::orange, dark), toneColor(Tone::orange, palette));
}

TEST(Preferences, AFlagReadsBackAfterTheFileWasWrittenAndReadAgain) {
    testing::clearPreferences();
    const QString key = QStringLiteral("org.pelmora.Test.flag");
    EXPECT_EQ(Preferences().flag(key), std::nullopt);
    Preferences().setFlag(key, false);
    {
        Preferences written;
        written.sync();
    }
    // A fresh reader sees the INI file's text, not the value written in this process.
    QSettings().sync();
    EXPECT_EQ(Preferences().flag(key), std::optional<bool>(false));
    Preferences().setFlag(key, true);
    EXPECT_EQ(Preferences().flag(key), std::optional<bool>(true));
    Preferences().setString(key, QStringLiteral("vielleicht"));
    EXPECT_EQ(Preferences().flag(key), std::nullopt);
    testing::clearPreferences();
}

// Changes from a burst of keystrokes or a drag wait for a quiet moment and are then written once;
// until then every reader of the process sees them, and a flush (as at quit) writes them at once.
class PreferenceWrites : public ::testing::Test {
protected:
    void SetUp() override {
        // Changes earlier tests left pending, or a write under way, would count here.
        Preferences::flush();
        testing::clearPreferences();
    }
    void TearDown() override {
        Preferences::setQuietPeriod(std::chrono::milliseconds(400));
        testing::clearPreferences();
    }
    const QString iniPath = testing::preferences().fileName();
};

TEST_F(PreferenceWrites, ABurstOfChangesIsWrittenOnceOnFlushAndReadsBackFromTheFile) {
    const QString key = QStringLiteral("org.pelmora.Test.burst");
    Preferences::setQuietPeriod(std::chrono::hours(1));
    const std::uint64_t before = Preferences::writesToDisk();
    for (int i = 0; i < 50; ++i) {
        Preferences().setBytes(key, "wert-" + QByteArray::number(i));
        // Qt's own write after a change would run here, on the GUI thread.
        QCoreApplication::processEvents();
    }
    Preferences preferences;
    CrawlLogViewState view(preferences);
    for (int height = 200; height < 300; ++height) view.setHeight(height);
    EXPECT_EQ(Preferences().bytes(key), QByteArray("wert-49"));
    EXPECT_EQ(view.height(), 299);
    EXPECT_EQ(Preferences::writesToDisk(), before);
    EXPECT_EQ(testing::readFile(iniPath).find("wert-49"), std::string::npos);

    Preferences::flush();
    EXPECT_EQ(Preferences::writesToDisk(), before + 1);
    const std::string file = testing::readFile(iniPath);
    EXPECT_NE(file.find("wert-49"), std::string::npos);
    EXPECT_NE(file.find("height=299"), std::string::npos);
    // A reader of its own, as another process is, finds the values in the file.
    QTemporaryDir copy;
    const QString copied = copy.filePath(QStringLiteral("copy.conf"));
    testing::writeFile(copied, file);
    QSettings fresh(copied, QSettings::IniFormat);
    EXPECT_EQ(fresh.value(key).toByteArray(), QByteArray("wert-49"));
    EXPECT_EQ(fresh.value(QString::fromLatin1(CrawlLogViewState::heightKey)).toDouble(), 299);
    Preferences::flush();
    EXPECT_EQ(Preferences::writesToDisk(), before + 1) << "nothing left to write";
}

TEST_F(PreferenceWrites, AChangeIsWrittenAfterTheQuietPeriodWithoutTheEventLoop) {
    const QString key = QStringLiteral("org.pelmora.Test.quiet");
    Preferences::setQuietPeriod(std::chrono::milliseconds(20));
    const std::uint64_t before = Preferences::writesToDisk();
    Preferences().setString(key, QStringLiteral("geschrieben"));
    for (int waited = 0; Preferences::writesToDisk() == before && waited < 1000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Preferences::writesToDisk(), before + 1);
    EXPECT_NE(testing::readFile(iniPath).find("quiet=geschrieben"), std::string::npos);
}

TEST(ElidedLabel, ALongTextIsCutToTheWidthAndKeptWhole) {
    const QString host = QStringLiteral("ein-sehr-langer-hostname-der-nicht-in-die-spalte-passt.beispiel.de");
    ElidedLabel label(host, Qt::ElideMiddle);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    label.resize(120, label.sizeHint().height());
    label.show();
    QTest::qWait(1);
    EXPECT_TRUE(label.isElided());
    EXPECT_TRUE(label.text().contains(QStringLiteral("\u2026")));
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), 120);
    EXPECT_EQ(label.fullText(), host);
    // It asks for no more than the ellipsis: the column decides its width.
    EXPECT_LT(label.minimumSizeHint().width(), 40);
    label.resize(label.fontMetrics().horizontalAdvance(host) + 10, label.height());
    QTest::qWait(1);
    EXPECT_FALSE(label.isElided());
    label.setFullText(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(label.text(), QStringLiteral("<b>x</b>"));
}

}  // namespace
}  // namespace pelmora
