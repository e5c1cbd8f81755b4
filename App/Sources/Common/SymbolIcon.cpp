#include <Common/SymbolIcon.h>

#include <QApplication>
#include <QStyle>


namespace pelmora {

namespace {

struct SymbolEntry {
    std::string_view symbol;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

constexpr SymbolEntry symbols[] = {
    {"line.3.horizontal.decrease.circle", "view-filter", QStyle::SP_FileDialogListView},
    {"xmark.circle.fill", "edit-clear", QStyle::SP_LineEditClearButton},
    {"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    // The crawl settings sheet.
    {"plus", "list-add", QStyle::SP_FileDialogNewFolder},
    {"minus.circle", "list-remove", QStyle::SP_DialogDiscardButton},
    {"ellipsis.circle", "open-menu", QStyle::SP_TitleBarMenuButton},
    {"trash", "edit-delete", QStyle::SP_TrashIcon},
    {"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"info.circle", "dialog-information", QStyle::SP_MessageBoxInformation},
    {"checkmark.circle", "emblem-ok", QStyle::SP_DialogApplyButton},
    {"xmark.circle", "dialog-error", QStyle::SP_DialogCancelButton},
    {"questionmark.circle", "dialog-question", QStyle::SP_MessageBoxQuestion},
    {"equal.circle", "media-playback-pause", QStyle::SP_MediaPause},
    {"arrow.right", "go-next", QStyle::SP_ArrowRight},
    {"arrow.right.circle", "go-next", QStyle::SP_ArrowForward},
    // Main window: sidebar, toolbar and recovery sheet.
    {"chart.bar.doc.horizontal", "x-office-spreadsheet", QStyle::SP_FileDialogInfoView},
    {"tablecells", "view-list-details", QStyle::SP_FileDialogDetailedView},
    {"list.bullet.indent", "view-list-tree", QStyle::SP_FileDialogListView},
    {"doc.on.doc", "edit-copy", QStyle::SP_FileIcon},
    {"point.3.connected.trianglepath.dotted", "network-workgroup", QStyle::SP_DriveNetIcon},
    {"map", "mark-location", QStyle::SP_DirHomeIcon},
    {"tablecells.badge.ellipsis", "x-office-document", QStyle::SP_FileDialogContentsView},
    {"slider.horizontal.3", "configure", QStyle::SP_ToolBarHorizontalExtensionButton},
    {"arrow.left.arrow.right", "object-flip-horizontal", QStyle::SP_BrowserReload},
    {"globe", "applications-internet", QStyle::SP_DriveNetIcon},
    {"play.fill", "media-playback-start", QStyle::SP_MediaPlay},
    {"pause.fill", "media-playback-pause", QStyle::SP_MediaPause},
    {"stop.fill", "media-playback-stop", QStyle::SP_MediaStop},
    {"gearshape", "preferences-system", QStyle::SP_ComputerIcon},
    {"clock.arrow.circlepath", "appointment-new", QStyle::SP_BrowserReload},
    {"checklist", "view-list-text", QStyle::SP_FileDialogListView},
    {"square.and.arrow.up", "document-send", QStyle::SP_DialogSaveButton},
    {"sidebar.right", "view-right-pane", QStyle::SP_ArrowRight},
    {"list.bullet.rectangle", "text-x-generic", QStyle::SP_FileDialogContentsView},
    // File types: the project document and generic data.
    {"doc.tessel", "application-x-org.pelmora.bestand", QStyle::SP_FileIcon},
    {"doc", "application-octet-stream", QStyle::SP_FileIcon},
};

}  // namespace

QIcon symbolIcon(std::string_view symbolName, const QStyle* style) {
    for (const SymbolEntry& entry : symbols) {
        if (entry.symbol != symbolName) continue;
        const QStyle* source = style ? style : QApplication::style();
        const QIcon fallback = source ? source->standardIcon(entry.fallback) : QIcon();
        return QIcon::fromTheme(QString::fromLatin1(entry.themeName), fallback);
    }
    return {};
}

}  // namespace pelmora
