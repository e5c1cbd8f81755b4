// The end of a live crawl of 1,000,000 rows in a window: from the source's "Übernehme Ergebnis"
// until the window's progress display is empty again (the rows handed over, evaluated, the
// structure and duplicates loaded). Printed beside their goals: the time (3 s), the longest gap
// between two ticks of a 5 ms GUI timer meanwhile (100 ms), and the resident memory the
// hand-over adds on top of what the process held when it began (the session's stores and the
// window's live copy: the hand-over should move, not copy).
//
// The crawl is a live source whose session was filled beforehand: a list session without seeds
// ends at once with the end sequence over the rows ingested into it, so the window sees a real
// session's streams and its hand-over, without fetching a million pages. Run with an optional
// row count.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <TesselEngine/CrawlSession.h>
#include <TesselEngine/CrawlWorker.h>
#include <TesselFixtures/SyntheticCrawl.h>

#include <Common/Preferences.h>
#include <CrawlSources/LiveCrawlSource.h>
#include <CrawlSources/SyntheticCrawlSource.h>
#include <Window/MainWindowModel.h>
#include "common/BenchSupport.h"
#include "common/OffscreenApplication.h"

namespace {

using tessel::engine::CrawlSession;
using tessel::store::URLID;
using tessel::store::URLStore;

// The session never fetches: it has no seeds.
class NoTransport final : public tessel::net::HTTPTransport {
public:
    tessel::net::HTTPResponse fetch(const tessel::net::HTTPRequest&) override {
        throw tessel::net::HTTPTransportError::connectionFailed("no network in the hand-over benchmark");
    }
};

// A session holding `records` rows of the synthetic crawl, each with three links (kept as edges
// of the full link graph) and an image finding on every third row.
std::shared_ptr<CrawlSession> filledSession(std::int64_t records) {
    auto configuration = tessel::engine::CrawlConfiguration::list({}, std::nullopt, 1,
                                                                   tessel::engine::CrawlConfiguration::Duration(0), false);
    configuration.linkGraphMode = tessel::store::LinkGraph::Mode::full;
    auto session = std::make_shared<CrawlSession>(std::move(configuration), std::make_shared<NoTransport>());
    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = records;
    const URLStore built = tessel::fixtures::SyntheticCrawl::build(profile, tessel::fixtures::SyntheticCrawl::standardSeed);
    const std::int64_t rows = std::min(records, built.count());
    const auto keys = built.urlHash();
    const std::vector<tessel::store::ImageFindingInput> image{{std::string("/media/1.jpg"),
                                                               tessel::store::ImageFlags::altMissing,
                                                               std::string("lazy"), std::string("jpeg"),
                                                               {800, 600, 400, 300}}};
    for (std::int64_t r = 0; r < rows; ++r) {
        URLStore::Incoming row = pelmora::SyntheticCrawlSource::incoming(built, URLID{static_cast<std::uint32_t>(r)});
        row.redirectsTo = URLID::none;
        row.canonical = URLID::none;
        auto outcome = tessel::engine::FetchOutcome::empty(4096);
        for (std::int64_t k = 1; k <= 3; ++k) {
            const std::uint64_t target = keys[static_cast<std::size_t>((r * 7 + k * 7919) % rows)];
            outcome.inlinkTargets.push_back(target);
            outcome.linkGraphEdges.push_back({target, std::string(), tessel::store::LinkGraph::Kind::anchor, {}});
        }
        outcome.outlinks = 3;
        if (r % 3 == 0) outcome.images = image;
        session->ingest(std::move(row), std::move(outcome));
    }
    return session;
}

// Resident memory now and its peak since the last reset, in MiB (Linux).
double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    }
    return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
    tessel::bench::OffscreenApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    pelmora::Preferences().setString(pelmora::Preferences::greenCheckBaseURLKey, QStringLiteral("http://127.0.0.1:9/"));
    const std::int64_t records = argc > 1 ? std::atoll(argv[1]) : 1'000'000;

    const auto setUp = tessel::bench::Clock::now();
    std::shared_ptr<CrawlSession> session = filledSession(records);
    std::printf("hand-over of a live crawl: %lld rows ingested into the session in %.1f s\n",
                static_cast<long long>(session->withStore([](const URLStore& store) { return store.count(); })),
                tessel::bench::seconds(setUp));

    pelmora::MainWindowModel::Environment environment;
    environment.makeLiveSource = [&session](std::int64_t maxURLs, const pelmora::CrawlSettings& settings) {
        pelmora::LiveCrawlSource::Environment sourceEnvironment;
        sourceEnvironment.makeSession = [&session](pelmora::LiveCrawlSource::SessionParts) {
            return std::exchange(session, nullptr);
        };
        return std::make_shared<pelmora::LiveCrawlSource>(maxURLs, settings, std::move(sourceEnvironment));
    };
    pelmora::MainWindowModel model(std::move(environment));
    model.setMode(pelmora::MainWindowModel::Mode::live);
    model.setPlannedRecords(records);
    model.setStartURL(QStringLiteral("http://127.0.0.1:9/"));

    // The hand-over begins when the source reports "Übernehme Ergebnis" (after the session's
    // rows reached the window's live store); from then on every phase is timed as it shows.
    const auto phase = [&] {
        return model.crawlProgress() ? QString::fromStdString(model.crawlProgress()->phase) : QString();
    };
    QElapsedTimer clock;
    std::map<QString, qint64> phaseStarts;  // the first time each phase showed
    double residentBefore = 0;
    bool begun = false;
    QObject::connect(&model, &pelmora::MainWindowModel::crawlProgressChanged, &model, [&] {
        if (!begun && phase() == QStringLiteral("Übernehme Ergebnis")) {
            begun = true;
            residentBefore = statusMiB("VmRSS:");
            resetPeak();
            clock.start();
        }
        if (begun && !phase().isEmpty()) phaseStarts.try_emplace(phase(), clock.elapsed());
    });
    model.startCrawl(false);
    const double gapMs = tessel::bench::longestGUIGapMs([&] { return !model.crawlProgress(); }, 600'000,
                                                        [&] { return begun; });
    if (!begun) {
        std::printf("the crawl ended without a hand-over: %s\n", model.lastOperation().toUtf8().constData());
        return 1;
    }
    const double totalS = static_cast<double>(clock.elapsed()) / 1e3;
    const double peak = statusMiB("VmHWM:");

    std::printf("  %lld rows in the window: %s\n", static_cast<long long>(model.store()->count()),
                model.lastOperation().toUtf8().constData());
    std::vector<std::pair<qint64, QString>> order;
    for (const auto& [name, at] : phaseStarts) order.emplace_back(at, name);
    std::sort(order.begin(), order.end());
    for (const auto& [at, name] : order) std::printf("    phase \"%s\" from %6lld ms\n", name.toUtf8().constData(), at);
    std::printf("  hand-over until the window is done %7.2f s    (goal 3 s) %s\n", totalS,
                tessel::bench::verdict(totalS, 3.0));
    std::printf("  longest GUI pause meanwhile        %7.0f ms   (goal 100 ms) %s\n", gapMs,
                tessel::bench::verdict(gapMs, 100.0));
    std::printf("  resident memory: %.0f MiB when it began (session stores and the window's live rows), "
                "peak %.0f MiB, added %.0f MiB   (goal: nothing beyond the stores held) %s\n",
                residentBefore, peak, peak - residentBefore, tessel::bench::verdict(peak, residentBefore * 1.05));
    return 0;
}
