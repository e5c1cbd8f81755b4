/*
 * Builds the widget columns for the overview, content and technical tabs from one row of the URL
 * store. Each of the three entry methods reads the row's fields when called, fills cards with
 * labelled rows and returns a column without a parent, which the caller must take over. Sections
 * with nothing to show are null pointers that the add helper skips. The columns do not follow
 * later changes in the model; they have to be built again. The content and technical tabs share
 * summary(), which sorts finding groups by tab.
 */
#include <Inspector/InspectorTabContents.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include <TesselCore/PrintfFormat.h>
#include <TesselCore/ProcessMetrics.h>
#include <TesselStore/LinkGraph.h>

#include <Common/NumberFormat.h>
#include <Common/SymbolIcon.h>
#include <Common/ToneColor.h>
#include <Inspector/InspectorChrome.h>
#include <Inspector/InspectorFindingRow.h>
#include <Inspector/InspectorMetrics.h>
#include <Inspector/InspectorNote.h>
#include <Inspector/InspectorRow.h>
#include <Inspector/InspectorSectionCard.h>
#include <Integrations/InspectorIntegrationsSection.h>
#include <LinkMap/LinkScoreCache.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <System/QuickLookController.h>
#include <Common/ChromeText.h>
#include <Window/MainWindowModel.h>

namespace pelmora {

namespace store = tessel::store;

namespace {

QString plain(const std::string& text) { return chrome::fromUTF8(text); }

// The vertical layout set here is what add() relies on when it casts.
QWidget* column(QWidget* parent = nullptr) {
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    return widget;
}

// A null section is skipped, which lets builders return nothing for an empty section. The column
// must come from column(), as the layout is cast without a check.
void add(QWidget* col, QWidget* section) {
    if (section) static_cast<QVBoxLayout*>(col->layout())->addWidget(section);
}

// The tone is resolved with the card's palette at this moment. The row is returned so that a
// caller can add to it, such as a tooltip.
InspectorRow* row(InspectorSectionCard* card, const QString& label, const QString& value, Tone tone = Tone::primary,
                  bool monospaced = false) {
    auto* r = new InspectorRow(label, value, toneColor(tone, card->palette()), monospaced, card);
    card->addWidget(r);
    return r;
}

QWidget* caption(const QString& text, QWidget* parent, const char* name) {
    QLabel* label = chrome::captionLabel(text, Tone::secondary, parent, name);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Kinds not named here land in the content tab, so a new kind shows up there until it is given a
// case. Custom groups map to the findings tab, for which summary() builds no card, so they appear
// in neither of the two summaries.
InspectorTab summaryTab(InspectorFindingKind kind) {
    using K = InspectorFindingKind;
    switch (kind) {
    case K::forms:
    case K::resources:
    case K::security:
    case K::head:
    case K::uncrawlable:
    case K::cookies: return InspectorTab::technik;
    case K::custom: return InspectorTab::befunde;
    default: return InspectorTab::inhalt;
    }
}

// Keeps the order of the array and leaves out empty values, so an empty result means that the row
// has none of these fields.
std::vector<std::pair<QString, QString>> InspectorSocialGroup::presentFields() const {
    const std::pair<const char*, std::string> fields[] = {
        {"amphtml", store.ampHTMLHref(id)},
        {"OG-Titel", store.ogTitle(id)},
        {"OG-Beschreibung", store.ogDescription(id)},
        {"OG-Bild", store.ogImage(id)},
        {"Twitter-Titel", store.twitterTitle(id)},
        {"Twitter-Beschreibung", store.twitterDescription(id)},
        {"Twitter-Bild", store.twitterImage(id)},
    };
    std::vector<std::pair<QString, QString>> out;
    for (const auto& [label, value] : fields)
        if (!value.empty()) out.emplace_back(QString::fromUtf8(label), plain(value));
    return out;
}

// The fields are collected before the card is made, so a row without them leaves no empty card
// under the parent.
QWidget* InspectorSocialGroup::build(QWidget* parent) const {
    auto fields = presentFields();
    if (fields.empty()) return nullptr;
    auto* card = new InspectorSectionCard(QStringLiteral("Social-Meta und amphtml"), true, parent);
    for (const auto& [label, value] : fields) row(card, label, value);
    return card;
}

// Puts together the shown title, its tone and its tooltip. A title "Start" 612 wide with a
// threshold of 600 gives "Start (612 px)", attention and the tooltip about being cut. An empty
// title asks for attention at any width, but its tooltip still depends on the width alone.
InspectorTabContents::TitleRow InspectorTabContents::titleRow(const std::string& title, std::uint16_t pixelWidth,
                                                              std::int64_t threshold) {
    // Limits the threshold to the range of the pixel width. A negative one counts as 0, so a width
    // of 0 is never too wide, and one above 65535 cannot be exceeded either way.
    const std::int64_t t = std::clamp<std::int64_t>(threshold, 0, 65'535);
    TitleRow out;
    out.value = title.empty() ? QStringLiteral("Kein Titel") : plain(title);
    if (pixelWidth != 0) out.value += QStringLiteral(" (%1 px)").arg(pixelWidth);
    // A width equal to the threshold still fits.
    const bool wider = t < pixelWidth;
    out.attention = title.empty() || wider;
    out.help = wider ? QStringLiteral("Breiter als die Grenze der SERP-Vorschau — wird abgeschnitten")
                     : QStringLiteral("Gerenderte Breite in der SERP-Vorschau");
    return out;
}

QString InspectorTabContents::scoreText(double score) { return displayDecimal(score, 3); }

QString InspectorTabContents::rankText(std::uint32_t rank, std::size_t count) {
    return chrome::groupedCount(rank) + QStringLiteral(" von ") + chrome::groupedCount(static_cast<std::int64_t>(count));
}

// The model must hold a store and id must be one of its rows, because r indexes the store's
// columns directly. serpPreview is required, screenshot may be null. Both are moved under the
// returned column, so they are deleted with it unless the caller takes them out first.
QWidget* InspectorTabContents::overview(MainWindowModel& model, store::URLID id, QWidget* serpPreview,
                                        QWidget* screenshot) {
    const store::URLStore& urls = *model.store();
    const std::uint32_t r = id.rawValue;
    const store::URLFlags flags = urls.flags()[r];
    QWidget* col = column();

    auto* response = new InspectorSectionCard(QStringLiteral("Antwort"), false, col);
    const std::int32_t length = urls.contentLength()[r];
    // The length is signed: 0 and negative values show a dash, and only from 1 on is it cast to
    // unsigned and formatted.
    response->addWidget(new InspectorMetrics(
        {{length >= 1 ? plain(tessel::core::formatBytes(static_cast<std::uint64_t>(length))) : QStringLiteral("–"),
          QStringLiteral("Grösse")},
         {QStringLiteral("%1 ms").arg(urls.responseTimeMS()[r]), QStringLiteral("Antwort")},
         {chrome::groupedCount(urls.inlinks()[r]), QStringLiteral("Inlinks")},
         // Every link of the page, repeats and other sites included: the grid's column of that
         // name, beside which "Einzigartige Outlinks" counts distinct targets.
         {chrome::groupedCount(urls.outlinks()[r]), QStringLiteral("Outlinks (Kanten)")}},
        response));
    add(col, response);

    auto* markup = new InspectorSectionCard(QStringLiteral("Auszeichnung"), true, col);
    markup->setObjectName(QStringLiteral("markupCard"));
    const ProblemRule* titleRule = ProblemRule::rule("titleTooLong");
    // If the rule is not found, 600 stands in for the configured threshold.
    const std::int64_t threshold = titleRule ? model.problemRuleStore().threshold(*titleRule) : 600;
    const TitleRow title = titleRow(urls.title(id), urls.titlePixelWidth()[r], threshold);
    row(markup, QStringLiteral("Titel"), title.value, title.attention ? Tone::orange : Tone::primary)
        ->setToolTip(title.help);
    // Decides whether an absent value is worth telling. An HTML row gets a note for a missing H1
    // or canonical, while for other rows the line is simply left out.
    const bool html = flags.contains(store::URLFlags::isHTML);
    const std::string h1 = urls.h1(id);
    if (!h1.empty()) row(markup, QStringLiteral("H1"), plain(h1));
    else if (html) markup->addWidget(new InspectorNote(QStringLiteral("Kein H1"), markup));
    const std::string description = urls.metaDescription(id);
    if (!description.empty() || html) {
        QString value = description.empty() ? QStringLiteral("Keine Meta-Description") : plain(description);
        // The width is added even to the text for a missing description, as long as it is not 0.
        if (const auto w = urls.descriptionPixelWidth()[r]; w != 0) value += QStringLiteral(" (%1 px)").arg(w);
        row(markup, QStringLiteral("Meta-Description"), value, description.empty() ? Tone::orange : Tone::primary);
    }
    const store::URLID canonical = urls.canonical()[r];
    // The flag is tested before the id, so a self-reference is named as such and not shown as a
    // path. The id is then checked against the row count before its path is looked up. An HTML row
    // whose id fails that check gets the same note as one without a canonical.
    if (flags.contains(store::URLFlags::selfCanonical)) {
        row(markup, QStringLiteral("Canonical"), QStringLiteral("auf sich selbst"));
    } else if (canonical != store::URLID::none && canonical.rawValue < urls.count()) {
        row(markup, QStringLiteral("Canonical"), plain(urls.path(canonical)));
    } else if (html) {
        markup->addWidget(new InspectorNote(QStringLiteral("Kein Canonical"), markup));
    }
    const bool noindex = flags.contains(store::URLFlags::noindex);
    const bool nofollow = flags.contains(store::URLFlags::nofollow);
    row(markup, QStringLiteral("Meta-Robots"),
        QStringLiteral("%1, %2")
            .arg(noindex ? QStringLiteral("noindex") : QStringLiteral("index"),
                 nofollow ? QStringLiteral("nofollow") : QStringLiteral("follow")),
        noindex || nofollow ? Tone::orange : Tone::primary);
    QStringList features;
    if (html) features << QStringLiteral("HTML");
    if (flags.contains(store::URLFlags::external)) features << QStringLiteral("extern");
    if (flags.contains(store::URLFlags::fromSitemap)) features << QStringLiteral("aus Sitemap");
    if (flags.contains(store::URLFlags::orphan)) features << QStringLiteral("verwaist");
    if (flags.contains(store::URLFlags::rendered)) features << QStringLiteral("Gerendert");
    // A page that should have been rendered and was not is no plain HTML row.
    if (flags.contains(store::URLFlags::renderFailed)) features << QStringLiteral("Rendern fehlgeschlagen");
    if (!features.isEmpty()) row(markup, QStringLiteral("Merkmale"), features.join(QStringLiteral(", ")));
    add(col, markup);

    auto* serp = new InspectorSectionCard(QStringLiteral("SERP-Vorschau"), false, col);
    // The card is not inset, so this wrapper supplies the space around the preview.
    auto* padded = new QWidget(serp);
    auto* padding = new QVBoxLayout(padded);
    padding->setContentsMargins(10, 10, 10, 10);
    padding->addWidget(serpPreview);
    // Qt hides a widget when its parent changes, and the preview has just moved into this wrapper,
    // so it must be shown explicitly.
    serpPreview->show();
    serp->addWidget(padded);
    add(col, serp);

    if (screenshot) {
        add(col, screenshot);
        // Needed for the same reason as for the preview: joining the column gave it a new parent.
        screenshot->show();
    }

    auto* body = new QWidget(col);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* look = new QPushButton(symbolIcon("eye"), QStringLiteral("Body ansehen…"), body);
    look->setObjectName(QStringLiteral("bodyPreview"));
    look->setFlat(true);
    QuickLookController& quickLook = model.quickLook();
    // The loading state is read once here, for the button as well as for the indicator. Both stay
    // as they are until the column is rebuilt.
    look->setEnabled(!quickLook.isLoading());
    // With body as context the connection ends when the column goes. The model is captured by
    // reference and must outlive it. No id is handed over, so the model itself picks the row to
    // preview.
    QObject::connect(look, &QPushButton::clicked, body, [&model] { model.quickLookSelected(); });
    line->addWidget(look);
    if (quickLook.isLoading()) {
        line->addWidget(inspector::busyIndicator(body, "bodyPreviewProgress"));
    }
    line->addStretch(1);
    bodyColumn->addLayout(line);
    if (const auto& status = quickLook.status()) {
        auto* text = chrome::plainLabel(*status, Tone::secondary, body, "quickLookStatus");
        text->setFont(chrome::styledFont(chrome::TextStyle::caption2, body->font()));
        text->setWordWrap(true);
        // Limits the status to two lines; with a line spacing of 14 that is 28, and further lines
        // are clipped. The font has to be set before, since the spacing comes from it.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2);
        bodyColumn->addWidget(text);
    }
    add(col, body);
    return col;
}

// The text card is there for every row, while the summary and the social card may be null and then
// take no space. The groups are passed in, so finding them is the caller's task.
QWidget* InspectorTabContents::content(MainWindowModel& model, store::URLID id,
                                       const std::vector<InspectorFindings::DetailGroup>& groups,
                                       const std::function<void()>& showFindings) {
    const store::URLStore& urls = *model.store();
    const std::uint32_t r = id.rawValue;
    QWidget* col = column();
    auto* text = new InspectorSectionCard(QStringLiteral("Text"), true, col);
    text->setObjectName(QStringLiteral("textCard"));
    row(text, QStringLiteral("Wörter"), chrome::groupedCount(urls.wordCount()[r]));
    row(text, QStringLiteral("Klicktiefe"), QString::number(urls.depth()[r]));
    // Always 16 hex digits with leading zeros, so that fingerprints line up: 255 becomes
    // "00000000000000ff". The cast gives the argument the type that the format names.
    row(text, QStringLiteral("Fingerprint"),
        plain(tessel::core::printfFormat("%016llx", {static_cast<unsigned long long>(urls.simhash()[r])})), Tone::primary,
        true);
    add(col, text);
    add(col, summary(InspectorTab::inhalt, groups, showFindings, col));
    add(col, InspectorSocialGroup{urls, id}.build(col));
    return col;
}

// Connection and integrations are added for every row; the summary and the link rank between them
// only when they have something to show.
QWidget* InspectorTabContents::technical(MainWindowModel& model, store::URLID id,
                                         const std::vector<InspectorFindings::DetailGroup>& groups,
                                         const std::function<void()>& showFindings) {
    const store::URLStore& urls = *model.store();
    const std::uint32_t r = id.rawValue;
    QWidget* col = column();
    auto* connection = new InspectorSectionCard(QStringLiteral("Verbindung"), true, col);
    connection->setObjectName(QStringLiteral("connectionCard"));
    const bool plainHTTP = urls.flags()[r].contains(store::URLFlags::plainHTTP);
    row(connection, QStringLiteral("Schema"), plainHTTP ? QStringLiteral("http") : QStringLiteral("https"),
        plainHTTP ? Tone::orange : Tone::primary);
    const std::uint16_t port = urls.port()[r];
    // Port 0 stands for no explicit port and reads "Standard"; 8080 is shown as its digits.
    row(connection, QStringLiteral("Port"), port == 0 ? QStringLiteral("Standard") : QString::number(port));
    const std::pair<const char*, std::string> optional[] = {
        {"Content-Type", urls.contentType(id)}, {"Zeichensatz", urls.charset(id)}, {"Viewport", urls.viewport(id)}};
    // These fields are optional, so an empty one gets no row, unlike scheme and port above.
    for (const auto& [label, value] : optional)
        if (!value.empty()) row(connection, QString::fromUtf8(label), plain(value));
    add(col, connection);
    add(col, summary(InspectorTab::technik, groups, showFindings, col));
    add(col, linkRank(model, id, col));
    add(col, new InspectorIntegrationsSection(model, id, col));
    return col;
}

// Creates the card on the first group that belongs to the tab, so without a match the result is
// null and no heading stands over nothing. Groups keep their given order, and each becomes one
// clickable row whose count is its number of lines.
QWidget* InspectorTabContents::summary(InspectorTab tab, const std::vector<InspectorFindings::DetailGroup>& groups,
                                       const std::function<void()>& showFindings, QWidget* parent) {
    if (tab == InspectorTab::befunde || tab == InspectorTab::uebersicht) return nullptr;
    InspectorSectionCard* card = nullptr;
    for (const auto& group : groups) {
        if (summaryTab(group.kind) != tab) continue;
        if (!card) {
            card = new InspectorSectionCard(QStringLiteral("Befunde auf dieser Seite"), false, parent);
            card->setObjectName(QStringLiteral("summaryCard"));
        }
        InspectorFindingRow::Content content;
        content.icon = group.alarming ? "exclamationmark.triangle.fill" : "info.circle";
        content.iconColor = toneColor(group.alarming ? Tone::orange : Tone::secondary, card->palette());
        content.title = plain(group.title);
        content.count = static_cast<std::int64_t>(group.lines.size());
        auto* findingRow = new InspectorFindingRow(content, card);
        // The callback is copied into the connection, because the reference may be gone by the
        // time of the click. An empty callback makes the click do nothing.
        QObject::connect(findingRow, &QAbstractButton::clicked, card, [showFindings] {
            if (showFindings) showFindings();
        });
        card->addWidget(findingRow);
    }
    return card;
}

// Returns null without a graph or when it has no edges, as a rank would mean nothing then.
// Otherwise the card shows one of three states: the rank, a note that it is not calculated yet, or
// a busy indicator.
QWidget* InspectorTabContents::linkRank(MainWindowModel& model, store::URLID id, QWidget* parent) {
    const auto& graph = model.linkGraph();
    if (!graph || graph->edgeCount() <= 0) return nullptr;
    auto* card = new InspectorSectionCard(QStringLiteral("Interne Verlinkung"), true, parent);
    card->setObjectName(QStringLiteral("linkRankCard"));
    const LinkScoreCache& cache = model.linkScoreCache();
    const auto& rank = cache.rank();
    // The ranks are indexed by row id, so the size check covers both an empty cache and a row
    // beyond its end. Ranks that are present are shown even while the cache is loading.
    if (id.rawValue < rank.size()) {
        row(card, QStringLiteral("Rang"), rankText(rank[id.rawValue], rank.size()));
        // The scores are a separate list, so their size is checked on its own; without an entry
        // the rank stands alone.
        if (id.rawValue < cache.normalized().size())
            row(card, QStringLiteral("Score"),
                scoreText(cache.normalized()[id.rawValue]));
        card->addWidget(caption(QStringLiteral("Gewichtet: Ein Link von einer stark verlinkten Seite zählt mehr als "
                                               "einer von einer schwachen. Rangfolge innerhalb dieses Crawls, keine "
                                               "absolute Zahl."),
                                card, "linkRankNote"));
    } else if (!cache.isLoading()) {
        card->addWidget(caption(QStringLiteral("Noch nicht gerechnet."), card, "linkRankPending"));
    } else {
        card->addWidget(inspector::busyIndicator(card, "linkRankProgress"));
    }
    return card;
}

}  // namespace pelmora
