#include "MainWindow/SyntheticCrawlSource.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <TesselFixtures/SyntheticCrawl.h>

namespace pelmora {
namespace {

using tessel::fixtures::SyntheticCrawl;
using tessel::store::URLID;
using tessel::store::URLStore;

// Set on the GUI thread once a batch is in the window's store; the worker waits for it so that
// no more than one batch is ever queued.
class BatchDone {
public:
    void signal() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }
    // False when stopped first.
    bool wait(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        return changed_.wait(lock, stop, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool done_ = false;
};

void pause(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    (void)wake.wait_for(lock, stop, duration, [] { return false; });
}

URLID shifted(URLID reference, std::uint32_t offset) {
    return reference == URLID::none ? URLID::none : URLID{reference.rawValue + offset};
}

}  // namespace

SyntheticCrawlSource::SyntheticCrawlSource(std::int64_t recordCount) : recordCount_(recordCount) {}

void SyntheticCrawlSource::run(const std::string& /*startURL*/, CrawlInto& into, const CrawlCallbacks& callbacks,
                               std::stop_token stop) {
    const std::int64_t wanted = recordCount_;
    into.edit([wanted](URLStore& store) { store.reserve(std::max<std::int64_t>(wanted, 0), averageTextBytes); });

    std::int64_t rows = into.rowsAtStart();
    std::uint64_t seed = SyntheticCrawl::standardSeed;
    std::int64_t requested = 0;
    double ratio = 1.0;
    while (rows < wanted) {
        if (stop.stop_requested()) {
            throw CrawlCancelled();
        }
        const auto perRatio = static_cast<std::int64_t>(static_cast<double>(wanted - rows) / ratio);
        const std::int64_t batch = std::clamp<std::int64_t>(perRatio, 1, batchSize);

        SyntheticCrawl::Profile profile;
        profile.recordCount = batch;
        profile.hostCount = hostCount;
        profile.brandSuffix = brandSuffix;
        auto built = std::make_shared<const URLStore>(SyntheticCrawl::build(profile, seed));
        const std::int64_t added = built->count();
        auto done = std::make_shared<BatchDone>();
        into.edit([built, done](URLStore& store) {
            copy(*built, store);
            done->signal();
        });

        rows += added;
        requested += batch;
        ratio = std::max(1.0, static_cast<double>(rows) / static_cast<double>(requested));
        callbacks.progress({"Erfasse URLs", rows, wanted});

        // A cancelled run's batch is never copied; the stop token ends the wait instead.
        (void)done->wait(stop);
        pause(std::chrono::milliseconds(1), stop);
        if (rows < wanted) {
            seed = SyntheticCrawl::nextBatchSeed(seed);
        }
    }
}

URLStore::Incoming SyntheticCrawlSource::incoming(const URLStore& store, URLID row) {
    const std::size_t r = row.rawValue;
    URLStore::Incoming in;
    in.urlHash = store.urlHash()[r];
    in.host = store.host(row);
    in.path = store.path(row);
    in.title = store.title(row);
    in.h1 = store.h1(row);
    in.contentType = store.contentType(row);
    in.statusCode = store.statusCode()[r];
    in.contentLength = store.contentLength()[r];
    in.responseTimeMS = store.responseTimeMS()[r];
    in.wordCount = store.wordCount()[r];
    in.depth = store.depth()[r];
    in.flags = store.flags()[r];
    in.simhash = store.simhash()[r];
    in.redirectsTo = store.redirectsTo()[r];
    in.canonical = store.canonical()[r];
    in.port = store.port()[r];
    in.viewport = store.viewport(row);
    in.charset = store.charset(row);
    in.ampHTMLHref = store.ampHTMLHref(row);
    in.ogTitle = store.ogTitle(row);
    in.ogDescription = store.ogDescription(row);
    in.ogImage = store.ogImage(row);
    in.twitterTitle = store.twitterTitle(row);
    in.twitterDescription = store.twitterDescription(row);
    in.twitterImage = store.twitterImage(row);
    in.metaDescription = store.metaDescription(row);
    in.titlePixelWidth = store.titlePixelWidth()[r];
    in.descriptionPixelWidth = store.descriptionPixelWidth()[r];
    in.securityHeaderFlags = store.securityHeaderFlags()[r];
    in.pdfPageCount = store.pdfPageCount()[r];
    in.nextURL = store.nextURL(row);
    in.prevURL = store.prevURL(row);
    in.newLinksFromRendering = store.newLinksFromRendering()[r];
    in.failureKind = store.failure(row);
    in.metaKeywords = store.metaKeywords(row);
    in.h2 = store.h2(row);
    in.metaRobots = store.metaRobots(row);
    in.xRobotsTag = store.xRobotsTag(row);
    in.lastModified = store.lastModified(row);
    in.language = store.language(row);
    in.httpVersion = static_cast<tessel::store::HTTPVersion>(store.httpVersion()[r]);
    in.crawlTimestamp = store.crawlTimestamp()[r];
    in.transferredBytes = store.transferredBytes()[r];
    in.sentenceCount = store.sentenceCount()[r];
    in.syllableCount = store.syllableCount()[r];
    in.textBytes = store.textBytes()[r];
    return in;
}

void SyntheticCrawlSource::copy(const URLStore& source, URLStore& target) {
    const auto offset = static_cast<std::uint32_t>(target.count());
    const std::int64_t count = source.count();
    if (count == 0) {
        return;
    }
    const auto inlinks = source.inlinks();
    const auto outlinks = source.outlinks();
    for (std::int64_t r = 0; r < count; ++r) {
        const URLID row{static_cast<std::uint32_t>(r)};
        URLStore::Incoming record = incoming(source, row);
        record.redirectsTo = shifted(record.redirectsTo, offset);
        record.canonical = shifted(record.canonical, offset);
        const URLID copied = target.append(record);
        target.setLinkCounts(copied, inlinks[row.rawValue], outlinks[row.rawValue]);
    }
}

}  // namespace pelmora
