/*
 * Maps view and sheet kinds to their names, titles and factories, and builds the widget for a kind
 * on request. Factories sit in two arrays indexed by the enum value; makeView and makeSheet call
 * the entry and fall back to a placeholder when it is empty or returns null. The shared registry
 * is filled by registerLandedViews on first use, while other instances start empty. centreViewFor
 * supplies the kind for a sidebar selection, which may then be passed to makeView.
 */
#include <Window/ViewRegistry.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <Window/MainWindowModel.h>

namespace pelmora {

QString viewName(WindowView view) {
    switch (view) {
    case WindowView::overview: return QStringLiteral("OverviewView");
    case WindowView::structure: return QStringLiteral("StructureView");
    case WindowView::duplicates: return QStringLiteral("DuplicatesView");
    case WindowView::semantic: return QStringLiteral("SemanticView");
    case WindowView::sitemap: return QStringLiteral("SitemapView");
    case WindowView::reports: return QStringLiteral("ReportsView");
    case WindowView::diff: return QStringLiteral("DiffView");
    case WindowView::grid: return QStringLiteral("GridView");
    case WindowView::inspector: return QStringLiteral("InspectorView");
    }
    // Reached only by a value outside the enum; the three lookups below end in an empty string in
    // the same way.
    return {};
}

QString viewTitle(WindowView view) {
    switch (view) {
    case WindowView::overview: return QStringLiteral("Übersicht");
    case WindowView::structure: return QStringLiteral("Struktur");
    case WindowView::duplicates: return QStringLiteral("Duplikate");
    case WindowView::semantic: return QStringLiteral("Semantik");
    case WindowView::sitemap: return QStringLiteral("Sitemap-Abgleich");
    case WindowView::reports: return QStringLiteral("Reports");
    case WindowView::diff: return QStringLiteral("Vergleich");
    case WindowView::grid: return QStringLiteral("Alle URLs");
    case WindowView::inspector: return QStringLiteral("Inspector");
    }
    return {};
}

QString sheetTitle(WindowSheet sheet) {
    switch (sheet) {
    case WindowSheet::listCrawl: return QStringLiteral("Liste crawlen");
    case WindowSheet::exportSheet: return QStringLiteral("Exportieren");
    case WindowSheet::problemRules: return QStringLiteral("Problemregeln");
    case WindowSheet::crawlSettings: return QStringLiteral("Crawl-Einstellungen");
    case WindowSheet::schedule: return QStringLiteral("Geplante Crawls");
    case WindowSheet::integrations: return QStringLiteral("Anbindungen");
    case WindowSheet::recovery: return QStringLiteral("Unterbrochene Crawls");
    }
    return {};
}

QString sheetName(WindowSheet sheet) {
    switch (sheet) {
    case WindowSheet::listCrawl: return QStringLiteral("ListCrawlView");
    case WindowSheet::exportSheet: return QStringLiteral("ExportSheetView");
    case WindowSheet::problemRules: return QStringLiteral("ProblemRuleSettingsView");
    case WindowSheet::crawlSettings: return QStringLiteral("CrawlSettingsView");
    case WindowSheet::schedule: return QStringLiteral("CrawlScheduleView");
    case WindowSheet::integrations: return QStringLiteral("IntegrationsView");
    case WindowSheet::recovery: return QStringLiteral("RecoveryView");
    }
    return {};
}

// Several selections can share one view: allURLs, problem and slice all lead to the grid, so the
// returned kind alone doesn't tell them apart.
WindowView centreViewFor(const std::optional<SidebarItem>& selection) {
    if (!selection) return WindowView::overview;
    switch (selection->kind()) {
    case SidebarItem::Case::overview: return WindowView::overview;
    case SidebarItem::Case::structure: return WindowView::structure;
    case SidebarItem::Case::duplicates: return WindowView::duplicates;
    case SidebarItem::Case::semantic: return WindowView::semantic;
    case SidebarItem::Case::sitemap: return WindowView::sitemap;
    case SidebarItem::Case::reports: return WindowView::reports;
    case SidebarItem::Case::diff: return WindowView::diff;
    case SidebarItem::Case::allURLs:
    case SidebarItem::Case::problem:
    case SidebarItem::Case::slice: return WindowView::grid;
    }
    return WindowView::overview;
}

// The static is initialised once, by the first call. registerLandedViews therefore works on the
// local `made` through its parameter; calling shared() from there would re-enter the unfinished
// initialisation.
ViewRegistry& ViewRegistry::shared() {
    static ViewRegistry registry = [] {
        ViewRegistry made;
        registerLandedViews(made);
        return made;
    }();
    return registry;
}

// The enum value is the array index, so enumerators must count up from 0 without gaps and
// windowViewCount must match their number: `inspector` is 8 in an array of 9. Registering a kind
// again replaces its factory, and an empty factory makes the kind unregistered.
void ViewRegistry::registerView(WindowView view, ViewFactory factory) {
    views_[static_cast<std::size_t>(view)] = std::move(factory);
}

void ViewRegistry::registerSheet(WindowSheet sheet, SheetFactory factory) {
    sheets_[static_cast<std::size_t>(sheet)] = std::move(factory);
}

// Tells only that a factory is set; makeView can still return a placeholder if that factory yields
// null.
bool ViewRegistry::hasView(WindowView view) const { return bool(views_[static_cast<std::size_t>(view)]); }

bool ViewRegistry::hasSheet(WindowSheet sheet) const { return bool(sheets_[static_cast<std::size_t>(sheet)]); }

QWidget* ViewRegistry::makeView(WindowView view, const ViewContext& context) const {
    if (const ViewFactory& factory = views_[static_cast<std::size_t>(view)]) {
        if (QWidget* made = factory(context)) return made;
    }
    QWidget* placeholder = placeholderView(viewName(view), context.parent, viewTitle(view));
    // The inspector's placeholder ends here, without the status label.
    if (view == WindowView::inspector) return placeholder;
    // The window's status stays readable here: a view that has not landed is what a new window
    // shows first, and the outcome of opening a document must not be hidden behind it.
    auto* status = new QLabel(placeholder);
    status->setObjectName(QStringLiteral("lastOperation"));
    // Plain text keeps Qt from interpreting characters such as "<" in the message as markup.
    status->setTextFormat(Qt::PlainText);
    status->setAlignment(Qt::AlignCenter);
    status->setWordWrap(true);
    // The lambda keeps the model's address rather than `context`, which is a reference to the
    // caller's object and may be gone when the signal arrives.
    const MainWindowModel* model = &context.model;
    const auto refresh = [status, model] {
        status->setText(model->lastOperation());
        // Hidden while empty, so the label takes no room in the layout.
        status->setVisible(!model->lastOperation().isEmpty());
    };
    // Called once by hand, since the signal reports only later changes and the model may already
    // hold a message.
    refresh();
    // `status` is the connection's context object: destroying the label ends the connection, so
    // `refresh` never writes to a deleted label.
    QObject::connect(model, &MainWindowModel::lastOperationChanged, status, refresh);
    // Relies on placeholderView having installed a layout; without one, layout() would be null.
    placeholder->layout()->addWidget(status);
    return placeholder;
}

// The fallback also covers a factory that returns null. SheetPresenter::present would take a null
// dialog as a reason to lower the flag, whereas a placeholder gives the user something to see and
// close.
QDialog* ViewRegistry::makeSheet(WindowSheet sheet, const ViewContext& context) const {
    if (const SheetFactory& factory = sheets_[static_cast<std::size_t>(sheet)]) {
        if (QDialog* made = factory(context)) return made;
    }
    return placeholderSheet(sheetName(sheet), context.parent, sheetTitle(sheet));
}

// The layout and label belong to the placeholder, and the placeholder to `parent`; with a null
// parent the caller owns it.
QWidget* ViewRegistry::placeholderView(const QString& name, QWidget* parent, const QString& title) {
    auto* placeholder = new QWidget(parent);
    placeholder->setProperty(placeholderProperty, name);
    auto* layout = new QVBoxLayout(placeholder);
    auto* label = new QLabel(notYetAvailable(title), placeholder);
    label->setObjectName(QStringLiteral("platzhalterText"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    // Disabled only to draw the text greyed out.
    label->setEnabled(false);
    layout->addWidget(label);
    return placeholder;
}

QString ViewRegistry::notYetAvailable(const QString& title) {
    // `title` is optional in both placeholder builders, and without this case an empty one would
    // give a sentence about a pair of empty quotation marks. "Struktur" gives „Struktur“ ist in
    // dieser Version noch nicht verfügbar.
    if (title.isEmpty()) return QStringLiteral("Diese Ansicht ist in dieser Version noch nicht verfügbar.");
    return QStringLiteral("„") + title + QStringLiteral("“ ist in dieser Version noch nicht verfügbar.");
}

QDialog* ViewRegistry::placeholderSheet(const QString& name, QWidget* parent, const QString& title) {
    auto* sheet = new QDialog(parent);
    sheet->setProperty(placeholderProperty, name);
    sheet->setWindowTitle(title);
    auto* layout = new QVBoxLayout(sheet);
    auto* label = new QLabel(notYetAvailable(title), sheet);
    label->setObjectName(QStringLiteral("platzhalterText"));
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(sheet);
    QPushButton* close = buttons->addButton(QStringLiteral("Schliessen"), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    // The button's reject role triggers `rejected`, and reject() makes the dialog emit finished,
    // the signal SheetPresenter waits for to lower the flag and open the next sheet.
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    layout->addWidget(buttons);
    return sheet;
}

}  // namespace pelmora
