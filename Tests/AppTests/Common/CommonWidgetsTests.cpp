// Shared pieces the views build on: the faint and accent tones, stored flags that come back
// from the INI file as text, and the one-line label that cuts crawled text instead of widening
// its column.
#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include <Common/ElidedLabel.h>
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
