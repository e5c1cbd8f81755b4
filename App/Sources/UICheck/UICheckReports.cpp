// The report and sitemap checks of the user-interface self-check: every named report through
// the reports pane's controller over a synthetic crawl, and the sitemap comparison through the
// sitemap pane's controller over four hand-made rows.
//
// Both wait for their controller's `done` and then go on through a queued call on the
// application object: the controller's callback returns before the next step starts, and the
// last step may drop the controller without running inside one of its own calls.
#include <UICheck/UICheck.h>
#include <UICheck/UICheckText.h>

#include <QCoreApplication>

#include <cstddef>
#include <string>
#include <utility>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/SipHash13.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselExport/ReportCatalog.h>
#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/RowIndex.h>

#include <Reports/ReportsController.h>
#include <Reports/SitemapController.h>
#include <Common/TaskTimer.h>

namespace pelmora {

using uicheck::q;

namespace store = tessel::store;
using tessel::core::NormalizationPolicy;
using tessel::core::NormalizedURL;
using tessel::core::URLNormalizer;

namespace {

// The one reserved example host of both fixtures.
constexpr std::string_view exampleOrigin = "https://www.example.com";

// Runs `step` on the GUI thread once the current call stack has unwound.
void later(std::function<void()> step) {
    // The queued connection posts the step to the application object's event loop even when called
    // from its own thread. The application object has to exist, and the step runs only once that
    // loop processes events.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
}

// ---- reports ------------------------------------------------------------------------------

// Findings for every row of the fixture: one hreflang entry, one head issue and one image
// finding on rows 0 to 4, nothing on the others.
std::shared_ptr<store::PageFindings> reportFindings(std::int64_t rows) {
    // Appends exactly one entry per store row, in row order. appendRow takes no row number, so the
    // position alone ties an entry to its row.
    auto findings = std::make_shared<store::PageFindings>();
    findings->reserveRows(rows);
    const std::vector<store::HreflangInput> hreflang{{"de", std::string(exampleOrigin) + "/de"}};
    const std::vector<store::HeadIssueInput> head{{store::HeadIssueKind::invalidElement, "div"}};
    for (std::int64_t row = 0; row < rows; ++row) {
        if (row >= 5) {
            // Rows without findings still get an empty entry; leaving them out would make the
            // findings shorter than the store.
            findings->appendRow(store::PageFindingsRow{});
            continue;
        }
        // Built anew for each row so that the image path differs, for example "/bild-3.png" on row
        // 3. It is declared before findingsRow and outlives the append.
        const std::vector<store::ImageFindingInput> images{{"/bild-" + std::to_string(row) + ".png",
                                                            store::ImageFlags::altMissing, std::nullopt, "png",
                                                            store::ImageSize::zero}};
        store::PageFindingsRow findingsRow;
        findingsRow.hreflang = hreflang;
        findingsRow.headIssues = head;
        findingsRow.images = images;
        findings->appendRow(findingsRow);
    }
    return findings;
}

// Row 0 links to each of rows 1 ... min(rows, 40) - 1 with the same anchor.
std::shared_ptr<store::LinkGraph> reportLinks(std::int64_t rows) {
    // The 400 rows of the fixture give 39 edges, to rows 1 to 39. With one row or none the loop
    // adds nothing.
    auto graph = std::make_shared<store::LinkGraph>(store::LinkGraph::Mode::full);
    for (std::int64_t to = 1; to < std::min<std::int64_t>(rows, 40); ++to) {
        // The edge numbers are not needed: the reports read the graph through its index.
        (void)graph->addEdge(store::URLID{0}, store::URLID{static_cast<std::uint32_t>(to)}, "mehr erfahren",
                             store::LinkGraph::Kind::anchor, {});
    }
    // Closes the graph after the last edge. It is given the full row count, so that rows without
    // any link are covered as well.
    graph->finalizeIndex(rows);
    return graph;
}

// State of one pass through the catalogue. The queued steps and the controller's callbacks hold it
// by shared_ptr, so it lives on after pruefeReports has returned and until the last step lets go
// of it.
struct ReportRun {
    std::vector<tessel::exporting::AnyNamedReport> katalog;
    std::shared_ptr<ReportsController> controller;
    // Built once and reused for each report, so that all of them read the same store, findings and
    // links.
    ReportsController::Request request;
    UICheck::Done done;
    UICheck::Failures failures;
    // Index of the next entry to start. It has already moved on while a report is being judged,
    // which is why the id is passed along separately.
    std::size_t next = 0;
    // Number of reports that delivered at least one row; finishReports requires five.
    std::int64_t withRows = 0;
};

// Judges the entry the controller has just run.
void judgeReport(ReportRun& run, const std::string& id) {
    // Reads columns and rows from the controller, so it has to run before nextReport selects and
    // starts another report.
    const ReportsController& controller = *run.controller;
    // If another report is loaded, its columns and rows say nothing about this id, so the
    // judgement ends here.
    if (controller.loadedReportID() != id) {
        run.failures << q("Reports: " + id + " wurde nicht ausgewertet");
        return;
    }
    const std::size_t columns = controller.columns().size();
    if (columns == 0) run.failures << q("Reports: " + id + " meldet keine Spalten");
    // A report without rows is no failure by itself; only the number of filled reports is judged,
    // at the end.
    if (!controller.rows().empty()) ++run.withRows;
    for (std::size_t row = 0; row < controller.rows().size(); ++row) {
        const std::size_t cells = controller.rows()[row].size();
        // Each row must have as many cells as there are columns.
        if (cells == columns) continue;
        run.failures << q("Reports: " + id + ", Zeile " + std::to_string(row) + " hat " + std::to_string(cells) +
                          " Zellen statt " + std::to_string(columns));
        // The first row of the wrong width is enough; the same fault would otherwise be reported
        // for each further row.
        break;
    }
}

void finishReports(const std::shared_ptr<ReportRun>& run) {
    const auto total = std::to_string(run->katalog.size());
    const auto withRows = std::to_string(run->withRows);
    // Guards the fixture: a report without rows passes the cell check untested, so at least five
    // have to deliver some. An empty catalogue fails here as well.
    if (run->withRows < 5) {
        run->failures << q("Reports: nur " + withRows + " von " + total + " " +
                           "haben Zeilen geliefert — der Prüfbestand enthält die " + "gemessenen Fälle nicht mehr");
    }
    UICheck::log(q("Reports: " + total + " im Katalog, " + withRows + " mit Zeilen"));
    // The callback is moved out of the run before the call, so the run no longer owns it while it
    // executes. This is the one place where the report check reports back.
    UICheck::Done done = std::move(run->done);
    done(std::move(run->failures));
}

// One turn of an asynchronous loop: select the next report, run it, judge it from the queue, then
// start the next turn. Only one report is in progress at a time. Since each turn begins in a
// queued call, the call stack does not grow with the length of the catalogue.
void nextReport(const std::shared_ptr<ReportRun>& run) {
    if (run->next >= run->katalog.size()) return finishReports(run);
    // Copies the id and advances the index before the run starts, so the callback judges the right
    // entry even though next already points further.
    const std::string id = run->katalog[run->next++].id;
    // The selection has to precede run; judgeReport then expects this id as the loaded report.
    run->controller->setSelectedReportID(id);
    run->controller->run(run->request, [run, id] {
        later([run, id] {
            judgeReport(*run, id);
            nextReport(run);
        });
    });
}

// ---- sitemap ------------------------------------------------------------------------------

NormalizedURL exampleAddress(std::string_view path) {
    // Both the stored rows and the sitemap addresses come from here and so pass through the same
    // normalisation; otherwise equal pages could differ in spelling. It may throw
    // URLNormalizer::Failure, which the callers catch.
    return URLNormalizer::normalize(std::string(exampleOrigin) + std::string(path), NormalizationPolicy::crawl());
}

std::shared_ptr<store::URLStore> sitemapStore() {
    struct Row {
        std::string_view path;
        std::int16_t status;
    };
    // Covers each outcome once: /a and /b are in both lists, /verwaist is missing from the
    // sitemap, and /c is listed but answers 404. /verwaist sits in the middle, so an id that is
    // off by one row would resolve to another path.
    constexpr Row rows[] = {{"/a", 200}, {"/b", 200}, {"/verwaist", 200}, {"/c", 404}};
    auto urls = std::make_shared<store::URLStore>();
    for (const Row& row : rows) {
        const NormalizedURL address = exampleAddress(row.path);
        store::URLStore::Incoming in;
        in.urlHash = tessel::core::SipHash13::hash(address.absoluteString());
        in.host = address.host;
        in.path = address.path;
        in.contentType = "text/html";
        in.statusCode = row.status;
        urls->append(in);
    }
    return urls;
}

// "[" elements ", " "]", texts in straight double quotes.
template <class T, class Text>
std::string bracketList(const std::vector<T>& items, Text text) {
    // Three unreached pages would read ["/a", "/b", "/c"]; an empty list gives [].
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += text(items[i]);
    }
    return out + "]";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Compares the three lists of the result with what the fixture implies. The crawl has /a, /b,
// /verwaist and /c, the sitemap /a, /b, /c and /nie-erreicht, so each list must hold exactly one
// entry.
void judgeSitemap(const tessel::engine::SitemapReconciliation::Result& result, const store::URLStore& urls,
                  UICheck::Failures& failures) {
    std::vector<std::string> unreached;
    for (const NormalizedURL& url : result.nichtErreicht) unreached.push_back(url.path);
    if (unreached != std::vector<std::string>{"/nie-erreicht"}) {
        failures << q("Sitemap: nicht erreicht = " + bracketList(unreached, quoted));
    }
    std::vector<std::int16_t> statuses;
    // Only the status is compared; 404 occurs once in the fixture and thus identifies /c.
    for (const auto& entry : result.weiterleitungOderFehler) statuses.push_back(entry.status);
    if (statuses != std::vector<std::int16_t>{404}) {
        failures << q("Sitemap: kein 200 = " +
                      bracketList(statuses, [](std::int16_t status) { return std::to_string(status); }));
    }
    std::vector<std::string> unlisted;
    // The result carries row ids, so they have to be resolved in the same store that was
    // evaluated.
    for (const store::URLID id : result.fehltInSitemap) unlisted.push_back(urls.path(id));
    if (unlisted != std::vector<std::string>{"/verwaist"}) {
        failures << q("Sitemap: gecrawlt ohne Sitemap-Eintrag = " + bracketList(unlisted, quoted) + " " +
                      "— erwartet [/verwaist]; zeigen die IDs auf andere Zeilen?");
    }
    UICheck::log(q("Sitemap: " + std::to_string(result.nichtErreicht.size()) + " nicht erreicht, " +
                   std::to_string(result.weiterleitungOderFehler.size()) + " ohne 200, " +
                   std::to_string(result.fehltInSitemap.size()) + " ohne Sitemap-Eintrag"));
}

// Carries the check across its two evaluations. The callbacks share it by shared_ptr, which keeps
// the subject and the store alive between the queued steps.
struct SitemapRun {
    UICheck::SitemapSubject subject;
    std::shared_ptr<const store::URLStore> urls;
    UICheck::Done done;
    UICheck::Failures failures;
};

void endSitemap(const std::shared_ptr<SitemapRun>& run) {
    // As in finishReports, the callback leaves the run before it is called.
    UICheck::Done done = std::move(run->done);
    done(std::move(run->failures));
}

// Step 3 on: the sitemap addresses adopted, evaluated again, the result judged.
void evaluateWithAddresses(const std::shared_ptr<SitemapRun>& run) {
    std::vector<NormalizedURL> addresses;
    try {
        // All four addresses are built before any is adopted, so a failure leaves the subject
        // without a partial list.
        for (std::string_view path : {"/a", "/b", "/c", "/nie-erreicht"}) addresses.push_back(exampleAddress(path));
    } catch (const URLNormalizer::Failure& failure) {
        run->failures << QString("Sitemap: Prüfbestand liess sich nicht bauen: ") + QString::fromUtf8(failure.what());
        // Ending directly is fine at this point, because this function itself already runs from
        // the queue.
        return endSitemap(run);
    }
    // Adoption has to come before the evaluation, which should now find addresses and deliver a
    // result.
    run->subject.adopt(std::move(addresses));
    run->subject.evaluateIfNeeded(run->urls, [run] {
        later([run] {
            const auto result = run->subject.result();
            // A missing result is reported and not judged, as there would be nothing to
            // dereference.
            if (!result) {
                run->failures << QString("Sitemap: mit Sitemap-URLs kam kein Ergebnis");
            } else {
                judgeSitemap(*result, *run->urls, run->failures);
            }
            // Reached with and without a result, so the caller is told in both cases.
            endSitemap(run);
        });
    });
}

}  // namespace

// ---- the report check ---------------------------------------------------------------------

store::URLStore UICheck::reportBestand() {
    // A synthetic crawl of 400 rows on 3 hosts. The row count lies well above the 5 rows with
    // findings and the 40 used for links, so the reports meet both filled and empty rows.
    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = 400;
    profile.hostCount = 3;
    profile.brandSuffix = " | Vezurodevura";
    return tessel::fixtures::SyntheticCrawl::build(profile, 0x5EED5EED);
}

// Runs the check with the full catalogue and a new controller; the overload below accepts any
// other pair.
void UICheck::pruefeReports(Done done) {
    auto controller = std::make_shared<ReportsController>(SystemTaskTimer::shared());
    pruefeReports(tessel::exporting::ReportCatalog::all(), std::move(controller), std::move(done));
}

void UICheck::pruefeReports(std::vector<tessel::exporting::AnyNamedReport> katalog,
                            std::shared_ptr<ReportsController> controller, Done done) {
    // The request and this function share one constant store, so it stays in place for as long as
    // a report may read it.
    auto urls = std::make_shared<const store::URLStore>(reportBestand());
    const std::int64_t rows = urls->count();
    auto run = std::make_shared<ReportRun>();
    run->katalog = std::move(katalog);
    run->controller = std::move(controller);
    run->done = std::move(done);
    // Index, findings and link graph are all built for the same row count and must stay that way,
    // since they describe the same rows. The focus URL is row 3, which has findings of its own and
    // a link from row 0.
    run->request = ReportsController::Request{
        .store = urls,
        .index = store::RowIndex::identityUpTo(rows),
        .pageFindings = reportFindings(rows),
        .linkGraph = reportLinks(rows),
        .focusURL = store::URLID{3},
        .greenHosts = {},
        .greenHostsRevision = 0,
    };
    // Even the first step goes through the queue, so done is never called before this function has
    // returned, not even for an empty catalogue.
    later([run] { nextReport(run); });
}

// ---- the sitemap check --------------------------------------------------------------------

UICheck::SitemapSubject UICheck::sitemapController(std::shared_ptr<TaskTimer> timer) {
    // The three functions below hold the same controller by shared_ptr. It therefore lives as long
    // as any of them, and an address adopted through one is seen by the others.
    auto controller = std::make_shared<SitemapController>(std::move(timer));
    return SitemapSubject{
        .adopt = [controller](std::vector<NormalizedURL> urls) { controller->adopt(std::move(urls), {}); },
        .evaluateIfNeeded =
            [controller](std::shared_ptr<const store::URLStore> urls, std::function<void()> done) {
                controller->evaluateIfNeeded(std::move(urls), {}, std::move(done));
            },
        .result = [controller] { return controller->result(); },
    };
}

// Runs the check against the real controller; the overload accepts any subject that offers the
// same three functions.
void UICheck::pruefeSitemapAbgleich(Done done) {
    pruefeSitemapAbgleich(sitemapController(SystemTaskTimer::shared()), std::move(done));
}

// Evaluates twice with the same subject: first without addresses, where no result may appear, then
// with four adopted ones. The order matters, since the first half needs a subject that has not
// adopted anything yet. The subject has to call its callback in both cases, because the check goes
// on only from there.
void UICheck::pruefeSitemapAbgleich(SitemapSubject subject, Done done) {
    auto run = std::make_shared<SitemapRun>();
    run->subject = std::move(subject);
    run->done = std::move(done);
    try {
        run->urls = sitemapStore();
    } catch (const URLNormalizer::Failure& failure) {
        run->failures << QString("Sitemap: Prüfbestand liess sich nicht bauen: ") + QString::fromUtf8(failure.what());
        // Ends through the queue like every other path, never inside the caller.
        return later([run] { endSitemap(run); });
    }
    // No address adopted yet: evaluating must not produce a result.
    run->subject.evaluateIfNeeded(run->urls, [run] {
        // The result is read in a queued step, after the subject's own callback has returned.
        later([run] {
            if (run->subject.result()) {
                run->failures << QString("Sitemap: ohne Sitemap-URLs wurde trotzdem ausgewertet");
            }
            // Continues even after a failure in the first half, so one run reports the findings of
            // both.
            evaluateWithAddresses(run);
        });
    });
}

}  // namespace pelmora
