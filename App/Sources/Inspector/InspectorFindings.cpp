/*
 * Gathers what is known about one URL row and turns it into German text lines for display.
 * detailGroups() reads the stores kind by kind and is the base for problems() and observations(),
 * which split its result by the isProblem flag. matchedRules() separately runs the rule catalogue
 * against the same row, and problemCount() adds both results up. aggregate() folds lines of equal
 * text into counted entries, whose subject shortSubject() shortens.
 */
#include <Inspector/InspectorFindings.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include <TesselParse/HreflangValidator.h>
#include <TesselParse/PaginationAudit.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

#include <DataGrid/PaginationCache.h>
#include <ProblemRules/FindingsText.h>
#include <ProblemRules/ProblemRuleSetting.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <Window/MainWindowModel.h>

namespace pelmora {

namespace store = tessel::store;
using tessel::parse::PaginationFindingKind;
using Group = InspectorFindings::DetailGroup;
using Line = InspectorFindings::DetailGroup::Line;

namespace {

// These are std::string so that chains such as dash + "<" concatenate; two bare literals cannot be
// added.
const std::string dash = " \u2014 ";
const std::string arrow = " \u2192 ";

// ---- kind texts ------------------------------------------------------------------------------

const char* text(store::FormIssueKind kind) {
    // The text() overloads are chosen by the enum's type, so the generic lambdas in detailGroups()
    // can all write text(issue.kind). Without a default label, compilers that warn about unhandled
    // enumerators can point to a kind added later.
    switch (kind) {
    case store::FormIssueKind::httpAction: return "Formular sendet über http statt https";
    case store::FormIssueKind::passwordViaGet: return "Passwortfeld wird per GET übertragen";
    }
    // Reached only by a value outside the cases above. The line is still listed, then with nothing
    // but its suffix, if it has one.
    return "";
}

const char* text(store::HeadIssueKind kind) {
    switch (kind) {
    case store::HeadIssueKind::invalidElement: return "Ungültiges Element im Head";
    case store::HeadIssueKind::bodyBeforeHTML: return "Body vor html-Element";
    case store::HeadIssueKind::headNotFirst: return "Head nicht als erstes Element";
    case store::HeadIssueKind::headMissing: return "Head-Element fehlt";
    case store::HeadIssueKind::headDuplicate: return "Head-Element mehrfach vorhanden";
    case store::HeadIssueKind::bodyMissing: return "Body-Element fehlt";
    case store::HeadIssueKind::bodyDuplicate: return "Body-Element mehrfach vorhanden";
    case store::HeadIssueKind::documentTooLarge: return "Dokument zu gross für vollständige Analyse";
    }
    return "";
}

const char* text(store::UncrawlableLinkKind kind) {
    switch (kind) {
    case store::UncrawlableLinkKind::hrefOnNonAnchor: return "href an einem Nicht-Anker-Element";
    case store::UncrawlableLinkKind::onclickWithoutHref: return "onclick-Navigation ohne href";
    case store::UncrawlableLinkKind::javascriptHref: return "javascript:-Link";
    }
    return "";
}

const char* text(PaginationFindingKind kind) {
    switch (kind) {
    case PaginationFindingKind::missingBackReference: return "Zielseite führt nicht per rel=prev zurück";
    case PaginationFindingKind::selfReference: return "rel=next/prev zeigt auf die Seite selbst";
    case PaginationFindingKind::nonTwoHundredTarget: return "rel=next/prev zeigt auf eine Seite ohne Status 200";
    case PaginationFindingKind::sequenceError: return "rel=prev der Zielseite zeigt auf eine andere Seite";
    case PaginationFindingKind::paginationLoop: return "Die next-Kette läuft im Kreis";
    case PaginationFindingKind::nextOnLastPage: return "rel=next zeigt auf eine im Bestand unbekannte Seite";
    case PaginationFindingKind::noindexedPaginationPage: return "Seite der Serie trägt noindex";
    }
    return "";
}

const char* text(store::AccessibilityIssueKind kind) {
    switch (kind) {
    case store::AccessibilityIssueKind::missingLanguage: return "Sprachangabe fehlt — <html lang> setzen";
    case store::AccessibilityIssueKind::missingH1: return "Keine h1 auf der Seite";
    case store::AccessibilityIssueKind::multipleH1: return "Mehrere h1 auf der Seite";
    case store::AccessibilityIssueKind::linkWithoutName: return "Link ohne erkennbaren Namen";
    case store::AccessibilityIssueKind::inputWithoutLabel: return "Feld ohne Beschriftungsmöglichkeit";
    case store::AccessibilityIssueKind::positiveTabindex:
        return "Positiver tabindex — reisst die Tabreihenfolge auseinander";
    }
    return "";
}

const char* text(store::ContentQualityIssueKind kind) {
    switch (kind) {
    case store::ContentQualityIssueKind::lowContent: return "Zu wenig Inhalt — Google stuft die Seite als dünn ein";
    case store::ContentQualityIssueKind::soft404: return "Soft 404 — 200er-Antwort, die nach Fehlerseite aussieht";
    case store::ContentQualityIssueKind::loremIpsum: return "Platzhaltertext (Lorem Ipsum) im Inhalt";
    }
    return "";
}

// Only the wording; which impacts raise an alarm is decided by isSevere().
const char* text(store::AxeImpact impact) {
    switch (impact) {
    case store::AxeImpact::critical: return "kritisch";
    case store::AxeImpact::serious: return "schwerwiegend";
    case store::AxeImpact::moderate: return "mittel";
    case store::AxeImpact::minor: return "gering";
    }
    return "";
}

const char* resourceLabel(store::LinkGraph::Kind kind) {
    switch (kind) {
    case store::LinkGraph::Kind::stylesheet: return "Stylesheet";
    case store::LinkGraph::Kind::image: return "Bild";
    case store::LinkGraph::Kind::script: return "Skript";
    case store::LinkGraph::Kind::iframe: return "iframe";
    // Unlike the text() overloads, this one has a default: the link graph's other kinds get a
    // neutral word, so the line never starts with a bare colon.
    default: return "Ressource";
    }
}

// The separator goes only between parts: none gives an empty string, one is returned unchanged,
// and "a", "b" with ", " give "a, b".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// The bar for axe violations. Moderate and minor ones are still listed, but neither colour their
// line nor turn the group into a problem.
bool isSevere(store::AxeImpact impact) {
    return impact == store::AxeImpact::critical || impact == store::AxeImpact::serious;
}

// Either flag is enough. It marks the finding's line as alarming and with it the whole group of
// named rules as a problem.
bool brokenRule(store::CustomFindingFlags flags) {
    return flags.contains(store::CustomFindingFlags::invalidRule) ||
           flags.contains(store::CustomFindingFlags::rejectedAsUnsafe);
}

// A missing and an empty alt count alike, both for the image's line and for the alarm of its
// group.
bool lacksAlt(store::ImageFlags flags) {
    return flags.contains(store::ImageFlags::altMissing) || flags.contains(store::ImageFlags::altEmpty);
}

// A line alone is alarming when its own alternate, checked against its own address, has a
// language code the validator rejects; the group's verdict is rowHasHreflangIssue's.
bool invalidCode(const store::HreflangInput& alternate) {
    // The list holds just this alternate, with its own URL as the page address. Any other issue
    // kind reported for such a one-entry set is ignored below.
    const auto issues = tessel::parse::HreflangValidator::validate({{alternate.hreflang, alternate.url, true}},
                                                                   alternate.url);
    return std::any_of(issues.begin(), issues.end(), [](const auto& issue) {
        return issue.kind == tessel::parse::HreflangIssueKind::invalidCode;
    });
}

// ---- the groups ------------------------------------------------------------------------------

// A line without subject and detail (every kind but images).
Line plainLine(std::string text, bool alarming = false) {
    // Filled by position: text, alarming, subject, detail. The last two have the same type, so
    // swapping them would go unnoticed by the compiler.
    return Line{std::move(text), alarming, std::nullopt, std::nullopt};
}

// Collects the groups in kind order; an empty group is left out.
class Groups {
public:
    void add(InspectorFindingKind kind, const char* title, bool alarming, bool isProblem, std::vector<Line> lines) {
        // Lets callers add a kind without first checking whether it has findings. Groups appear in
        // the order of the add calls.
        if (lines.empty()) return;
        groups_.push_back({kind, title, alarming, isProblem, std::move(lines)});
    }
    // Each line plain (not alarming), the group's flags as given.
    void addPlain(InspectorFindingKind kind, const char* title, bool alarming, bool isProblem,
                  std::vector<std::string> texts) {
        std::vector<Line> lines;
        lines.reserve(texts.size());
        // Moves each text out of the by-value parameter, so a caller passing a temporary pays for
        // no copy.
        for (std::string& t : texts) lines.push_back(plainLine(std::move(t)));
        add(kind, title, alarming, isProblem, std::move(lines));
    }
    // Moves the groups out, so it has to be the last call on the collector.
    std::vector<Group> take() { return std::move(groups_); }

private:
    std::vector<Group> groups_;
};

// Turns items into texts one to one and in order, so an empty list gives an empty list and the
// group is then dropped by Groups::add.
template <class Item, class Make>
std::vector<std::string> texts(const std::vector<Item>& items, Make&& make) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const Item& item : items) out.push_back(make(item));
    return out;
}

// anyWithoutAlt is only ever set to true here, never reset, so the caller has to start it at
// false.
std::vector<Line> imageLines(const std::vector<store::ImageFindingInput>& images, bool& anyWithoutAlt) {
    // Listed only with a note to show: hasSrcset alone has no text, and an image listed with
    // nothing after its ": " would tell the user nothing.
    std::vector<Line> lines;
    std::vector<store::ImageFindingInput> listed;
    for (const auto& image : images) {
        std::vector<std::string> notes = FindingsText::imageFlags(image.flags);
        // The size note comes after the flag notes and is enough by itself to get an image listed.
        if (auto size = FindingsText::imageSizeIssue(image.size)) notes.push_back(std::move(*size));
        if (notes.empty()) continue;
        // An empty src names nothing either: it reads as a missing one.
        std::string subject = image.src && !image.src->empty() ? *image.src : std::string("ohne src");
        std::string detail = joined(notes, ", ");
        // Braced initialisers are evaluated left to right, so the text is put together from
        // subject and detail before both are moved. The text carries both, since it is the key for
        // aggregating and copying, while the table can show them in separate columns.
        lines.push_back({subject + ": " + detail, lacksAlt(image.flags), std::move(subject), std::move(detail)});
        // Looks only at listed images; one skipped above for lack of notes cannot raise the
        // group's alarm.
        if (lacksAlt(image.flags)) anyWithoutAlt = true;
    }
    return lines;
}

}  // namespace

// The order of the blocks is the order of the groups in the result. Each group carries two
// separate flags: alarming, and isProblem, which decides between problems() and observations().
// For several kinds both depend on the lines found.
std::vector<Group> InspectorFindings::detailGroups() const {
    const store::URLStore& urls = *model.store();
    // An id past the end of the store gives no groups. This must come before the id is used to
    // look anything up.
    if (static_cast<std::int64_t>(id.rawValue) >= urls.count()) return {};
    const store::PageFindings& findings = *model.pageFindings();
    const std::string address = urls.absoluteString(id);
    using K = InspectorFindingKind;
    Groups g;

    // The form's action is optional; without it the line is the kind's text alone, with no
    // trailing dash.
    g.addPlain(K::forms, "Unsichere Formulare", true, true, texts(findings.formIssues(id), [](const auto& issue) {
                   return std::string(text(issue.kind)) + (issue.action ? dash + *issue.action : std::string());
               }));
    g.addPlain(K::resources, "Unsichere Ressourcen", true, true,
               texts(findings.insecureResources(id),
                     [](const auto& resource) { return std::string(resourceLabel(resource.kind)) + ": " + resource.url; }));
    const auto securityFlags = urls.securityHeaderFlags();
    // The flags have a length of their own, so the row is checked against it again; a row beyond
    // it gets no security group.
    if (id.rawValue < securityFlags.size()) {
        g.addPlain(K::security, "Security-Header", true, true,
                   FindingsText::securityHeaderFindings(securityFlags[id.rawValue]));
    }
    g.addPlain(K::head, "Ungültiger HTML-Head", true, true, texts(findings.headIssues(id), [](const auto& issue) {
                   return std::string(text(issue.kind)) + (issue.tagName ? dash + "<" + *issue.tagName + ">" : std::string());
               }));

    const auto alternates = findings.hreflangAlternates(id);
    if (!alternates.empty()) {
        // The verdict covers all alternates together with the page's address, while invalidCode()
        // judges each by itself. The group can therefore be flagged although no single line is
        // alarming. Unflagged alternates are still shown, as an observation.
        const bool flagged = rowHasHreflangIssue(alternates, address);
        std::vector<Line> lines;
        for (const auto& alternate : alternates) {
            lines.push_back(plainLine(alternate.hreflang + arrow + alternate.url, invalidCode(alternate)));
        }
        g.add(K::hreflang, "hreflang", flagged, flagged, std::move(lines));
    }

    // A problem but not alarming: these links count in problemCount(), yet the group is not
    // highlighted.
    g.addPlain(K::uncrawlable, "Nicht crawlbare Links", false, true,
               texts(findings.uncrawlableLinks(id), [](const auto& link) {
                   return std::string(text(link.kind)) + (link.value ? ": " + *link.value : std::string());
               }));
    // These findings come from the model's pagination cache, keyed by row, not from the page
    // findings. A row without an entry simply has no group.
    const auto& pagination = model.paginationCache().findingsByRow();
    if (const auto found = pagination.find(id.rawValue); found != pagination.end()) {
        g.addPlain(K::pagination, "Pagination", true, true, texts(found->second, [](const auto& finding) {
                       return std::string(text(finding.kind)) + (finding.relatedURL ? dash + *finding.relatedURL : std::string());
                   }));
    }
    // Neither alarming nor a problem, so misspelled words are observations and leave
    // problemCount() alone. The count is added from two on: a word seen three times ends in "
    // (3×)", one seen once stands alone.
    g.addPlain(K::spelling, "Rechtschreibung", false, false, texts(findings.misspelledWords(id), [](const auto& word) {
                   return word.count >= 2 ? word.word + " (" + std::to_string(word.count) + "\u00D7)" : word.word;
               }));
    // The element is a plain string here, not an optional, so emptiness is what decides whether a
    // suffix follows.
    g.addPlain(K::a11y, "Accessibility", true, true, texts(findings.accessibilityIssues(id), [](const auto& issue) {
                   return std::string(text(issue.kind)) + (issue.element.empty() ? std::string() : ": " + issue.element);
               }));
    g.addPlain(K::contentQuality, "Content-Qualität", true, true,
               texts(findings.contentQualityIssues(id), [](const auto& kind) { return std::string(text(kind)); }));

    const auto violations = findings.axeViolations(id);
    {
        std::vector<Line> lines;
        bool severe = false;
        for (const auto& violation : violations) {
            lines.push_back(plainLine(violation.rule + dash + text(violation.impact), isSevere(violation.impact)));
            // One severe violation makes the whole group a problem, its milder lines included. One
            // serious and two minor violations thus add 3 to problemCount(); the two minor ones
            // alone would be an observation and add nothing.
            severe = severe || isSevere(violation.impact);
        }
        g.add(K::axe, "Accessibility (axe)", severe, severe, std::move(lines));
    }

    const auto types = findings.structuredDataTypes(id);
    // This check is needed: joining no types would give one empty text, and a list holding that is
    // not empty, so a group with a blank line would appear.
    if (!types.empty()) {
        g.addPlain(K::structuredTypes, "Structured Data vorhanden", false, false, {joined(types, ", ")});
    }
    {
        std::vector<Line> lines;
        bool errors = false;
        for (const auto& issue : findings.structuredDataIssues(id)) {
            // Whatever is not a warning counts as an error. Warnings alone leave the group an
            // observation, while a single error turns all of it into a problem.
            const bool error = !store::isWarning(issue.kind);
            lines.push_back(
                plainLine(FindingsText::structuredDataIssue(issue.kind, issue.type, issue.property, issue.feature), error));
            errors = errors || error;
        }
        g.add(K::structured, "Structured Data", errors, errors, std::move(lines));
    }
    {
        std::vector<Line> lines;
        bool broken = false;
        for (const auto& finding : findings.customFindings(id)) {
            std::string line = FindingsText::customFinding(finding.name, finding.matchCount, finding.flags);
            // The extracted value is optional and follows the text after a colon.
            if (finding.value) line += ": " + *finding.value;
            lines.push_back(plainLine(std::move(line), brokenRule(finding.flags)));
            broken = broken || brokenRule(finding.flags);
        }
        g.add(K::custom, "Benannte Regeln", broken, broken, std::move(lines));
    }
    {
        // A missing Secure flag is noted only for pages on https. A cookie "sid" with neither
        // attribute reads "sid — ohne Secure, ohne SameSite" there and "sid — ohne SameSite" on an
        // http page. Both are alarming, because a missing SameSite is enough.
        const bool https = address.starts_with("https://");
        std::vector<Line> lines;
        bool anyAlarming = false;
        for (const auto& cookie : findings.cookies(id)) {
            std::vector<std::string> notes;
            const bool withoutSecure = https && !cookie.flags.contains(store::CookieFlags::secure);
            if (withoutSecure) notes.emplace_back("ohne Secure");
            // One of the two SameSite notes is added in either case, so the text after the dash is
            // never empty.
            notes.push_back(cookie.sameSite ? "SameSite=" + *cookie.sameSite : std::string("ohne SameSite"));
            const bool alarming = withoutSecure || !cookie.sameSite;
            lines.push_back(plainLine(cookie.name + dash + joined(notes, ", "), alarming));
            anyAlarming = anyAlarming || alarming;
        }
        g.add(K::cookies, "Cookies", anyAlarming, anyAlarming, std::move(lines));
    }
    // The stored links are used as they are, one line each, as an observation.
    g.addPlain(K::pdfLinks, "Links im PDF", false, false, findings.pdfLinks(id));
    {
        bool anyWithoutAlt = false;
        std::vector<Line> lines = imageLines(findings.images(id), anyWithoutAlt);
        // Listed images are a problem in any case; only a missing or empty alt makes the group
        // alarming as well.
        g.add(K::images, "Bilder mit Befund", anyWithoutAlt, true, std::move(lines));
    }
    return g.take();
}

// The groups are built anew on each call and keep their order. Together with observations() this
// covers each group of detailGroups() exactly once.
std::vector<Group> InspectorFindings::problems() const {
    std::vector<Group> groups = detailGroups();
    std::erase_if(groups, [](const Group& group) { return !group.isProblem; });
    return groups;
}

std::vector<Group> InspectorFindings::observations() const {
    std::vector<Group> groups = detailGroups();
    std::erase_if(groups, [](const Group& group) { return group.isProblem; });
    return groups;
}

std::vector<InspectorFindings::RuleMatch> InspectorFindings::matchedRules() const {
    const store::URLStore& urls = *model.store();
    if (static_cast<std::int64_t>(id.rawValue) >= urls.count()) return {};
    // Rules are applied to sets of rows; a set of just this row turns the question "which rows
    // match" into "does this one match".
    const store::RowIndex row(std::vector<std::uint32_t>{id.rawValue});
    const ProblemRuleInputs inputs = model.ruleInputs();
    const ProblemRuleSettings& settings = model.problemRuleStore().settings();

    std::vector<std::pair<std::size_t, RuleMatch>> matched;  // (catalogue position, match)
    const std::vector<ProblemRule>& catalogue = ProblemRule::all();
    for (std::size_t position = 0; position < catalogue.size(); ++position) {
        const ProblemRule& rule = catalogue[position];
        // Settings can override the catalogue, so whether the rule is on, its threshold and its
        // severity are all taken from here and not from the rule.
        const EffectiveRule effective = effectiveRule(rule, settings);
        if (!effective.enabled || rule.kind.kind == ProblemRule::Kind::Case::unavailable) continue;
        if (rule.apply(row, inputs, effective.threshold).count() > 0) {
            // The match holds the address of the catalogue entry, not a copy, so the catalogue has
            // to outlive the result.
            matched.push_back({position, {&rule, effective.severity}});
        }
    }
    // Lower severity values come first, then the catalogue position. Positions are unique, so no
    // two entries tie and an unstable sort is enough. Positions 1 and 4 of one severity and 2 of
    // the next higher value end up as 1, 4, 2.
    std::sort(matched.begin(), matched.end(), [](const auto& a, const auto& b) {
        return std::pair(a.second.severity, a.first) < std::pair(b.second.severity, b.first);
    });
    std::vector<RuleMatch> rules;
    rules.reserve(matched.size());
    for (const auto& entry : matched) rules.push_back(entry.second);
    return rules;
}

// Counts lines, not groups, and skips observations, so the full detailGroups() and the filtered
// problems() give the same number. Three rules, problem groups of 2 and 4 lines and an observation
// of 5 lines make 3 + 2 + 4 = 9. Repeated lines each count.
std::int64_t InspectorFindings::problemCount(const std::vector<RuleMatch>& rules, const std::vector<Group>& groups) {
    auto count = static_cast<std::int64_t>(rules.size());
    for (const Group& group : groups) {
        if (group.isProblem) count += static_cast<std::int64_t>(group.lines.size());
    }
    return count;
}

// Entries stand in the order in which their text first appears: a, b, a gives a with 2 and b with
// 1. Only the text is compared; the alarm flag, subject and detail are those of the first line
// with it.
std::vector<InspectorFindings::AggregatedLine> InspectorFindings::aggregate(const std::vector<Line>& lines) {
    std::vector<AggregatedLine> out;
    // The keys are views into the caller's lines, which stay put during the call. Views into `out`
    // would dangle once it grows and moves its strings.
    std::unordered_map<std::string_view, std::size_t> positions;  // text → its entry in `out`
    positions.reserve(lines.size());
    for (const Line& line : lines) {
        // out.size() is the index the new entry is about to get, so it has to be taken before the
        // push_back.
        const auto [slot, inserted] = positions.try_emplace(line.text, out.size());
        if (inserted) {
            out.push_back({line, 1});
        } else {
            ++out[slot->second].occurrences;
        }
    }
    return out;
}

// Returns the last path segment, ignoring trailing slashes. "img/logo.png" has end 11 and slash 3,
// so begin is 4 and the 8 characters "logo.png" remain. "a/b/" has end 2 and slash 1 and gives
// "b".
std::optional<std::string> InspectorFindings::AggregatedLine::shortSubject() const {
    if (!line.subject) return std::nullopt;
    const std::string& subject = *line.subject;
    const std::size_t end = subject.find_last_not_of('/');
    if (end == std::string::npos) return subject;  // empty, or nothing but slashes
    const std::size_t slash = subject.rfind('/', end);
    // Without a slash before the segment it starts at 0, so a bare file name comes back whole.
    const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return subject.substr(begin, end + 1 - begin);
}

}  // namespace pelmora
