// The symbols of toolbar, sidebar and sheets: taken from the installed freedesktop theme, and
// without one drawn by meaning, never replaced by an unrelated standard picture.
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QStyle>

#include <gtest/gtest.h>

#include <string_view>

#include <Common/SymbolIcon.h>

namespace pelmora {
namespace {

QImage picture(const QIcon& icon) { return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); }

constexpr std::string_view allSymbols[] = {
    "line.3.horizontal.decrease.circle",
    "xmark.circle.fill",
    "magnifyingglass",
    "plus",
    "minus.circle",
    "ellipsis.circle",
    "trash",
    "exclamationmark.triangle",
    "info.circle",
    "checkmark.circle",
    "xmark.circle",
    "questionmark.circle",
    "equal.circle",
    "arrow.right",
    "arrow.right.circle",
    "chart.bar.doc.horizontal",
    "tablecells",
    "list.bullet.indent",
    "doc.on.doc",
    "point.3.connected.trianglepath.dotted",
    "map",
    "tablecells.badge.ellipsis",
    "slider.horizontal.3",
    "arrow.left.arrow.right",
    "globe",
    "play.fill",
    "pause.fill",
    "stop.fill",
    "gearshape",
    "clock.arrow.circlepath",
    "checklist",
    "square.and.arrow.up",
    "sidebar.right",
    "list.bullet.rectangle",
    "doc.tessel",
    "doc",
    "square.grid.2x2",
    "chevron.right",
    "exclamationmark.triangle.fill",
    "exclamationmark.octagon.fill",
    "arrow.turn.down.right",
    "function",
    "checkmark.seal.fill",
    "circle.dashed",
    "gearshape.2",
    "waveform.path.ecg",
    "plus.magnifyingglass",
    "minus.magnifyingglass",
    "arrow.up.left.and.arrow.down.right",
};

TEST(SymbolIcon, EverySymbolHasAStandInThatDrawsSomething) {
    for (const std::string_view symbol : allSymbols) {
        SCOPED_TRACE(std::string(symbol));
        const QIcon fallback = symbolFallback(symbol);
        ASSERT_FALSE(fallback.isNull());
        EXPECT_FALSE(picture(fallback).isNull());
        EXPECT_FALSE(symbolIcon(symbol).isNull());
    }
    EXPECT_TRUE(symbolIcon("kein.symbol").isNull());
    EXPECT_TRUE(symbolFallback("kein.symbol").isNull());
}

TEST(SymbolIcon, ATintedSymbolShowsOnlyItsTint) {
    // Severity icons carry their meaning in their colour: every visible pixel is the tint, and a
    // filled warning shape keeps its exclamation mark as a hole.
    const QColor orange(0xF0, 0x8A, 0x00);
    for (const std::string_view symbol : {"exclamationmark.triangle.fill", "info.circle", "chevron.right"}) {
        SCOPED_TRACE(std::string(symbol));
        const QImage image = symbolPixmap(symbol, 32, orange).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        int painted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 255) continue;
                ++painted;
                EXPECT_EQ(pixel.rgb(), orange.rgb());
            }
        }
        EXPECT_GT(painted, 0);
    }
    const QImage triangle = symbolPixmap("exclamationmark.triangle.fill", 32, orange).toImage();
    EXPECT_EQ(triangle.pixelColor(16, 18).alpha(), 0);  // the mark's stroke is cut out
    EXPECT_EQ(triangle.pixelColor(16, 27).alpha(), 255);  // below the dot, inside the shape
    EXPECT_TRUE(symbolPixmap("kein.symbol", 16, orange).isNull());
}

TEST(SymbolIcon, StandInsAreNotUnrelatedPictures) {
    // Pictures that once stood in for these symbols and mean something else.
    struct Row {
        std::string_view symbol;
        QStyle::StandardPixmap unrelated;
        const char* why;
    };
    const Row rows[] = {
        {"square.and.arrow.up", QStyle::SP_DialogSaveButton, "a floppy disk for Exportieren"},
        {"ellipsis.circle", QStyle::SP_TitleBarMenuButton, "the toolkit's logo for Profile verwalten"},
        {"gearshape", QStyle::SP_ComputerIcon, "a computer for Crawl-Einstellungen"},
        {"map", QStyle::SP_DirHomeIcon, "a house for Sitemap-Abgleich"},
        {"sidebar.right", QStyle::SP_ArrowRight, "an arrow for Inspector"},
        {"slider.horizontal.3", QStyle::SP_ToolBarHorizontalExtensionButton, "a chevron for Einstellungen"},
        {"plus", QStyle::SP_FileDialogNewFolder, "a new folder for adding a row"},
        {"magnifyingglass", QStyle::SP_FileDialogContentsView, "a file view for search"},
        {"arrow.left.arrow.right", QStyle::SP_BrowserReload, "reload for the comparison"},
        {"clock.arrow.circlepath", QStyle::SP_BrowserReload, "reload for Geplante Crawls"},
        {"chart.bar.doc.horizontal", QStyle::SP_FileDialogInfoView, "an info sign for Übersicht"},
        {"equal.circle", QStyle::SP_MediaPause, "pause for unverändert"},
    };
    QStyle* style = QApplication::style();
    ASSERT_NE(style, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_NE(picture(symbolFallback(row.symbol, style)), picture(style->standardIcon(row.unrelated)));
    }
}

TEST(SymbolIcon, TheInstalledFreedesktopThemeIsUsedWithoutADesktopSession) {
    bool installed = false;
    for (const char* folder : {"/usr/share/icons/Adwaita/index.theme", "/usr/local/share/icons/Adwaita/index.theme"}) {
        installed = installed || QFileInfo::exists(QString::fromLatin1(folder));
    }
    if (!installed) GTEST_SKIP() << "no freedesktop icon theme installed (Scripts/setup installs adwaita-icon-theme)";
    ensureDesktopIconTheme();
    EXPECT_FALSE(QIcon::themeName().isEmpty());
    // Toolbar symbols the theme has: they come from it, not from a stand-in.
    struct Row {
        std::string_view symbol;
        const char* themeName;
    };
    const Row rows[] = {
        {"play.fill", "media-playback-start"},
        {"pause.fill", "media-playback-pause"},
        {"stop.fill", "media-playback-stop"},
        {"square.and.arrow.up", "document-send"},
        {"gearshape", "preferences-system"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.themeName);
        EXPECT_EQ(symbolIcon(row.symbol).name(), QString::fromLatin1(row.themeName));
    }
}

TEST(SymbolIcon, EachSymbolIsBuiltOnceUntilItsThemeOrInkChanges) {
    // Views ask for their symbols on every repaint; a lookup on disk each time stalled the window.
    const QIcon first = symbolIcon("magnifyingglass");
    EXPECT_EQ(symbolIcon("magnifyingglass").cacheKey(), first.cacheKey());
    const QColor orange(0xF0, 0x8A, 0x00);
    const QPixmap tinted = symbolPixmap("chevron.right", 12, orange);
    EXPECT_EQ(symbolPixmap("chevron.right", 12, orange).cacheKey(), tinted.cacheKey());
    // Another size or tint is another picture.
    EXPECT_NE(symbolPixmap("chevron.right", 14, orange).cacheKey(), tinted.cacheKey());
    EXPECT_NE(symbolPixmap("chevron.right", 12, Qt::red).cacheKey(), tinted.cacheKey());

    // A changed theme or palette ink builds the symbols again (a drawn one shows it: the theme's
    // own icons come from Qt's cache of theme icons, the same picture again).
    const QIcon drawnBefore = symbolIcon("equal.circle");
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("pelmora-test-theme"));
    EXPECT_NE(symbolIcon("equal.circle").cacheKey(), drawnBefore.cacheKey());
    QIcon::setThemeName(theme);
    const QPalette palette = QApplication::palette();
    QPalette inked = palette;
    inked.setColor(QPalette::WindowText, QColor(0x12, 0x34, 0x56));
    QApplication::setPalette(inked);
    const QImage drawn = symbolIcon("equal.circle").pixmap(16, 16).toImage();
    QApplication::setPalette(palette);
    EXPECT_NE(drawn, symbolIcon("equal.circle").pixmap(16, 16).toImage());
}

}  // namespace
}  // namespace pelmora
