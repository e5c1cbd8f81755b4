// Tab "Umfang": which part of a site a crawl covers — subdomains, resources, click depth,
// prefixes and patterns, the six fine limits, quotas per path and sitemaps as start points.
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <Common/SymbolIcon.h>
#include <CrawlSettings/CrawlSettingsEditor.h>
#include <CrawlSettings/CrawlSettingsTabs.h>
#include <CrawlSettings/CrawlSettingsWidgets.h>

namespace pelmora {

// ---- Shared by the tabs ----------------------------------------------------------------------

QWidget* formPage(QFormLayout*& form) {
    // The scroll area comes back without a parent, so the caller must place it in a widget that
    // takes ownership, as addTab does. The form pointer is set before the return, and rows may
    // still be added after setWidget because the layout is already installed on the page.
    auto* scroll = new QScrollArea;
    // Lets the page follow the width of the viewport. Without it the page would keep its own size
    // and the growing fields would not fill the tab.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    form = new QFormLayout(page);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    scroll->setWidget(page);
    return scroll;
}

// Spans both form columns, since addRow gets one widget and no label. All headers share one object
// name, so a lookup by that name finds every section, not a particular one.
void addSection(QFormLayout* form, const QString& title) {
    auto* header = plainLabel(title);
    header->setObjectName(QStringLiteral("section"));
    QFont font = header->font();
    font.setWeight(QFont::DemiBold);
    header->setFont(font);
    // Must run before addRow, while the row count still excludes this header. In the scope tab
    // "Umfang" sees 0 rows and gets no margin; "Feingranulare Limits" sees more and gets 14 above
    // and 2 below.
    if (form->rowCount() > 0) header->setContentsMargins(0, 14, 0, 2);
    form->addRow(header);
}

QPushButton* addButton(const QString& title) {
    auto* button = new QPushButton(symbolIcon("plus"), title);
    // Inside a dialog a push button is auto-default unless told otherwise, and would then answer
    // Return while it has the focus.
    button->setAutoDefault(false);
    // Maximum stops the button at its size hint; otherwise the full-width form row would stretch
    // it.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// ---- The tab ---------------------------------------------------------------------------------

namespace {

using Limit = std::optional<std::int64_t> CrawlSettings::*;

// Builds one quota row. Both fields and the remove button address the rule by its id rather than
// its position, so removing an earlier rule does not make this row edit its neighbour.
QWidget* pathLimitRow(CrawlSettingsEditor& editor, const std::string& id) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(editor.textField(editor.pathLimitBinding(id, &CrawlSettings::PathLimit::pathPrefix),
                                     QStringLiteral("/blog/")),
                    1);
    line->addWidget(captionLabel(QStringLiteral("höchstens")));
    line->addWidget(editor.numberField(editor.pathLimitBinding(id, &CrawlSettings::PathLimit::maxURLs), 90));
    line->addWidget(captionLabel(QStringLiteral("URLs")));
    QToolButton* remove = symbolButton("minus.circle", QStringLiteral("Entfernen"));
    // The id is captured by value because the parameter is gone by the time of the click. The
    // editor is captured by reference and must outlive the row. With the row as context, the
    // connection ends when the row is destroyed.
    QObject::connect(remove, &QToolButton::clicked, row,
                     [&editor, id] { editor.removeRule(&CrawlSettings::pathLimits, id); });
    line->addWidget(remove);
    // Runs after the last addWidget: a layout installed on a widget reparents what it is given, so
    // only now are both captions found among the children.
    for (QLabel* label : row->findChildren<QLabel*>()) label->setWordWrap(false);
    return row;
}

}  // namespace

// Rows appear in the order they are added here. The tab keeps no values of its own; each control
// is tied through the editor to a member of CrawlSettings, and the editor must therefore outlive
// the returned page.
QWidget* buildScopeTab(CrawlSettingsEditor& editor) {
    QFormLayout* form = nullptr;
    QWidget* page = formPage(form);

    // ---- Umfang ----
    addSection(form, QStringLiteral("Umfang"));
    form->addRow(editor.toggle(QStringLiteral("Subdomains einschliessen"), editor.binding(&CrawlSettings::includeSubdomains)));
    form->addRow(editor.toggle(QStringLiteral("Stylesheets, Skripte und Bilder mitabrufen"),
                               editor.binding(&CrawlSettings::fetchesAssets)));
    form->addRow(captionLabel(QStringLiteral(
        "Ohne diesen Schalter sieht der Crawl nur Seiten. Prüfungen, die eine Ressource brauchen — gemischte Inhalte "
        "über HTTP, Bildgrössen, Alt-Texte — bleiben dann leer, ohne dass es nach einem Befund aussieht. Der Preis ist "
        "ein Vielfaches an geladenen Bytes.")));
    auto* depth = editor.stepper(QStringLiteral("Maximale Klicktiefe"), editor.binding(&CrawlSettings::maxDepth), 0, 50, 1);
    depth->setObjectName(QStringLiteral("Maximale Klicktiefe"));
    form->addRow(depth);
    form->addRow(editor.lineEditor(QStringLiteral("Pfad-Präfixe"), &CrawlSettings::pathPrefixes,
                                   QStringLiteral("Ein Präfix je Zeile, etwa /blog/. Leer: die ganze Site.")));
    form->addRow(editor.patternEditor(QStringLiteral("Nur URLs, die passen"), &CrawlSettings::includePatterns));
    form->addRow(editor.patternEditor(QStringLiteral("URLs, die nicht passen dürfen"), &CrawlSettings::excludePatterns));

    // ---- Feingranulare Limits ----
    addSection(form, QStringLiteral("Feingranulare Limits"));
    form->addRow(captionLabel(QStringLiteral(
        "Jedes Limit ist für sich abschaltbar. Anders als die Obergrenze aus der Toolbar schneiden sie den Crawl gezielt "
        "zu, statt ihn irgendwann abzubrechen.")));
    // Member pointers let one loop build all six rows. A further limit needs only another entry,
    // provided its field is an optional 64-bit integer; an empty optional can then stand for a
    // limit that is switched off.
    const struct {
        const char* title;
        Limit field;
        std::int64_t suggested;
    } limits[] = {
        {"Ordnertiefe", &CrawlSettings::maxFolderDepth, 8},
        {"Query-Parameter je URL", &CrawlSettings::maxQueryParameters, 3},
        {"URLs je Klicktiefe", &CrawlSettings::maxURLsPerClickDepth, 10000},
        {"URLs je Subdomain", &CrawlSettings::maxURLsPerSubdomain, 10000},
        {"Verfolgte Links je Seite", &CrawlSettings::maxLinksPerPage, 500},
        {"Seitengrösse in Byte", &CrawlSettings::maxPageSizeBytes, 2097152},  // 2 MiB
    };
    for (const auto& limit : limits) {
        // The titles are plain char literals with umlauts, as in "Seitengrösse", hence the
        // explicit UTF-8 conversion.
        form->addRow(editor.limitField(QString::fromUtf8(limit.title), limit.field, limit.suggested));
    }

    // ---- Kontingente je Pfad ----
    addSection(form, QStringLiteral("Kontingente je Pfad"));
    // Takes a function that makes a row from an id instead of finished rows, so this tab never
    // walks the list of quotas itself.
    QWidget* quotas = editor.ruleRows(&CrawlSettings::pathLimits,
                                      [&editor](const std::string& id) { return pathLimitRow(editor, id); });
    quotas->setObjectName(QStringLiteral("Kontingente"));
    form->addRow(quotas);
    QPushButton* addQuota = addButton(QStringLiteral("Kontingent hinzufügen"));
    QObject::connect(addQuota, &QPushButton::clicked, addQuota, [&editor] {
        // A new quota goes to the end of the list with an empty prefix and 1000 URLs. It needs an
        // id of its own, because the row's fields and its remove button find the rule by it.
        editor.write([](CrawlSettings& s) { s.pathLimits.push_back(CrawlSettings::PathLimit{newRuleID(), "", 1000}); });
    });
    form->addRow(addQuota);

    // ---- Sitemaps ----
    addSection(form, QStringLiteral("Sitemaps"));
    form->addRow(editor.toggle(QStringLiteral("Sitemaps aus robots.txt als Startpunkte nehmen"),
                               editor.binding(&CrawlSettings::seedsFromSitemaps)));
    form->addRow(editor.lineEditor(QStringLiteral("Zusätzliche Sitemap-URLs"), &CrawlSettings::explicitSitemapURLs,
                                   QStringLiteral("Eine URL je Zeile, unabhängig davon, ob robots.txt sie nennt.")));
    return page;
}

}  // namespace pelmora
