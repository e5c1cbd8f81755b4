#include "TesselExport/PageFindingsReports.h"

#include <algorithm>

#include <TesselSchema/RichResults.h>
#include "reports/ReportCells.h"
#include "reports/URLTable.h"

namespace tessel::exporting {

using store::PageFindings;
using store::URLID;

// ---- texts ----

namespace findingTexts {

namespace {

// The text at an enumeration's raw value; empty for a value no case has.
template <class Kind, std::size_t N>
std::string_view textOf(const std::array<std::string_view, N>& texts, Kind kind) noexcept {
    const auto raw = static_cast<std::size_t>(kind);
    return raw < N ? texts[raw] : std::string_view();
}

}  // namespace

std::string_view headIssue(store::HeadIssueKind kind) noexcept {
    static constexpr std::array<std::string_view, 8> texts{
        "Ungültiges Element im <head>", "<body> vor <html>", "<head> nicht als erstes Element", "<head> fehlt",
        "<head> mehrfach vorhanden",    "<body> fehlt",      "<body> mehrfach vorhanden",       "Dokument über 2 MB"};
    return textOf(texts, kind);
}

std::string_view accessibilityIssue(store::AccessibilityIssueKind kind) noexcept {
    static constexpr std::array<std::string_view, 6> texts{
        "Sprachangabe fehlt (<html lang>)",   "Keine h1",          "Mehrere h1", "Link ohne erkennbaren Namen",
        "Feld ohne Beschriftungsmöglichkeit", "Positiver tabindex"};
    return textOf(texts, kind);
}

std::string_view contentQuality(store::ContentQualityIssueKind kind) noexcept {
    static constexpr std::array<std::string_view, 3> texts{"Zu wenig Inhalt", "Soft 404", "Platzhaltertext"};
    return textOf(texts, kind);
}

std::string_view axeImpact(store::AxeImpact impact) noexcept {
    static constexpr std::array<std::string_view, 4> texts{"kritisch", "schwerwiegend", "mittel", "gering"};
    return textOf(texts, impact);
}

std::string_view structuredDataIssue(store::StructuredDataIssueKind kind) noexcept {
    static constexpr std::array<std::string_view, 8> texts{"Kein gültiges JSON",
                                                           "@context fehlt oder zeigt nicht auf schema.org",
                                                           "@type fehlt",
                                                           "Unbekannter Typ",
                                                           "Unbekannte Eigenschaft",
                                                           "Werttyp passt nicht",
                                                           "Pflichtangabe fehlt",
                                                           "Empfehlung fehlt"};
    return textOf(texts, kind);
}

std::string_view structuredDataSeverity(store::StructuredDataIssueKind kind) noexcept {
    return kind == store::StructuredDataIssueKind::missingRecommended ? "Warnung" : "Fehler";
}

std::string_view uncrawlableLink(store::UncrawlableLinkKind kind) noexcept {
    static constexpr std::array<std::string_view, 3> texts{"href auf Nicht-Anchor-Element", "onclick ohne href",
                                                           "javascript:-Href"};
    return textOf(texts, kind);
}

std::string_view formIssue(store::FormIssueKind kind) noexcept {
    static constexpr std::array<std::string_view, 2> texts{"Formular-Ziel über HTTP", "Passwortfeld per GET"};
    return textOf(texts, kind);
}

std::string_view hreflangIssue(parse::HreflangIssueKind kind) noexcept {
    static constexpr std::array<std::string_view, 7> texts{"Kein gültiger Sprachcode",
                                                           "Kein Selbstverweis",
                                                           "Sprachcode mehrfach mit verschiedenen Zielen",
                                                           "x-default mehrfach",
                                                           "x-default fehlt",
                                                           "Doppelter Eintrag",
                                                           "hreflang ausserhalb des <head>"};
    return textOf(texts, kind);
}

std::string_view customMethod(store::CustomFindingFlags flags) noexcept {
    using F = store::CustomFindingFlags;
    if (flags.contains(F::fromSnippet)) return "JavaScript-Schnipsel";
    if (flags.contains(F::fromExtraction)) return "CSS-Selektor";
    return "Regex-Suche";
}

std::string_view customStatus(store::CustomFindingFlags flags) noexcept {
    using F = store::CustomFindingFlags;
    if (flags.contains(F::invalidRule) && flags.contains(F::fromSnippet)) return "Schnipsel scheiterte";
    if (flags.contains(F::invalidRule)) return "Regel ungültig";
    if (flags.contains(F::rejectedAsUnsafe)) return "Muster abgelehnt (Backtracking-Risiko)";
    return "";
}

}  // namespace findingTexts

// ---- the common walk ----

namespace {

// One table row per stored finding: for each row of the index, in order, the row's list from
// `read`, each item through `emit(url, item)`. Empty without findings or rows.
template <class Read, class Emit>
ReportTable eachFinding(const ReportContext& context, Read read, Emit emit) {
    ReportTable table;
    const PageFindings* findings = context.pageFindings();
    if (!findings || context.index().empty()) return table;
    for (const std::uint32_t row : context.index()) {
        const auto items = read(*findings, URLID{row});
        if (items.empty()) continue;
        const std::string url = cells::url(context.store(), URLID{row});
        for (const auto& item : items) table.push_back(emit(url, item));
    }
    return table;
}

std::string text(std::string_view view) { return std::string(view); }

}  // namespace

ReportTable InvalidHTMLHeadReport::rows(const ReportContext& context) {
    return eachFinding(
        context, [](const PageFindings& f, URLID r) { return f.headIssues(r); },
        [](const std::string& url, const store::HeadIssueInput& issue) {
            return ReportRow{url, text(findingTexts::headIssue(issue.kind)), issue.tagName.value_or("")};
        });
}

ReportTable MisspelledWordsReport::rows(const ReportContext& context) {
    return eachFinding(
        context, [](const PageFindings& f, URLID r) { return f.misspelledWords(r); },
        [](const std::string& url, const store::MisspellingInput& word) {
            return ReportRow{url, word.word, cells::number(word.count)};
        });
}

ReportTable AccessibilityIssuesReport::rows(const ReportContext& context) {
    return eachFinding(
        context, [](const PageFindings& f, URLID r) { return f.accessibilityIssues(r); },
        [](const std::string& url, const store::AccessibilityInput& issue) {
            return ReportRow{url, text(findingTexts::accessibilityIssue(issue.kind)), issue.element};
        });
}

ReportTable ContentQualityReport::rows(const ReportContext& context) {
    return eachFinding(
        context, [](const PageFindings& f, URLID r) { return f.contentQualityIssues(r); },
        [](const std::string& url, store::ContentQualityIssueKind kind) {
            return ReportRow{url, text(findingTexts::contentQuality(kind))};
        });
}

ReportTable AxeAccessibilityReport::rows(const ReportContext& context) {
    return eachFinding(
        context, [](const PageFindings& f, URLID r) { return f.axeViolations(r); },
        [](const std::string& url, const store::AxeViolationInput& violation) {
            return ReportRow{url, violation.rule, text(findingTexts::axeImpact(violation.impact))};
        });
}

ReportTable StructuredDataIssuesReport::rows(const ReportContext& context) {
    return eachFinding(
        context, [](const PageFindings& f, URLID r) { return f.structuredDataIssues(r); },
        [](const std::string& url, const store::StructuredDataInput& issue) {
            return ReportRow{url,
                             text(findingTexts::structuredDataIssue(issue.kind)),
                             text(findingTexts::structuredDataSeverity(issue.kind)),
                             issue.type,
                             issue.property,
                             issue.feature};
        });
}

ReportTable StructuredDataTypesReport::rows(const ReportContext& context) {
    return eachFinding(
        context, [](const PageFindings& f, URLID r) { return f.structuredDataTypes(r); },
        [](const std::string& url, const std::string& type) {
            return ReportRow{url, type};
        });
}

ReportTable CustomRuleMatchesReport::rows(const ReportContext& context) {
    return eachFinding(
        context, [](const PageFindings& f, URLID r) { return f.customFindings(r); },
        [](const std::string& url, const store::CustomFindingInput& finding) {
            return ReportRow{url,
                             finding.name,
                             text(findingTexts::customMethod(finding.flags)),
                             cells::number(finding.matchCount),
                             finding.value.value_or(""),
                             text(findingTexts::customStatus(finding.flags))};
        });
}

ReportTable UncrawlableLinksReport::rows(const ReportContext& context) {
    return eachFinding(
        context, [](const PageFindings& f, URLID r) { return f.uncrawlableLinks(r); },
        [](const std::string& url, const store::UncrawlableLinkInput& link) {
            return ReportRow{url, text(findingTexts::uncrawlableLink(link.kind)), link.tagName.value_or(""),
                             link.value.value_or("")};
        });
}

ReportTable InsecureFormsReport::rows(const ReportContext& context) {
    return eachFinding(
        context, [](const PageFindings& f, URLID r) { return f.formIssues(r); },
        [](const std::string& url, const store::FormIssueInput& issue) {
            return ReportRow{url, text(findingTexts::formIssue(issue.kind)), issue.action.value_or("")};
        });
}

// ---- rich results ----

namespace {

// The properties of the issues of `kind` reported for exactly this feature name, each once,
// in code-point order, joined by ", ".
std::string missingProperties(const std::vector<store::StructuredDataInput>& issues,
                              store::StructuredDataIssueKind kind, const std::string& feature) {
    std::vector<std::string_view> properties;
    for (const auto& issue : issues) {
        if (issue.kind == kind && issue.feature == feature) properties.push_back(issue.property);
    }
    std::sort(properties.begin(), properties.end());
    properties.erase(std::unique(properties.begin(), properties.end()), properties.end());
    std::string joined;
    for (const std::string_view property : properties) {
        if (!joined.empty()) joined += ", ";
        joined += property;
    }
    return joined;
}

}  // namespace

ReportTable StructuredDataRichResultsReport::rows(const ReportContext& context) {
    ReportTable table;
    const PageFindings* findings = context.pageFindings();
    if (!findings || context.index().empty()) return table;
    for (const std::uint32_t row : context.index()) {
        const std::vector<std::string> types = findings->structuredDataTypes(URLID{row});
        if (types.empty()) continue;
        const std::vector<schema::RichResult> offered = schema::RichResults::features(types);
        if (offered.empty()) continue;
        const auto issues = findings->structuredDataIssues(URLID{row});
        const std::string url = cells::url(context.store(), URLID{row});
        for (const schema::RichResult& entry : offered) {
            table.push_back(cells::row(
                url, entry.feature,
                missingProperties(issues, store::StructuredDataIssueKind::missingRequired, entry.feature),
                missingProperties(issues, store::StructuredDataIssueKind::missingRecommended, entry.feature)));
        }
    }
    return table;
}

// ---- hreflang issues ----

namespace {

// For a target in the index: a status other than 200, then, independently, noindex.
ReportTable statusRows(const std::vector<HreflangIssuesReport::Page>& pages, const URLTable& rowByURL,
                       const store::URLStore& store) {
    ReportTable table;
    const auto status = store.statusCode();
    const auto flags = store.flags();
    for (const HreflangIssuesReport::Page& page : pages) {
        for (const parse::HreflangAlternate& alternate : page.alternates) {
            if (alternate.url == page.url) continue;
            const std::int32_t slot = rowByURL.find(alternate.url);
            if (slot < 0 || rowByURL.row(slot).rawValue >= status.size()) continue;
            const std::uint32_t t = rowByURL.row(slot).rawValue;
            if (status[t] != 200) {
                table.push_back(cells::row(page.url, alternate.hreflang,
                                           "Ziel antwortet nicht mit 200 (Status " + cells::number(status[t]) + ")",
                                           alternate.url));
            }
            if (flags[t].contains(store::URLFlags::noindex)) {
                table.push_back(cells::row(page.url, alternate.hreflang, "Ziel ist noindex", alternate.url));
            }
        }
    }
    return table;
}

}  // namespace

ReportTable HreflangIssuesReport::reciprocityRows(const std::vector<Page>& pages,
                                                  const AlternatesByURL& alternatesByURL) {
    ReportTable table;
    for (const Page& page : pages) {
        for (const parse::HreflangAlternate& alternate : page.alternates) {
            if (alternate.url == page.url) continue;
            const auto target = alternatesByURL.find(alternate.url);
            if (target == alternatesByURL.end() || target->second.contains(page.url)) continue;
            table.push_back(cells::row(page.url, alternate.hreflang, "Ziel verweist nicht zurück", alternate.url));
        }
    }
    return table;
}

ReportTable HreflangIssuesReport::rows(const ReportContext& context) {
    ReportTable table;
    const PageFindings* findings = context.pageFindings();
    if (!findings || context.index().empty()) return table;
    const store::URLStore& store = context.store();
    std::vector<Page> pages;
    AlternatesByURL alternatesByURL;
    // Every row's URL, the later row winning; a node and a string per row cost most of the
    // report's time once the rows outgrew the caches.
    URLTable rowByURL(static_cast<std::size_t>(context.index().count()));
    std::string url;  // reused
    for (const std::uint32_t row : context.index()) {
        cells::setURL(url, store, URLID{row});
        rowByURL.add(url, URLID{row});
        const auto stored = findings->hreflangAlternates(URLID{row});
        if (stored.empty()) continue;
        Page page{url, {}};
        std::unordered_set<std::string> targets;
        for (const auto& alternate : stored) {
            page.alternates.push_back({alternate.hreflang, alternate.url, true});
            targets.insert(alternate.url);
        }
        alternatesByURL.insert_or_assign(page.url, std::move(targets));
        pages.push_back(std::move(page));
    }
    for (const Page& page : pages) {
        for (const parse::HreflangIssue& issue : parse::HreflangValidator::validate(page.alternates, page.url)) {
            std::string targets;
            for (const std::string& target : issue.targets) {
                if (!targets.empty()) targets += "; ";
                targets += target;
            }
            table.push_back(cells::row(page.url, issue.code.value_or(""), text(findingTexts::hreflangIssue(issue.kind)),
                                       std::move(targets)));
        }
    }
    for (ReportRow& row : reciprocityRows(pages, alternatesByURL)) table.push_back(std::move(row));
    for (ReportRow& row : statusRows(pages, rowByURL, store)) table.push_back(std::move(row));
    return table;
}

}  // namespace tessel::exporting
