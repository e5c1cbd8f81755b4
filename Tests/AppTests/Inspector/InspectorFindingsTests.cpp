// The findings model of one row: the rules it breaks under the user's overrides, the detail
// groups with their German lines, the problem count, the folding of equal lines and the kind
// raw values. Built over a real window model whose stores hold small hand-made crawls.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include "SettingsTestSupport.h"
#include <Inspector/InspectorFindings.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

namespace store = tessel::store;
using store::ImageFlags;
using store::URLFlags;
using store::URLID;
using Group = InspectorFindings::DetailGroup;
using Line = Group::Line;
using Severity = ProblemRule::Severity;

// One crawled row: its store record and the findings kept for it.
struct Page {
    // This record goes into the URL store, while the lists below go into the page findings. A list
    // left empty means the page has no findings of that sort.
    store::URLStore::Incoming incoming;
    std::vector<store::HreflangInput> hreflang;
    std::vector<store::HeadIssueInput> head;
    std::vector<store::UncrawlableLinkInput> uncrawlable;
    std::vector<store::FormIssueInput> forms;
    std::vector<store::InsecureResourceInput> resources;
    std::vector<store::ImageFindingInput> images;
    std::vector<std::string> pdfLinks;
    std::vector<store::CookieFindingInput> cookies;
    std::vector<store::CustomFindingInput> custom;
    std::vector<store::StructuredDataInput> structured;
    std::vector<std::string> structuredTypes;
    std::vector<store::AccessibilityInput> accessibility;
    std::vector<store::MisspellingInput> misspellings;
    std::vector<store::ContentQualityInput> contentQuality;
    std::vector<store::AxeViolationInput> axe;
};

// A page no rule flags: HTML, 200, a title and keywords of its own.
Page cleanPage(const std::string& path) {
    Page page;
    page.incoming.host = "shop.test";
    page.incoming.path = path;
    page.incoming.title = "Titel";
    // The path makes the keywords differ from page to page. Equal keywords on two pages would set
    // off the metaKeywordsDuplicate rule.
    page.incoming.metaKeywords = "eigene " + path;
    page.incoming.statusCode = 200;
    // The plainHTTP flag is left out, so the page is judged as an https page. That matters for the
    // cookie findings.
    page.incoming.flags = URLFlags::isHTML;
    return page;
}

class InspectorFindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the model is built, so the rules start from their defaults whatever an
        // earlier test stored.
        testing::clearPreferences();
        MainWindowModel::Environment environment;
        environment.timer = std::make_shared<ManualTaskTimer>();
        // The model gets a bare pointer, so the dialogs have to live at least as long as the model
        // does.
        environment.dialogs = &dialogs;
        model = std::make_unique<MainWindowModel>(environment);
    }
    // The rule overrides set here are persisted; later tests in this process must not see them.
    void TearDown() override {
        // The model goes first, so anything it might still write while being destroyed is removed
        // by the clearing that follows.
        model.reset();
        testing::clearPreferences();
    }

    // Each page is appended once to both stores in the same order, so its position in the vector
    // is its row in either store and the id to pass to row(). Appending to one store alone would
    // shift the findings to other pages.
    void adopt(const std::vector<Page>& pages) {
        auto urls = std::make_shared<store::URLStore>();
        auto findings = std::make_shared<store::PageFindings>();
        for (const Page& p : pages) {
            urls->append(p.incoming);
            // Designated initialisers have to follow the declaration order of the members, so a
            // new entry must go in at its matching place.
            findings->appendRow({.hreflang = p.hreflang,
                                 .headIssues = p.head,
                                 .uncrawlableLinks = p.uncrawlable,
                                 .formIssues = p.forms,
                                 .insecureResources = p.resources,
                                 .images = p.images,
                                 .pdfLinks = p.pdfLinks,
                                 .cookies = p.cookies,
                                 .customFindings = p.custom,
                                 .structuredData = p.structured,
                                 .structuredTypes = p.structuredTypes,
                                 .accessibility = p.accessibility,
                                 .misspellings = p.misspellings,
                                 .contentQuality = p.contentQuality,
                                 .axeViolations = p.axe});
        }
        auto graph = std::make_shared<store::LinkGraph>(store::LinkGraph::Mode::full);
        // No links are added, but the index is still finalised for as many nodes as there are
        // pages, so the graph matches the two stores.
        graph->finalizeIndex(static_cast<std::int64_t>(pages.size()));
        model->adoptCrawl(urls, findings, graph, {}, {}, QStringLiteral("Start"));
    }

    // Builds a new findings object on each call, so a changed rule override shows at the next
    // call. The id may lie beyond the store; such a row has no findings.
    InspectorFindings row(std::uint32_t id) const { return InspectorFindings{*model, URLID{id}}; }

    // Keeps the order of the matches, so comparing with a list of ids also checks how the rules
    // are ranked.
    static std::vector<std::string> ruleIDs(const std::vector<InspectorFindings::RuleMatch>& matches) {
        std::vector<std::string> ids;
        for (const auto& match : matches) ids.push_back(match.rule->id);
        return ids;
    }
    static std::vector<std::string> texts(const Group& group) {
        std::vector<std::string> out;
        for (const Line& line : group.lines) out.push_back(line.text);
        return out;
    }
    // Runs parallel to texts(): entry i tells whether line i is alarming.
    static std::vector<bool> alarms(const Group& group) {
        std::vector<bool> out;
        for (const Line& line : group.lines) out.push_back(line.alarming);
        return out;
    }
    // The result points into the vector passed in, so that vector has to stay alive and unchanged
    // while it is used; passing a temporary would leave it dangling. Null means the kind has no
    // group.
    static const Group* find(const std::vector<Group>& groups, InspectorFindingKind kind) {
        for (const Group& group : groups) {
            if (group.kind == kind) return &group;
        }
        return nullptr;
    }

    // Declared before the model, so it is destroyed after it even if TearDown didn't reset the
    // model first.
    testing::ScriptedDialogs dialogs;
    std::unique_ptr<MainWindowModel> model;
};

// A missing src stands for an image without that attribute. The size holds four numbers, and the
// zero default gives no scaling finding.
store::ImageFindingInput image(std::optional<std::string> src, ImageFlags flags,
                               store::ImageSize size = store::ImageSize::zero) {
    return {std::move(src), flags, std::nullopt, std::nullopt, size};
}

// Two security flags, 18 listed images (two more without anything to say), 54 misspelled words
// and one line of structured-data types.
Page busyPage() {
    Page page = cleanPage("/voll");
    // Two flags on one page: they match a single rule, securityHeaders, but produce two lines in
    // the detail group. The problem count adds up both.
    page.incoming.securityHeaderFlags = {store::SecurityHeaderFlags::missingHSTS, store::SecurityHeaderFlags::missingCSP};
    for (int i = 0; i < 16; ++i) {
        page.images.push_back(image("https://shop.test/bilder/" + std::to_string(i) + ".png", ImageFlags::widthMissing));
    }
    page.images.push_back(image("https://shop.test/ohne-alt.png", ImageFlags::altMissing));
    // No flag is set; the finding comes from the sizes alone. An image of 1600×1200 is displayed
    // at 400×300, so it counts as wrongly scaled, and without a src it needs a substitute subject.
    page.images.push_back(image(std::nullopt, {}, {1600, 1200, 400, 300}));
    // A srcset alone is nothing to report, and neither is the clean image after it, so the group
    // ends up with 16 + 1 + 1 = 18 lines.
    page.images.push_back(image("https://shop.test/srcset.png", ImageFlags::hasSrcset));
    page.images.push_back(image("https://shop.test/gut.png", {}));
    for (int i = 0; i < 54; ++i) page.misspellings.push_back({"wort" + std::to_string(i), 1});
    page.structuredTypes = {"Product", "Offer"};
    return page;
}

TEST_F(InspectorFindingsTest, ProblemCountAddsRulesAndProblemLinesButNoObservations) {
    adopt({busyPage()});
    const InspectorFindings findings = row(0);
    const auto rules = findings.matchedRules();
    // The sixteen images without a width match no rule of their own here; they appear in the
    // detail group.
    EXPECT_EQ(ruleIDs(rules), (std::vector<std::string>{"securityHeaders", "imagesWithoutAlt", "imagesIncorrectlySized"}));
    const auto groups = findings.detailGroups();
    // The groups come in the display order of the kinds, not in the order in which the page was
    // filled: the misspellings were added after the images but stand before them.
    ASSERT_EQ(groups.size(), 4U);
    EXPECT_EQ(groups[0].kind, InspectorFindingKind::security);
    EXPECT_EQ(texts(groups[0]), (std::vector<std::string>{"Strict-Transport-Security fehlt", "Content-Security-Policy fehlt"}));
    EXPECT_EQ(groups[1].kind, InspectorFindingKind::spelling);
    EXPECT_EQ(groups[1].lines.size(), 54U);
    EXPECT_EQ(groups[2].kind, InspectorFindingKind::structuredTypes);
    EXPECT_EQ(texts(groups[2]), (std::vector<std::string>{"Product, Offer"}));
    const Group& images = groups[3];
    EXPECT_EQ(images.kind, InspectorFindingKind::images);
    ASSERT_EQ(images.lines.size(), 18U);
    // One alarming line is enough to make the group alarming, although the first sixteen lines are
    // not.
    EXPECT_TRUE(images.alarming);
    EXPECT_EQ(images.lines[16].text, "https://shop.test/ohne-alt.png: alt fehlt");
    EXPECT_TRUE(images.lines[16].alarming);
    EXPECT_FALSE(images.lines[0].alarming);
    EXPECT_EQ(images.lines[17].subject, "ohne src");
    // The em dash separates the finding from the sizes that explain it, with the natural size
    // first and the displayed size second.
    EXPECT_EQ(images.lines[17].detail, "falsch skaliert (herunterskaliert) — 1600×1200 wird 400×300 angezeigt");

    // 3 matched rules + 2 security lines + 18 image lines = 23. The 54 misspellings and the line
    // of types are observations and add nothing.
    EXPECT_EQ(InspectorFindings::problemCount(rules, groups), 23);
    // Observations alone count as zero, however many lines they hold; here there are 55.
    EXPECT_EQ(InspectorFindings::problemCount({}, findings.observations()), 0);
    // Security and images are the problems, spelling and structured types the observations.
    // Together they make up the four groups above.
    EXPECT_EQ(findings.problems().size(), 2U);
    EXPECT_EQ(findings.observations().size(), 2U);
}

TEST_F(InspectorFindingsTest, OverridesDecideWhichRulesShowAndTheirOrder) {
    adopt({busyPage()});
    ProblemRuleStore& rules = model->problemRuleStore();
    // Raising one rule to critical moves it from last place to the front, while the other two keep
    // their order.
    rules.setSeverity(Severity::critical, *ProblemRule::rule("imagesIncorrectlySized"));
    auto matches = row(0).matchedRules();
    EXPECT_EQ(ruleIDs(matches), (std::vector<std::string>{"imagesIncorrectlySized", "securityHeaders", "imagesWithoutAlt"}));
    // The match carries the severity after the user's override, not the one built into the rule.
    EXPECT_EQ(matches[0].severity, Severity::critical);
    // Read again after the change: nothing is kept between reads.
    rules.setEnabled(false, *ProblemRule::rule("imagesWithoutAlt"));
    // Now both remaining rules are critical, and securityHeaders is first again, as it was without
    // overrides. The order in which the severities were set plays no part, since the image rule
    // became critical first.
    rules.setSeverity(Severity::critical, *ProblemRule::rule("securityHeaders"));
    EXPECT_EQ(ruleIDs(row(0).matchedRules()), (std::vector<std::string>{"securityHeaders", "imagesIncorrectlySized"}));
}

TEST_F(InspectorFindingsTest, SpellingOnlyRowIsOneObservationAndCountsNothing) {
    Page page = cleanPage("/text");
    // The counts 3, 1, 2 are deliberately unsorted: the lines keep the order of the input. A count
    // appears from two on, so "einmal" stands alone.
    page.misspellings = {{"Wort", 3}, {"einmal", 1}, {"zweimal", 2}};
    adopt({page});
    const auto groups = row(0).detailGroups();
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(groups[0].title, "Rechtschreibung");
    EXPECT_FALSE(groups[0].isProblem);
    EXPECT_FALSE(groups[0].alarming);
    EXPECT_EQ(texts(groups[0]), (std::vector<std::string>{"Wort (3×)", "einmal", "zweimal (2×)"}));
    EXPECT_TRUE(row(0).matchedRules().empty());
    // The row does have a group, so a zero here shows that the count looks at isProblem and not
    // merely at whether there are lines.
    EXPECT_EQ(InspectorFindings::problemCount(row(0).matchedRules(), groups), 0);
    // A row beyond the store has nothing at all.
    EXPECT_TRUE(row(1).detailGroups().empty());
    EXPECT_TRUE(row(1).matchedRules().empty());
    // The id that stands for no row is accepted as well, so a caller without a selected row needs
    // no check of its own before reading the groups.
    const InspectorFindings none{*model, URLID::none};
    EXPECT_TRUE(none.detailGroups().empty());
}

TEST_F(InspectorFindingsTest, GroupsWordTheirLinesAndFlags) {
    namespace S = store;
    // This page fills thirteen groups, one for each kind in the table below. The second page
    // repeats some of the kinds with harmless or http-specific content.
    Page https = cleanPage("/alles");
    // One entry has a target and one has none: the line appends the target after a dash, or ends
    // with the wording alone.
    https.forms = {{S::FormIssueKind::httpAction, "http://shop.test/senden"}, {S::FormIssueKind::passwordViaGet, std::nullopt}};
    // The anchor kind has no wording of its own among the resources, so its line falls back to the
    // general "Ressource".
    https.resources = {{S::LinkGraph::Kind::script, "http://cdn.test/a.js"}, {S::LinkGraph::Kind::anchor, "http://x.test/"}};
    https.head = {{S::HeadIssueKind::invalidElement, "div"}, {S::HeadIssueKind::bodyMissing, std::nullopt}};
    // "de" is accepted, but "deutsch" is not a language code. That line alone is alarming, and it
    // makes the whole group a problem.
    https.hreflang = {{"de", "https://shop.test/alles"}, {"deutsch", "https://shop.test/de"}};
    https.uncrawlable = {{S::UncrawlableLinkKind::javascriptHref, "a", "javascript:void(0)"},
                         {S::UncrawlableLinkKind::onclickWithoutHref, "span", std::nullopt}};
    https.accessibility = {{S::AccessibilityIssueKind::positiveTabindex, "<a tabindex=3>"}, {S::AccessibilityIssueKind::missingH1, ""}};
    https.contentQuality = {{S::ContentQualityIssueKind::soft404}};
    // The impact decides about the alarm: moderate stays quiet, serious raises it.
    https.axe = {{"color-contrast", S::AxeImpact::moderate}, {"image-alt", S::AxeImpact::serious}};
    // A missing recommended property is a mere hint, while an unknown property is alarming.
    https.structured = {{S::StructuredDataIssueKind::missingRecommended, "Product", "brand", ""},
                        {S::StructuredDataIssueKind::unknownProperty, "Offer", "preis", ""}};
    // The second entry has neither a value nor a hit count to show; its flag replaces that part of
    // the line with the reason for the rejection.
    https.custom = {{"Preis", "9,99 €", 1, {}}, {"Kaputt", std::nullopt, 0, S::CustomFindingFlags::rejectedAsUnsafe}};
    // The second cookie has nothing wrong with it but is listed all the same, without an alarm, so
    // the group shows the cookies of the page and not just the faulty ones.
    https.cookies = {{"sid", std::nullopt, {}}, {"ok", "Lax", S::CookieFlags::secure}};
    https.pdfLinks = {"https://shop.test/a.pdf"};
    // hasSrcset adds no words, so the line names the long alt text alone.
    https.images = {image("https://shop.test/a.png", {ImageFlags::altTooLong, ImageFlags::hasSrcset})};

    Page plain = cleanPage("/klar");
    // The additional flag is what changes the judgement of the cookies below; the cookie "sid" is
    // the same on both pages.
    plain.incoming.flags = {URLFlags::isHTML, URLFlags::plainHTTP};
    plain.cookies = {{"sid", std::nullopt, {}}, {"ok", "Strict", {}}};
    plain.structured = {{S::StructuredDataIssueKind::missingRecommended, "Product", "brand", ""}};
    // The flag changes the label from "(Suche)" to "(Selektor)". Without a sample value the line
    // ends after the number of hits.
    plain.custom = {{"Preis", std::nullopt, 4, S::CustomFindingFlags::fromExtraction}};
    plain.axe = {{"region", S::AxeImpact::minor}};
    // "x-default" is a valid value although it is no language code, so this group has nothing
    // alarming.
    plain.hreflang = {{"de", "http://shop.test/klar"}, {"x-default", "http://shop.test/klar"}};
    adopt({https, plain});

    const auto groups = row(0).detailGroups();
    struct Expected {
        InspectorFindingKind kind;
        const char* title;
        // Belongs to the group and is not derived from the lines alone: forms, for example, is
        // alarming although neither of its lines is.
        bool alarming;
        // Decides whether the lines enter the problem count. It is separate from the alarm:
        // uncrawlable links are a problem without being alarming.
        bool isProblem;
        std::vector<std::string> lines;
        // One entry per line, in the same order as lines.
        std::vector<bool> alarms;
    };
    const std::vector<Expected> expected = {
        {InspectorFindingKind::forms, "Unsichere Formulare", true, true,
         {"Formular sendet über http statt https — http://shop.test/senden", "Passwortfeld wird per GET übertragen"},
         {false, false}},
        {InspectorFindingKind::resources, "Unsichere Ressourcen", true, true,
         {"Skript: http://cdn.test/a.js", "Ressource: http://x.test/"}, {false, false}},
        {InspectorFindingKind::head, "Ungültiger HTML-Head", true, true,
         {"Ungültiges Element im Head — <div>", "Body-Element fehlt"}, {false, false}},
        {InspectorFindingKind::hreflang, "hreflang", true, true,
         {"de → https://shop.test/alles", "deutsch → https://shop.test/de"}, {false, true}},
        {InspectorFindingKind::uncrawlable, "Nicht crawlbare Links", false, true,
         {"javascript:-Link: javascript:void(0)", "onclick-Navigation ohne href"}, {false, false}},
        {InspectorFindingKind::a11y, "Accessibility", true, true,
         {"Positiver tabindex — reisst die Tabreihenfolge auseinander: <a tabindex=3>", "Keine h1 auf der Seite"},
         {false, false}},
        {InspectorFindingKind::contentQuality, "Content-Qualität", true, true,
         {"Soft 404 — 200er-Antwort, die nach Fehlerseite aussieht"}, {false}},
        {InspectorFindingKind::axe, "Accessibility (axe)", true, true,
         {"color-contrast — mittel", "image-alt — schwerwiegend"}, {false, true}},
        {InspectorFindingKind::structured, "Structured Data", true, true,
         {"Empfehlung fehlt — Product — brand", "Unbekannte Eigenschaft — Offer — preis"}, {false, true}},
        {InspectorFindingKind::custom, "Benannte Regeln", true, true,
         {"Preis (Suche) — 1 Treffer: 9,99 €", "Kaputt (Suche) — Muster als katastrophal rückverfolgend abgelehnt"},
         {false, true}},
        {InspectorFindingKind::cookies, "Cookies", true, true,
         {"sid — ohne Secure, ohne SameSite", "ok — SameSite=Lax"}, {true, false}},
        {InspectorFindingKind::pdfLinks, "Links im PDF", false, false, {"https://shop.test/a.pdf"}, {false}},
        {InspectorFindingKind::images, "Bilder mit Befund", false, true,
         {"https://shop.test/a.png: alt ist zu lang (> 100 Zeichen)"}, {false}},
    };
    // Has to stop the test on a mismatch, because the loop indexes groups by the size of expected.
    ASSERT_EQ(groups.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Names the group in each failure message; otherwise the checks in the loop would all
        // report the same place.
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(groups[i].kind, expected[i].kind);
        // A group's identity is the raw value of its kind, so inspectorFindingKind() can turn it
        // back into the kind.
        EXPECT_EQ(groups[i].identity(), rawValue(expected[i].kind));
        EXPECT_EQ(groups[i].title, expected[i].title);
        EXPECT_EQ(groups[i].alarming, expected[i].alarming);
        EXPECT_EQ(groups[i].isProblem, expected[i].isProblem);
        EXPECT_EQ(texts(groups[i]), expected[i].lines);
        EXPECT_EQ(alarms(groups[i]), expected[i].alarms);
    }

    // On a plain-HTTP page only SameSite counts; harmless findings stay observations.
    const auto plainGroups = row(1).detailGroups();
    const Group* cookies = find(plainGroups, InspectorFindingKind::cookies);
    ASSERT_NE(cookies, nullptr);
    // On the https page the same "sid" also reads "ohne Secure". Here the missing Secure is not
    // mentioned, and "ok" lacks it too without becoming alarming.
    EXPECT_EQ(texts(*cookies), (std::vector<std::string>{"sid — ohne SameSite", "ok — SameSite=Strict"}));
    EXPECT_EQ(alarms(*cookies), (std::vector<bool>{true, false}));
    // On the first page all four of these kinds were alarming problems. The state of a group
    // therefore follows from its entries and is not fixed by its kind.
    for (const auto kind : {InspectorFindingKind::structured, InspectorFindingKind::custom, InspectorFindingKind::axe,
                            InspectorFindingKind::hreflang}) {
        const Group* group = find(plainGroups, kind);
        ASSERT_NE(group, nullptr) << rawValue(kind);
        EXPECT_FALSE(group->alarming) << rawValue(kind);
        EXPECT_FALSE(group->isProblem) << rawValue(kind);
    }
    // The result of find() can be dereferenced here because the loop above has already asserted
    // that this group exists.
    EXPECT_EQ(texts(*find(plainGroups, InspectorFindingKind::custom)), (std::vector<std::string>{"Preis (Selektor) — 4 Treffer"}));
}

TEST_F(InspectorFindingsTest, SharedMetaKeywordsShowWhereTheSidebarCountsThem) {
    std::vector<Page> pages;
    // "schuhe" is shared by rows 0 and 3 and "hosen" by rows 2 and 5. Rows 1 and 4 have no
    // keywords at all, which doesn't count as sharing, and row 6 is the only one with its value.
    for (const char* keywords : {"schuhe", "", "hosen", "schuhe", "", "hosen", "einzeln"}) {
        // The path is built from the size before the page is added, so page "/0" is row 0 and the
        // paths stay distinct.
        pages.push_back(cleanPage("/" + std::to_string(pages.size())));
        // Replaces the unique keywords that cleanPage() set, so equal values can occur.
        pages.back().incoming.metaKeywords = keywords;
    }
    adopt(pages);
    std::vector<std::uint32_t> shown;
    for (std::uint32_t id = 0; id < pages.size(); ++id) {
        for (const auto& match : row(id).matchedRules()) {
            if (match.rule->id == "metaKeywordsDuplicate") shown.push_back(id);
        }
    }
    EXPECT_EQ(shown, (std::vector<std::uint32_t>{0, 2, 3, 5}));
    // The sidebar counts the affected rows, which makes 4, and not the 2 keyword values that are
    // shared. Both places have to agree, or the sidebar would announce rows whose inspector shows
    // nothing.
    EXPECT_EQ(model->counts().problems.at("metaKeywordsDuplicate"), static_cast<std::int64_t>(shown.size()));
}

TEST_F(InspectorFindingsTest, CarbonThresholdBorder) {
    Page below = cleanPage("/leicht");
    // The two pages differ by a single byte, which pins the limit exactly: 2,999,111 still passes
    // and 2,999,112 is the first value that is flagged.
    below.incoming.transferredBytes = 2'999'111;
    Page above = cleanPage("/schwer");
    above.incoming.transferredBytes = 2'999'112;
    adopt({below, above});
    EXPECT_TRUE(row(0).matchedRules().empty());
    EXPECT_EQ(ruleIDs(row(1).matchedRules()), (std::vector<std::string>{"highCarbon"}));
}

TEST(InspectorFindingsAggregation, EqualTextsFoldIntoTheFirstLine) {
    const std::string image = "https://shop.test/assets/logo.png";
    // The first, third and last lines share this text but differ in alarm, subject and detail.
    // Since the text alone decides, they fold together, and the line seen first supplies the other
    // fields.
    const Line first{image + ": alt fehlt", true, image, "alt fehlt"};
    const std::vector<Line> lines = {
        first,
        {"Strict-Transport-Security fehlt", false, std::nullopt, std::nullopt},
        {image + ": alt fehlt", false, "anders", "anders"},
        {image + ": Breite fehlt", false, image, "Breite fehlt"},
        {image + ": alt fehlt", false, std::nullopt, std::nullopt},
    };
    const auto folded = InspectorFindings::aggregate(lines);
    // Five lines fold into three, in the order of their first appearance: three times "alt fehlt",
    // then the missing header, then the missing width.
    ASSERT_EQ(folded.size(), 3U);
    EXPECT_EQ(folded[0].occurrences, 3);
    EXPECT_EQ(folded[0].line, first);
    EXPECT_EQ(folded[1].occurrences, 1);
    EXPECT_EQ(folded[2].occurrences, 1);
    EXPECT_EQ(folded[2].line.text, image + ": Breite fehlt");
    EXPECT_EQ(folded[0].shortSubject(), "logo.png");
    // Without a subject there is no short form either: the result is nullopt and not an empty
    // string, so a caller can tell the two apart.
    EXPECT_EQ(folded[1].shortSubject(), std::nullopt);
    EXPECT_TRUE(InspectorFindings::aggregate({}).empty());
}

TEST(InspectorFindingsAggregation, ShortSubjectIsTheLastNonEmptyPiece) {
    // A trailing slash is skipped, so "…/a/b/" gives "b", and a leading one is dropped. "///"
    // consists of empty pieces only and is returned unchanged, so the file column is never left
    // blank for it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://shop.test/a/b/", "b"}, {"logo.png", "logo.png"}, {"", ""}, {"///", "///"}, {"/bild.png", "bild.png"}};
    for (const auto& [subject, expected] : cases) {
        const InspectorFindings::AggregatedLine line{{"x", false, subject, std::nullopt}, 1};
        // Compares an optional with a string, so a missing result fails for each of the cases.
        EXPECT_EQ(line.shortSubject(), expected) << subject;
    }
}

TEST(InspectorFindingKinds, RawValuesInDisplayOrder) {
    std::vector<std::string> raw;
    for (const auto kind : allInspectorFindingKinds) raw.emplace_back(rawValue(kind));
    // Pins the spelling and the order together. The detail groups come in this same order, so
    // moving a kind here also moves its group in the inspector.
    EXPECT_EQ(raw, (std::vector<std::string>{"forms", "resources", "security", "head", "hreflang", "uncrawlable",
                                             "pagination", "spelling", "a11y", "content-quality", "axe",
                                             "structured-types", "structured", "custom", "cookies", "pdflinks",
                                             "images"}));
    // Each raw value has to lead back to its own kind, which also rules out two kinds sharing one
    // value.
    for (const auto kind : allInspectorFindingKinds) EXPECT_EQ(inspectorFindingKind(rawValue(kind)), kind);
    // The lookup is exact: upper case or a trailing space fails. "contentQuality" and "pdfLinks"
    // are enumerator names, while the raw values are "content-quality" and "pdflinks".
    for (const char* unknown : {"", "Forms", "contentQuality", "pdfLinks", "images "}) {
        EXPECT_EQ(inspectorFindingKind(unknown), std::nullopt) << unknown;
    }
}

}  // namespace
}  // namespace pelmora
