/*
 * Turns the findings stored per page into report tables with German texts. Most reports share one
 * walk: for each indexed row read its list of findings, then emit one table row per item, either
 * as finished strings or as entries whose cells are made on reading. Rich results combine two
 * lists per page. The hreflang report needs all pages together: it first collects every alternate,
 * then resolves the URLs to slots, and only then compares pages with each other, so its phases
 * cannot be reordered.
 */
#include "TesselExport/PageFindingsReports.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include <TesselSchema/RichResults.h>
#include "reports/HreflangRows.h"
#include "reports/ReportCells.h"
#include "reports/URLTexts.h"

namespace tessel::exporting {

using store::PageFindings;
using store::URLID;

// ---- texts ----

namespace findingTexts {

namespace {

// The text at an enumeration's raw value; empty for a value no case has.
template <class Kind, std::size_t N>
std::string_view textOf(const std::array<std::string_view, N>& texts, Kind kind) noexcept {
    // The cast to an unsigned type makes a negative raw value very large, so the single comparison
    // rejects values at both ends.
    const auto raw = static_cast<std::size_t>(kind);
    return raw < N ? texts[raw] : std::string_view();
}

}  // namespace

std::string_view headIssue(store::HeadIssueKind kind) noexcept {
    // In this and the following tables the position is the enumeration's raw value. A case
    // inserted in the middle of the enumeration needs its text at the same place, or all later
    // texts shift by one; a case added only at the end reads as empty until its text is added.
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
    // Severity follows from the kind alone: a missing recommended property is a warning, and any
    // other kind, even an unknown type or property, is an error.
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
    // The order decides when flags are combined: a finding marked as both snippet and extraction
    // is shown as a snippet. With neither flag it counts as a regex search.
    if (flags.contains(F::fromSnippet)) return "JavaScript-Schnipsel";
    if (flags.contains(F::fromExtraction)) return "CSS-Selektor";
    return "Regex-Suche";
}

std::string_view customStatus(store::CustomFindingFlags flags) noexcept {
    using F = store::CustomFindingFlags;
    // The narrower case has to come first, since the next test would also match a failed snippet
    // and call it an invalid rule. An invalid rule in turn wins over a rejected pattern, and with
    // none of these flags the status is empty.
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
        // Leaves before the URL is built, so a page without items costs no text; the URL is then
        // made once and passed to each of the page's items.
        if (items.empty()) continue;
        const std::string url = cells::url(context.store(), URLID{row});
        for (const auto& item : items) table.push_back(emit(url, item));
    }
    return table;
}

// A string is not implicitly made from a view, so the emitters need this to put the fixed texts
// into a braced ReportRow.
std::string text(std::string_view view) { return std::string(view); }

// The same walk listing its rows: `emit(rows, row, item)` adds the item's texts.
template <class Read, class Emit>
ReportRows eachFindingListed(const ReportContext& context, std::size_t texts, Read read, Emit emit) {
    const PageFindings* findings = context.pageFindings();
    if (!findings || context.index().empty()) return {};
    // `texts` is the number of texts each row holds beside its URL; what `emit` adds has to match
    // it, as the accessibility report does with 2.
    cells::PageTextRows rows(texts);
    for (const std::uint32_t row : context.index()) {
        for (const auto& item : read(*findings, URLID{row})) emit(rows, URLID{row}, item);
    }
    // The collected rows are handed over to the result, so `rows` must not be used after this.
    return std::move(rows).listed(context.sharedStore());
}

}  // namespace

ReportTable InvalidHTMLHeadReport::rows(const ReportContext& context) {
    return eachFinding(
        context, [](const PageFindings& f, URLID r) { return f.headIssues(r); },
        [](const std::string& url, const store::HeadIssueInput& issue) {
            // The element name is optional; without one the cell is empty, which keeps the number
            // of columns the same for every row.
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

ReportTable AccessibilityIssuesReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows AccessibilityIssuesReport::listed(const ReportContext& context) {
    return eachFindingListed(
        context, 2, [](const PageFindings& f, URLID r) { return f.accessibilityIssues(r); },
        [](cells::PageTextRows& rows, URLID row, const store::AccessibilityInput& issue) {
            // Only the row number and two texts are passed on; unlike the reports on eachFinding,
            // no URL string is made here.
            rows.add(row, findingTexts::accessibilityIssue(issue.kind), issue.element);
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
            // The severity is not stored but derived from the same kind as the text beside it, so
            // the two columns cannot contradict each other.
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
            // The status cell is empty for a rule that ran normally, and the value cell is empty
            // when the finding holds no value; the match count is written in either case.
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
    // The views point into `issues`, which the caller keeps alive for the whole call; only the
    // joined result is a copy.
    std::vector<std::string_view> properties;
    for (const auto& issue : issues) {
        if (issue.kind == kind && issue.feature == feature) properties.push_back(issue.property);
    }
    std::sort(properties.begin(), properties.end());
    // `unique` drops only neighbouring repeats and therefore needs the sort before it. Found as
    // name, image, name, the properties become "image, name".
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
        // The features come from the types found on the page, not from its issues. A feature with
        // nothing missing therefore still gets a row, with both property cells empty.
        const std::vector<schema::RichResult> offered = schema::RichResults::features(types);
        if (offered.empty()) continue;
        // Read only once a feature is on offer, so that pages whose types lead to no rich result
        // skip both this list and the URL.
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

ReportTable HreflangIssuesReport::reciprocityRows(const std::vector<Page>& pages,
                                                  const AlternatesByURL& alternatesByURL) {
    ReportTable table;
    for (const Page& page : pages) {
        for (const parse::HreflangAlternate& alternate : page.alternates) {
            if (alternate.url == page.url) continue;
            // A target that is not in the map is no finding, because nothing is known of its
            // alternates. If A names B and B's entry holds only C, A gets a row; if B has no
            // entry, it gets none. A page's reference to itself is skipped above.
            const auto target = alternatesByURL.find(alternate.url);
            if (target == alternatesByURL.end() || target->second.contains(page.url)) continue;
            table.push_back(cells::row(page.url, alternate.hreflang, "Ziel verweist nicht zurück", alternate.url));
        }
    }
    return table;
}

ReportTable HreflangIssuesReport::rows(const ReportContext& context) { return listed(context).table(); }

// Every alternate is resolved to a slot of the named URLs once; the checks then compare
// slots, and each row keeps only a finding and its page's URL and two texts in one shared
// buffer (the URL made once per page: made per row, from pages far apart in the store, it cost
// the misses of a URL per row). Strings per page and alternate (a set of targets per page, a node per URL) spread
// 100,000 pages over fresh memory and grew the report twice as fast as its rows.
ReportRows HreflangIssuesReport::listed(const ReportContext& context) {
    const PageFindings* findings = context.pageFindings();
    if (!findings || context.index().empty()) return {};
    const store::URLStore& store = context.store();
    const store::RowIndex& index = context.index();

    // Gives each distinct URL text named by an alternate one slot number, so that the checks
    // further down compare integers instead of strings.
    URLTexts pages;

    enum class What : std::uint8_t { validator, missingReturn, non200, noindex };
    // Positions instead of views, because `texts` keeps growing while entries are made and may
    // move its storage. `status` has a meaning only for non200 and `issue` only for validator.
    struct Listed {
        std::uint32_t pageStart;  // the page's URL in `texts`, its length that of the URL
        std::uint32_t codeStart;
        std::uint32_t codeLength;
        std::uint32_t targetStart;
        std::uint32_t targetLength;
        std::uint32_t pageLength;
        std::int16_t status;
        What what;
        parse::HreflangIssueKind issue;
    };
    auto texts = std::make_shared<std::string>();
    // Returns where the text begins; the caller notes the length itself. An empty text adds
    // nothing and just yields the current end.
    const auto keep = [&](std::string_view text) {
        const auto start = static_cast<std::uint32_t>(texts->size());
        texts->append(text);
        return start;
    };
    std::vector<Listed> validatorRows;

    // A page with alternates, in index order (one URL may appear more than once); per slot (a
    // URL text named by an alternate) the run of the latest page with that URL, which answers
    // for the URL's return links. A page's own URL is only looked up among the named ones (its
    // slot, -1 when no alternate names it): storing it a second time beside its rows' copy was
    // a tenth of the report's memory.
    struct Page {
        URLID row;
        std::int32_t slot;
        std::uint32_t start;
        std::uint32_t count;
        std::uint32_t urlStart;  // in `texts`: the page's URL is kept for its rows, made once
        std::uint32_t urlLength;
    };
    struct Run {
        std::uint32_t start = 0;
        std::uint32_t count = 0;
    };
    std::vector<Page> withAlternates;
    // The alternates of all pages in one run, one number each. A page finds its own by `start` and
    // `count`: pages with 2 and 3 alternates begin at 0 and 2, and the next would begin at 5.
    std::vector<std::int32_t> resolved;
    std::vector<parse::HreflangAlternate> alternates;  // reused: its strings keep their storage
    std::string url;                                   // reused
    // Counts the calls to `pages.queue`, one for one. A call without this step would give every
    // later alternate the slot of another URL.
    std::size_t queued = 0;
    // The pages' own URLs are made from rows far apart: their parts are asked for a few pages
    // ahead.
    HreflangRows hreflangRows(*findings);
    // Narrows the walk to positions of the index that can have alternates at all. These are
    // positions, not rows, which is why both uses below go through `index.begin()`.
    const std::vector<std::uint32_t> positions = cells::positionsWithItems(index, findings->hreflangRowCount());
    for (std::size_t p = 0; p < positions.size(); ++p) {
        cells::prefetchURLsAhead(store, positions, p, [&](std::uint32_t at) { return URLID{index.begin()[at]}; });
        const std::uint32_t row = index.begin()[positions[p]];
        const std::span<const HreflangRows::Alternate> stored = hreflangRows.of(URLID{row});
        if (stored.empty()) continue;
        cells::setURL(url, store, URLID{row});
        // The alternates' URLs are queued: `resolved` holds the places in the queue until the
        // queued texts are added.
        const Page page{URLID{row},
                        -1,
                        static_cast<std::uint32_t>(resolved.size()),
                        static_cast<std::uint32_t>(stored.size()),
                        keep(url),
                        static_cast<std::uint32_t>(url.size())};
        withAlternates.push_back(page);
        // The vector is reused, so it has to be cut or grown to this page's count before the
        // validator sees it; otherwise alternates of an earlier page would be checked too.
        alternates.resize(stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            resolved.push_back(static_cast<std::int32_t>(queued++));
            pages.queue(stored[i].url, true);
            alternates[i].hreflang = stored[i].hreflang;
            alternates[i].url = stored[i].url;
            alternates[i].isInHead = true;
        }
        for (const parse::HreflangIssue& issue : parse::HreflangValidator::validate(alternates, url)) {
            const std::string_view code = issue.code ? std::string_view(*issue.code) : std::string_view();
            const std::uint32_t codeStart = keep(code);
            // Marks the start of the joined targets without adding anything. For the targets "a"
            // and "b" the buffer then grows by "a; b" and the length below comes out as 4. An
            // issue without targets gets length 0.
            const std::uint32_t targetStart = keep({});
            for (const std::string& target : issue.targets) {
                if (texts->size() != targetStart) texts->append("; ");
                texts->append(target);
            }
            validatorRows.push_back({page.urlStart, codeStart, static_cast<std::uint32_t>(code.size()), targetStart,
                                     static_cast<std::uint32_t>(texts->size() - targetStart), page.urlLength, 0,
                                     What::validator, issue.kind});
        }
    }
    const std::vector<std::int32_t> slots = pages.addQueued();
    // From here on `resolved` holds slots instead of places in the queue. Equal URL texts share a
    // slot: if A, B, A were queued as slots 0, 1, 0, the first and third alternates now compare as
    // equal.
    for (std::int32_t& slot : resolved) slot = slots[static_cast<std::size_t>(slot)];
    // Must follow addQueued, since a page can find itself only among URLs already added. The views
    // handed out point into `texts`, so nothing may be appended to it during this call.
    const std::vector<std::int32_t> pageSlots = pages.idsOf(withAlternates.size(), [&](std::size_t p) {
        return std::string_view(*texts).substr(withAlternates[p].urlStart, withAlternates[p].urlLength);
    });
    for (std::size_t p = 0; p < withAlternates.size(); ++p) withAlternates[p].slot = pageSlots[p];
    // Which row of the index has each named URL: one pass over the rows, in their order.
    pages.resolve(store, index);
    std::vector<Run> runOf(pages.size());
    // Later pages overwrite earlier ones of the same slot, which makes the latest page answer for
    // the URL. A slot that keeps the count 0 is a URL that is named but has no alternates of its
    // own.
    for (const Page& page : withAlternates) {
        if (page.slot >= 0) runOf[static_cast<std::size_t>(page.slot)] = {page.start, page.count};
    }

    // Return links, then the targets' status: (page, alternate, finding) first, the texts of a
    // page's alternates read again only for the pages with findings.
    struct Mark {
        std::uint32_t page;
        std::uint32_t alternate;
        What what;
        std::int16_t status;
    };
    // Kept apart so that all missing return links come before all status findings, although one
    // loop finds both.
    std::vector<Mark> returnMarks;
    std::vector<Mark> statusMarks;
    const auto status = store.statusCode();
    const auto flags = store.flags();
    for (std::uint32_t p = 0; p < withAlternates.size(); ++p) {
        const Page& page = withAlternates[p];
        for (std::uint32_t i = 0; i < page.count; ++i) {
            // Two slots never share a URL text: the page's own slot is a reference to itself
            // (and -1, a page no alternate names, is no alternate's slot).
            const std::int32_t target = resolved[page.start + i];
            if (target == page.slot || pages.row(target) == URLID::none) continue;
            const Run back = runOf[static_cast<std::size_t>(target)];
            // As in reciprocityRows, a target without alternates is not blamed for a missing
            // return link; its status is still checked below.
            if (back.count > 0) {
                const auto first = resolved.begin() + back.start;
                // Searches the target's own alternates for this page's slot. A page with slot -1
                // is named by no alternate, so the search fails and the missing return link is
                // reported, as it should be.
                if (std::find(first, first + back.count, page.slot) == first + back.count) {
                    returnMarks.push_back({p, i, What::missingReturn, 0});
                }
            }
            const std::uint32_t t = pages.row(target).rawValue;
            if (t >= status.size()) continue;
            // Any status other than 200 counts, redirects included. The two tests are independent:
            // a target that answers 404 and is marked noindex gives two rows for the same
            // alternate.
            if (status[t] != 200) statusMarks.push_back({p, i, What::non200, status[t]});
            if (flags[t].contains(store::URLFlags::noindex)) statusMarks.push_back({p, i, What::noindex, 0});
        }
    }

    // Fixes the order of the report: the validator's findings, then missing return links, then the
    // status findings, each in page order.
    std::vector<Listed> listed = std::move(validatorRows);
    listed.reserve(listed.size() + returnMarks.size() + statusMarks.size());
    for (const std::vector<Mark>* marks : {&returnMarks, &statusMarks}) {
        std::span<const HreflangRows::Alternate> stored;
        // No page has this number, so the first mark always reads its page's alternates.
        std::uint32_t storedOf = static_cast<std::uint32_t>(-1);
        for (const Mark& mark : *marks) {
            const Page& page = withAlternates[mark.page];
            // The marks of a list were added page by page, so marks of one page are neighbours and
            // its alternates are read once per list. `mark.alternate` is a place in that list,
            // which relies on `of` returning the same order as in the first pass.
            if (mark.page != storedOf) {
                stored = hreflangRows.of(page.row);
                storedOf = mark.page;
            }
            const HreflangRows::Alternate& alternate = stored[mark.alternate];
            // The code and the target are copied into the buffer for each mark, because the row
            // function has no access to the stored alternates. The page's URL is not copied again;
            // its entry points to the copy made in the first pass.
            const std::uint32_t codeStart = keep(alternate.hreflang);
            const std::uint32_t targetStart = keep(alternate.url);
            listed.push_back({page.urlStart, codeStart, static_cast<std::uint32_t>(alternate.hreflang.size()),
                              targetStart, static_cast<std::uint32_t>(alternate.url.size()), page.urlLength,
                              mark.status, mark.what, parse::HreflangIssueKind{}});
        }
    }

    // Taken before the capture moves `listed` away. The function below owns the entries and the
    // text buffer and needs nothing from the store or the findings.
    const std::size_t count = listed.size();
    return ReportRows(count, [listed = std::make_shared<const std::vector<Listed>>(std::move(listed)),
                              texts = std::shared_ptr<const std::string>(std::move(texts))](std::size_t row,
                                                                                             ReportRow& cells) {
        const Listed& entry = (*listed)[row];
        const std::string_view all(*texts);
        cells.resize(4);
        // `assign` copies out of the shared buffer into the caller's cells and can reuse their
        // storage from row to row. An empty text may start at the very end of the buffer, which
        // `substr` accepts.
        cells[0].assign(all.substr(entry.pageStart, entry.pageLength));
        cells[1].assign(all.substr(entry.codeStart, entry.codeLength));
        switch (entry.what) {
            case What::validator: cells[2].assign(findingTexts::hreflangIssue(entry.issue)); break;
            case What::missingReturn: cells[2].assign("Ziel verweist nicht zurück"); break;
            case What::non200:
                cells[2].assign("Ziel antwortet nicht mit 200 (Status ");
                {
                    // Eight characters hold any 16-bit number, the longest being "-32768" with
                    // six, so the conversion cannot run out of room and its error code needs no
                    // test. `to_chars` writes no terminator, hence the append by end pointer.
                    char digits[8];
                    const auto result = std::to_chars(digits, digits + sizeof digits, entry.status);
                    cells[2].append(digits, result.ptr);
                }
                cells[2] += ')';
                break;
            case What::noindex: cells[2].assign("Ziel ist noindex"); break;
        }
        cells[3].assign(all.substr(entry.targetStart, entry.targetLength));
    });
}

}  // namespace tessel::exporting
