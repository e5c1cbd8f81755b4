/*
 * Turns a symbol name into an icon or a tinted pixmap. The name is looked up in a fixed table, and
 * the picture comes from the icon theme, else from the style's standard icon, else from a line
 * drawing made here. symbolIcon and symbolPixmap first bring the theme search paths up to date,
 * then ask a shared cache, which runs the building code only on a miss. A name that is not in the
 * table gives an empty result. The cache and the remembered folders are static and unlocked, so
 * calls must stay on one thread, the GUI's.
 */
#include <Common/SymbolIcon.h>

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStandardPaths>
#include <QStyle>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>

namespace pelmora {

namespace {

// Line drawings for symbols that no standard icon shows, on a 16 × 16 grid.
enum class Glyph {
    // Has the value 0, so it is also what `{}` stands for in the table's glyph column.
    filter,
    magnifier,
    plus,
    minus,
    ellipsis,
    equal,
    barChart,
    connectedPoints,
    map,
    sliders,
    arrowsLeftRight,
    globe,
    gear,
    clock,
    shareUp,
    sidebarRight,
    logList,
    grid,
    chevronRight,
    triangleFill,
    octagonFill,
    arrowTurnDownRight,
    function,
    bellSlash,
    dashedCircle,
    waveform,
    magnifierPlus,
    magnifierMinus,
    arrowsOutward,
};

// One row of the table. The sources are tried in the order theme name, standard icon, drawing. A
// standard icon, where given, ends the search: the glyph is not tried after it.
struct SymbolEntry {
    std::string_view symbol;
    const char* themeName;  // null: the theme has no icon of this meaning
    // A standard icon that shows the same thing, else a drawing of the symbol.
    std::optional<QStyle::StandardPixmap> standard;
    // Used only when `standard` is empty. Rows with a standard icon leave it as `{}`, which is
    // formally Glyph::filter but is not drawn for them.
    Glyph glyph;
};

// The rows point at string literals and live as long as the program, so pointers to them may be
// kept. Different symbols may share a theme name and a drawing, as gearshape and gearshape.2 do. A
// new row without a standard icon needs a real glyph, or it would show the filter.
constexpr SymbolEntry symbols[] = {
    {"line.3.horizontal.decrease.circle", "view-filter", std::nullopt, Glyph::filter},
    {"xmark.circle.fill", "edit-clear", QStyle::SP_LineEditClearButton, {}},
    {"magnifyingglass", "edit-find", std::nullopt, Glyph::magnifier},
    // The map views' zoom controls.
    {"plus.magnifyingglass", "zoom-in", std::nullopt, Glyph::magnifierPlus},
    {"minus.magnifyingglass", "zoom-out", std::nullopt, Glyph::magnifierMinus},
    {"arrow.up.left.and.arrow.down.right", "zoom-fit-best", std::nullopt, Glyph::arrowsOutward},
    // The crawl settings sheet.
    {"plus", "list-add", std::nullopt, Glyph::plus},
    {"minus.circle", "list-remove", std::nullopt, Glyph::minus},
    {"ellipsis.circle", "view-more", std::nullopt, Glyph::ellipsis},
    {"trash", "edit-delete", QStyle::SP_TrashIcon, {}},
    {"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning, {}},
    {"bell.slash", "notifications-disabled", std::nullopt, Glyph::bellSlash},
    {"info.circle", "dialog-information", QStyle::SP_MessageBoxInformation, {}},
    {"checkmark.circle", "emblem-ok", QStyle::SP_DialogApplyButton, {}},
    {"xmark.circle", "dialog-error", QStyle::SP_DialogCancelButton, {}},
    {"questionmark.circle", "dialog-question", QStyle::SP_MessageBoxQuestion, {}},
    // No freedesktop icon means "unchanged": always the drawing.
    {"equal.circle", nullptr, std::nullopt, Glyph::equal},
    {"arrow.right", "go-next", QStyle::SP_ArrowRight, {}},
    {"arrow.right.circle", "go-next", QStyle::SP_ArrowForward, {}},
    // Main window: sidebar, toolbar and recovery sheet.
    {"chart.bar.doc.horizontal", "x-office-spreadsheet", std::nullopt, Glyph::barChart},
    {"tablecells", "view-list-details", QStyle::SP_FileDialogDetailedView, {}},
    // A computation waiting to run: the reports pane before its first run.
    {"function", "accessories-calculator", std::nullopt, Glyph::function},
    {"list.bullet.indent", "view-list-tree", QStyle::SP_FileDialogListView, {}},
    {"doc.on.doc", "edit-copy", QStyle::SP_FileIcon, {}},
    {"point.3.connected.trianglepath.dotted", "network-workgroup", std::nullopt, Glyph::connectedPoints},
    {"map", "mark-location", std::nullopt, Glyph::map},
    {"tablecells.badge.ellipsis", "x-office-document", QStyle::SP_FileDialogContentsView, {}},
    {"slider.horizontal.3", "configure", std::nullopt, Glyph::sliders},
    {"arrow.left.arrow.right", "object-flip-horizontal", std::nullopt, Glyph::arrowsLeftRight},
    {"globe", "applications-internet", std::nullopt, Glyph::globe},
    {"play.fill", "media-playback-start", QStyle::SP_MediaPlay, {}},
    {"pause.fill", "media-playback-pause", QStyle::SP_MediaPause, {}},
    {"stop.fill", "media-playback-stop", QStyle::SP_MediaStop, {}},
    {"gearshape", "preferences-system", std::nullopt, Glyph::gear},
    {"clock.arrow.circlepath", "appointment-new", std::nullopt, Glyph::clock},
    {"checklist", "view-list-text", QStyle::SP_FileDialogListView, {}},
    {"square.and.arrow.up", "document-send", std::nullopt, Glyph::shareUp},
    {"sidebar.right", "view-right-pane", std::nullopt, Glyph::sidebarRight},
    {"list.bullet.rectangle", "text-x-generic", std::nullopt, Glyph::logList},
    {"square.grid.2x2", "view-grid", std::nullopt, Glyph::grid},
    // The semantic pane: its settings and the embedding of the page sample.
    {"gearshape.2", "preferences-system", std::nullopt, Glyph::gear},
    {"waveform.path.ecg", "utilities-system-monitor", std::nullopt, Glyph::waveform},
    // The inspector: disclosure, severities and the redirect line. Filled shapes are drawn, so
    // they take the colour of their meaning (a theme's warning icon brings its own).
    {"chevron.right", nullptr, std::nullopt, Glyph::chevronRight},
    {"exclamationmark.triangle.fill", nullptr, std::nullopt, Glyph::triangleFill},
    {"exclamationmark.octagon.fill", nullptr, std::nullopt, Glyph::octagonFill},
    {"arrow.turn.down.right", nullptr, std::nullopt, Glyph::arrowTurnDownRight},
    // The integrations sheet: a service connected, or not yet.
    {"checkmark.seal.fill", "emblem-ok", QStyle::SP_DialogApplyButton, {}},
    {"circle.dashed", nullptr, std::nullopt, Glyph::dashedCircle},
    // File types: the project document and generic data.
    {"doc.tessel", "application-x-org.pelmora.bestand", QStyle::SP_FileIcon, {}},
    {"doc", "application-octet-stream", QStyle::SP_FileIcon, {}},
};

// Exact, case-sensitive search from the top, so the first of two rows with the same symbol would
// win. Null means an unknown name, which the callers turn into an empty icon or pixmap.
const SymbolEntry* entryFor(std::string_view symbolName) {
    for (const SymbolEntry& entry : symbols) {
        if (entry.symbol == symbolName) return &entry;
    }
    return nullptr;
}

// Draws in grid units from 0 to 16 with y growing downwards. The caller must have scaled the
// painter to that grid and set a pen in the ink and no brush. Cases that need solid shapes set the
// brush to the pen's colour and leave it set, so a painter serves one glyph only. An enumerator
// without a case here would leave the picture blank.
void drawGlyph(QPainter& p, Glyph glyph) {
    const auto line = [&p](double x1, double y1, double x2, double y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); };
    // Takes the centre and the radius. It is a ring while the painter has no brush and a solid
    // disc once a case has set one.
    const auto dot = [&p](double x, double y, double r) { p.drawEllipse(QPointF(x, y), r, r); };
    switch (glyph) {
        case Glyph::filter:
            line(2, 4, 14, 4);
            line(4, 8, 12, 8);
            line(6, 12, 10, 12);
            break;
        case Glyph::magnifier:
            dot(6.5, 6.5, 4);
            line(9.5, 9.5, 14, 14);
            break;
        case Glyph::plus:
            line(8, 2.5, 8, 13.5);
            line(2.5, 8, 13.5, 8);
            break;
        case Glyph::minus:
            dot(8, 8, 6);
            line(4.5, 8, 11.5, 8);
            break;
        case Glyph::ellipsis:
            p.setBrush(p.pen().color());
            for (const double x : {3.5, 8.0, 12.5}) dot(x, 8, 1.3);
            break;
        case Glyph::equal:
            dot(8, 8, 6);
            line(5, 6.5, 11, 6.5);
            line(5, 9.5, 11, 9.5);
            break;
        case Glyph::barChart:
            p.drawRect(QRectF(2, 2, 12, 12));
            line(4.5, 5.5, 11, 5.5);
            line(4.5, 8, 8.5, 8);
            line(4.5, 10.5, 10, 10.5);
            break;
        case Glyph::connectedPoints:
            line(3, 12, 8, 3);
            line(8, 3, 13, 12);
            line(3, 12, 13, 12);
            p.setBrush(p.pen().color());
            dot(3, 12, 1.6);
            dot(8, 3, 1.6);
            dot(13, 12, 1.6);
            break;
        case Glyph::map:
            p.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(5.5, 2), QPointF(10.5, 3.5), QPointF(14.5, 2),
                                     QPointF(14.5, 12.5), QPointF(10.5, 14), QPointF(5.5, 12.5), QPointF(1.5, 14)}));
            // The folds join corners of the outline: at x 5.5 from y 2 to 12.5, at x 10.5 from y
            // 3.5 to 14. Moving a corner means moving its fold.
            line(5.5, 2, 5.5, 12.5);
            line(10.5, 3.5, 10.5, 14);
            break;
        case Glyph::sliders:
            for (const double y : {4.0, 8.0, 12.0}) line(2, y, 14, y);
            p.setBrush(p.pen().color());
            dot(10, 4, 1.6);
            dot(5, 8, 1.6);
            dot(11, 12, 1.6);
            break;
        case Glyph::arrowsLeftRight:
            line(2, 5, 14, 5);
            line(11, 2, 14, 5);
            line(11, 8, 14, 5);
            line(2, 11, 14, 11);
            line(5, 8, 2, 11);
            line(5, 14, 2, 11);
            break;
        case Glyph::globe:
            dot(8, 8, 6);
            p.drawEllipse(QPointF(8, 8), 2.6, 6);
            line(2, 8, 14, 8);
            break;
        case Glyph::gear: {
            // Eight teeth 45° apart run from radius 4.5, the rim of the body, to 6.5. Tooth 0 goes
            // from (12.5, 8) to (14.5, 8); tooth 2, at 90°, goes from (8, 12.5) to (8, 14.5),
            // which is downwards here.
            for (int tooth = 0; tooth < 8; ++tooth) {
                const double angle = tooth * std::numbers::pi / 4;
                line(8 + 4.5 * std::cos(angle), 8 + 4.5 * std::sin(angle), 8 + 6.5 * std::cos(angle),
                     8 + 6.5 * std::sin(angle));
            }
            dot(8, 8, 4.5);
            dot(8, 8, 1.6);
            break;
        }
        case Glyph::clock:
            dot(8, 8, 6);
            line(8, 8, 8, 4);
            line(8, 8, 11, 9.5);
            break;
        case Glyph::shareUp:
            p.drawPolyline(QPolygonF({QPointF(5, 6.5), QPointF(2.5, 6.5), QPointF(2.5, 14), QPointF(13.5, 14),
                                      QPointF(13.5, 6.5), QPointF(11, 6.5)}));
            line(8, 1.5, 8, 10);
            line(5, 4.5, 8, 1.5);
            line(11, 4.5, 8, 1.5);
            break;
        case Glyph::sidebarRight:
            p.drawRect(QRectF(1.5, 2.5, 13, 11));
            line(10, 2.5, 10, 13.5);
            break;
        case Glyph::logList:
            p.drawRect(QRectF(1.5, 2.5, 13, 11));
            for (const double y : {5.5, 8.0, 10.5}) line(4, y, 12, y);
            break;
        case Glyph::grid:
            // Squares of side 5 starting at 2 and 9 cover 2 to 7 and 9 to 14, which leaves a gap
            // of 2 between them and an equal margin of 2 outside.
            for (const double x : {2.0, 9.0}) {
                for (const double y : {2.0, 9.0}) p.drawRect(QRectF(x, y, 5, 5));
            }
            break;
        case Glyph::chevronRight:
            p.drawPolyline(QPolygonF({QPointF(6, 3), QPointF(11, 8), QPointF(6, 13)}));
            break;
        case Glyph::triangleFill:
        case Glyph::octagonFill: {
            p.setBrush(p.pen().color());
            if (glyph == Glyph::triangleFill) {
                p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(15, 14), QPointF(1, 14)}));
            } else {
                p.drawPolygon(QPolygonF({QPointF(5.5, 1), QPointF(10.5, 1), QPointF(15, 5.5), QPointF(15, 10.5),
                                         QPointF(10.5, 15), QPointF(5.5, 15), QPointF(1, 10.5), QPointF(1, 5.5)}));
            }
            // The exclamation mark is cut out of the shape.
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            // In Clear mode painting makes pixels transparent whatever the pen's colour, so only
            // the width of this copy matters. It works because drawnPixmap supplies a pixmap with
            // an alpha channel.
            QPen cut = p.pen();
            cut.setWidthF(1.8);
            p.setPen(cut);
            // The bar starts lower in the triangle because the shape is narrow near its tip: about
            // 3.4 units wide at y 4.5 and 5 at y 6. The octagon is already 12 wide at y 4.5.
            const double top = glyph == Glyph::triangleFill ? 6 : 4.5;
            line(8, top, 8, 9.5);
            // With the cutting pen still set, half its width of 1.8 would grow the dot from radius
            // 1.0 to 1.9. The brush set above still fills the dot, so the whole disc is cut out.
            p.setPen(Qt::NoPen);
            dot(8, 12, 1.0);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
        }
        case Glyph::arrowTurnDownRight:
            p.drawPolyline(QPolygonF({QPointF(3, 2), QPointF(3, 10), QPointF(13, 10)}));
            p.drawPolyline(QPolygonF({QPointF(10, 7), QPointF(13, 10), QPointF(10, 13)}));
            break;
        case Glyph::function: {
            // An italic f: hooked stem and crossbar.
            QPainterPath stem(QPointF(12, 2.5));
            stem.cubicTo(QPointF(9, 0.5), QPointF(7.5, 3), QPointF(7.5, 6));
            stem.lineTo(QPointF(6.8, 12));
            stem.cubicTo(QPointF(6.5, 14.5), QPointF(4.5, 15), QPointF(3, 13.5));
            p.drawPath(stem);
            line(4.5, 6.5, 11, 6.5);
            break;
        }
        case Glyph::magnifierPlus:
        case Glyph::magnifierMinus:
            dot(6.5, 6.5, 4.5);
            line(10, 10, 14.5, 14.5);
            line(4.5, 6.5, 8.5, 6.5);
            // The two magnifiers differ only in this upright stroke.
            if (glyph == Glyph::magnifierPlus) line(6.5, 4.5, 6.5, 8.5);
            break;
        case Glyph::arrowsOutward:
            line(2.5, 2.5, 13.5, 13.5);
            p.drawPolyline(QPolygonF({QPointF(2.5, 7), QPointF(2.5, 2.5), QPointF(7, 2.5)}));
            p.drawPolyline(QPolygonF({QPointF(9, 13.5), QPointF(13.5, 13.5), QPointF(13.5, 9)}));
            break;
        case Glyph::bellSlash:
            p.drawPolyline(QPolygonF({QPointF(3, 12), QPointF(4.5, 10), QPointF(4.5, 6.5), QPointF(8, 3),
                                      QPointF(11.5, 6.5), QPointF(11.5, 10), QPointF(13, 12), QPointF(3, 12)}));
            line(6.5, 14, 9.5, 14);
            line(2, 2, 14, 14);
            break;
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. Arc 1 starts
        // at 1 * 30 * 16 = 480 and spans 15 * 16 = 240, so it runs from 30° to 45°.
        case Glyph::dashedCircle:
            // Twelve arcs of 15° with gaps of the same size.
            for (int arc = 0; arc < 12; ++arc) p.drawArc(QRectF(2, 2, 12, 12), arc * 30 * 16, 15 * 16);
            break;
        case Glyph::waveform:
            p.drawPolyline(QPolygonF({QPointF(1.5, 9), QPointF(5, 9), QPointF(6.5, 5), QPointF(8.5, 13),
                                      QPointF(10.5, 3), QPointF(12, 9), QPointF(14.5, 9)}));
            break;
    }
}

// Renders one glyph in `ink` on a transparent square of `side` pixels, which must be positive. The
// pen's width is in grid units and grows with the drawing: 1.3 pixels at side 16, 2.6 at side 32.
QPixmap drawnPixmap(Glyph glyph, int side, const QColor& ink) {
    QPixmap pixmap(side, side);
    // A new pixmap's contents are undefined. Filling it with transparent also gives it the alpha
    // channel that the cut-out exclamation marks need.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 16.0, side / 16.0);
    QPen pen(ink, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    drawGlyph(painter, glyph);
    // The painter would otherwise still be active on the pixmap while it is being returned.
    painter.end();
    return pixmap;
}

// The ink is read once and fixed in the pixels, so the icon cannot follow a later palette change
// by itself. SymbolCache therefore watches this same palette colour and drops its icons when it
// changes; the two must go on reading the same role.
QIcon drawnIcon(Glyph glyph) {
    const QColor ink = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    QIcon icon;
    // QIcon shrinks a pixmap to fit a request but does not enlarge one, so 48 is the largest size
    // a drawn icon offers.
    for (const int side : {16, 22, 32, 48}) icon.addPixmap(drawnPixmap(glyph, side, ink));
    return icon;
}

// A theme counts as installed when a search path holds its folder with an index.theme. The answer
// depends on the current search paths, so these have to be extended before asking.
bool themeInstalled(const QString& theme) {
    for (const QString& folder : QIcon::themeSearchPaths()) {
        if (QFileInfo::exists(folder + QLatin1Char('/') + theme + QStringLiteral("/index.theme"))) return true;
    }
    return false;
}

// Icons and tinted pixmaps are asked for on every repaint (the sidebar's decoration role, row
// delegates), and a theme lookup walks the icon folders on disk: each is built once per symbol,
// style and size. Everything an icon is made from besides those keys (theme, fallback theme,
// search paths, the palette's ink for drawn symbols) forms the cache's context; when it changes,
// the cache starts again. GUI thread only, like QIcon and QPixmap themselves.
class SymbolCache {
public:
    QIcon icon(std::string_view symbol, const QStyle* style, const std::function<QIcon()>& make) {
        // Comes before the lookup, so that an entry made under another theme or ink is gone before
        // it could be found.
        refreshContext();
        // The key holds its own copy of the name, because the caller's string_view may not outlive
        // the call.
        auto key = std::make_tuple(std::string(symbol), style);
        if (auto found = icons_.find(key); found != icons_.end()) return found->second;
        return icons_.emplace(std::move(key), make()).first->second;
    }

    QPixmap pixmap(std::string_view symbol, int side, QRgb tint, const QStyle* style,
                   const std::function<QPixmap()>& make) {
        refreshContext();
        // The tint is part of the key, so one symbol in two colours takes two entries, and so does
        // each size.
        auto key = std::make_tuple(std::string(symbol), side, tint, style);
        if (auto found = pixmaps_.find(key); found != pixmaps_.end()) return found->second;
        // make() is evaluated as an argument, before the map is changed, so it may use the cache
        // itself. symbolPixmap's builder does: it calls symbolIcon, which enters icon() and could
        // even clear both maps.
        return pixmaps_.emplace(std::move(key), make()).first->second;
    }

    void clear() {
        icons_.clear();
        pixmaps_.clear();
    }

private:
    // Compares the ink and the two theme names with those the entries were made under, and empties
    // both maps when one differs. Search paths are not compared here; ensureDesktopIconTheme calls
    // clear() when it adds one.
    void refreshContext() {
        const QRgb ink = QApplication::palette().color(QPalette::Active, QPalette::WindowText).rgba();
        const QString theme = QIcon::themeName();
        const QString fallback = QIcon::fallbackThemeName();
        if (ink == ink_ && theme == theme_ && fallback == fallback_) return;
        clear();
        ink_ = ink;
        theme_ = theme;
        fallback_ = fallback;
    }

    std::map<std::tuple<std::string, const QStyle*>, QIcon> icons_;
    std::map<std::tuple<std::string, int, QRgb, const QStyle*>, QPixmap> pixmaps_;
    QRgb ink_ = 0;
    QString theme_;
    QString fallback_;
};

SymbolCache& symbolCache() {
    static SymbolCache cache;
    return cache;
}

}  // namespace

// Adds the desktop's icon folders to Qt's search paths and then settles the theme and the fallback
// theme. Both public lookups call it first, so it must stay cheap: while the list of data folders
// is the same as last time, it returns before touching the disk.
void ensureDesktopIconTheme() {
    // Cheap to ask (the environment only); the folders are searched again when it changed.
    static QStringList seen;
    const QStringList dataFolders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    if (dataFolders == seen) return;
    seen = dataFolders;
    QStringList paths = QIcon::themeSearchPaths();
    bool added = false;
    for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                           QStandardPaths::LocateDirectory)) {
        // Folders already listed keep their place and are not entered twice; new ones go to the
        // end, behind them.
        if (!paths.contains(folder)) {
            paths.append(folder);
            added = true;
        }
    }
    if (added) {
        QIcon::setThemeSearchPaths(paths);
        // Without this, a symbol that had fallen back to a standard icon or a drawing would keep
        // it, although the new folders may hold its theme icon.
        symbolCache().clear();
    }
    // Without a desktop session nothing names a theme and no lookup finds anything but hicolor:
    // take the freedesktop theme the setup installs. Its legacy folders hold the full-colour
    // action icons, and it inherits hicolor, where the document type's icon lies.
    const QString adwaita = QStringLiteral("Adwaita");
    const QString current = QIcon::themeName();
    if (current.isEmpty() || current == QStringLiteral("hicolor")) {
        // A theme named by the desktop is left alone; only an empty name or hicolor is replaced.
        // This has to follow the change of search paths, since themeInstalled looks nowhere else.
        QIcon::setThemeName(themeInstalled(adwaita) ? adwaita : QStringLiteral("hicolor"));
    }
    // Also applies under another theme, where Adwaita then supplies icons which that theme lacks.
    // The cache need not be cleared here, as it notices changed theme names at the next lookup.
    if (themeInstalled(adwaita) && QIcon::fallbackThemeName() != adwaita) QIcon::setFallbackThemeName(adwaita);
}

// Gives the icon for a symbol without asking the theme. Nothing is cached at this level, so a
// direct call builds or fetches the icon anew; symbolIcon reaches it through the cache.
QIcon symbolFallback(std::string_view symbolName, const QStyle* style) {
    const SymbolEntry* entry = entryFor(symbolName);
    if (entry == nullptr) return {};
    if (!entry->standard) return drawnIcon(entry->glyph);
    // A null style means the application's own.
    const QStyle* source = style ? style : QApplication::style();
    return source ? source->standardIcon(*entry->standard) : QIcon();
}

// Gives the symbol in a single colour. A row with neither theme name nor standard icon, such as
// equal.circle, is drawn directly in the tint. Others go through symbolIcon and are recoloured:
// line.3.horizontal.decrease.circle has a theme name, so even its drawn fallback arrives in the
// palette's ink and is tinted afterwards.
QPixmap symbolPixmap(std::string_view symbolName, int side, const QColor& tint, const QStyle* style) {
    const SymbolEntry* entry = entryFor(symbolName);
    // Rejecting sizes of zero or less here keeps them from drawnPixmap and out of the cache.
    if (entry == nullptr || side <= 0) return {};
    ensureDesktopIconTheme();
    return symbolCache().pixmap(symbolName, side, tint.rgba(), style, [&]() -> QPixmap {
        if (entry->themeName == nullptr && !entry->standard) return drawnPixmap(entry->glyph, side, tint);
        // A theme or standard icon becomes a silhouette in the tint.
        QPixmap pixmap = symbolIcon(symbolName, style).pixmap(side, side);
        // An icon with nothing to show gives a null pixmap, which a painter cannot paint on; it is
        // returned, and cached, as it is.
        if (pixmap.isNull()) return pixmap;
        QPainter painter(&pixmap);
        // SourceIn scales the tint by the alpha already in the pixmap: opaque pixels take the full
        // tint, half-transparent edges half of it, and empty ones stay empty. The icon's own
        // colours are lost.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), tint);
        painter.end();
        return pixmap;
    });
}

// Gives the symbol in the theme's or style's own colours, or drawn in the palette's ink.
QIcon symbolIcon(std::string_view symbolName, const QStyle* style) {
    const SymbolEntry* entry = entryFor(symbolName);
    if (entry == nullptr) return {};
    ensureDesktopIconTheme();
    // The builder captures by reference, which holds because the cache runs it before returning
    // and does not store it.
    return symbolCache().icon(symbolName, style, [&]() -> QIcon {
        if (entry->themeName != nullptr) {
            const QString name = QString::fromLatin1(entry->themeName);
            // Asked first because fromTheme gives an empty icon for an unknown name, and that
            // would be cached instead of the fallback.
            if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
        }
        // Reached when the row names no theme icon, as for chevron.right, or the theme lacks the
        // one it names.
        return symbolFallback(symbolName, style);
    });
}

}  // namespace pelmora
