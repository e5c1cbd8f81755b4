/*
 * Fills the window's store with generated rows instead of crawled ones. The run loop works on a
 * worker thread: it builds a batch as a store of its own, hands it to into.edit, and waits on a
 * BatchDone until the GUI thread has copied it, so the target is touched only inside edits.
 * Because each batch numbers its rows from 0, copy moves the row references in it by the target's
 * row count. A stop request ends the waits early, and the loop throws CrawlCancelled instead of
 * building a further batch.
 */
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
            // Set under the mutex so the change cannot fall between the waiter's check of done_
            // and its going to sleep, which would lose the wake-up.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }
    // False when stopped first.
    bool wait(std::stop_token stop) {
        // done_ is never reset, so a signal sent before the wait begins still ends it at once, and
        // one object serves one batch only.
        std::unique_lock lock(mutex_);
        return changed_.wait(lock, stop, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    // The _any variant, because std::condition_variable has no wait that takes a stop token.
    std::condition_variable_any changed_;
    bool done_ = false;
};

// Sleeps for the duration but wakes on a stop request, which a plain sleep_for would not do. The
// predicate is always false, so a spurious wake-up does not shorten the pause.
void pause(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    (void)wake.wait_for(lock, stop, duration, [] { return false; });
}

// Turns a row number of a batch into one of the target: with offset 500, row 3 becomes row 503.
// none marks a missing reference and must not be shifted, or it would turn into an
// ordinary-looking row number.
URLID shifted(URLID reference, std::uint32_t offset) {
    return reference == URLID::none ? URLID::none : URLID{reference.rawValue + offset};
}

// Reads whole rows as append records; the column views are taken once, not per row.
class RowReader {
public:
    explicit RowReader(const URLStore& store)
        : store_(store),
          urlHash_(store.urlHash()),
          statusCode_(store.statusCode()),
          contentLength_(store.contentLength()),
          responseTimeMS_(store.responseTimeMS()),
          wordCount_(store.wordCount()),
          depth_(store.depth()),
          flags_(store.flags()),
          simhash_(store.simhash()),
          redirectsTo_(store.redirectsTo()),
          canonical_(store.canonical()),
          port_(store.port()),
          titlePixelWidth_(store.titlePixelWidth()),
          descriptionPixelWidth_(store.descriptionPixelWidth()),
          securityHeaderFlags_(store.securityHeaderFlags()),
          pdfPageCount_(store.pdfPageCount()),
          newLinksFromRendering_(store.newLinksFromRendering()),
          httpVersion_(store.httpVersion()),
          crawlTimestamp_(store.crawlTimestamp()),
          transferredBytes_(store.transferredBytes()),
          sentenceCount_(store.sentenceCount()),
          syllableCount_(store.syllableCount()),
          textBytes_(store.textBytes()) {}

    // All 46 fields, row references as stored.
    URLStore::Incoming read(URLID row) const {
        const std::size_t r = row.rawValue;
        const URLStore& s = store_;
        URLStore::Incoming in;
        in.urlHash = urlHash_[r];
        in.host = s.host(row);
        in.path = s.path(row);
        in.title = s.title(row);
        in.h1 = s.h1(row);
        in.contentType = s.contentType(row);
        in.statusCode = statusCode_[r];
        in.contentLength = contentLength_[r];
        in.responseTimeMS = responseTimeMS_[r];
        in.wordCount = wordCount_[r];
        in.depth = depth_[r];
        in.flags = flags_[r];
        in.simhash = simhash_[r];
        in.redirectsTo = redirectsTo_[r];
        in.canonical = canonical_[r];
        in.port = port_[r];
        in.viewport = s.viewport(row);
        in.charset = s.charset(row);
        in.ampHTMLHref = s.ampHTMLHref(row);
        in.ogTitle = s.ogTitle(row);
        in.ogDescription = s.ogDescription(row);
        in.ogImage = s.ogImage(row);
        in.twitterTitle = s.twitterTitle(row);
        in.twitterDescription = s.twitterDescription(row);
        in.twitterImage = s.twitterImage(row);
        in.metaDescription = s.metaDescription(row);
        in.titlePixelWidth = titlePixelWidth_[r];
        in.descriptionPixelWidth = descriptionPixelWidth_[r];
        in.securityHeaderFlags = securityHeaderFlags_[r];
        in.pdfPageCount = pdfPageCount_[r];
        in.nextURL = s.nextURL(row);
        in.prevURL = s.prevURL(row);
        in.newLinksFromRendering = newLinksFromRendering_[r];
        in.failureKind = s.failure(row);
        in.metaKeywords = s.metaKeywords(row);
        in.h2 = s.h2(row);
        in.metaRobots = s.metaRobots(row);
        in.xRobotsTag = s.xRobotsTag(row);
        in.lastModified = s.lastModified(row);
        in.language = s.language(row);
        // The column holds the raw byte, the record the enum.
        in.httpVersion = static_cast<tessel::store::HTTPVersion>(httpVersion_[r]);
        in.crawlTimestamp = crawlTimestamp_[r];
        in.transferredBytes = transferredBytes_[r];
        in.sentenceCount = sentenceCount_[r];
        in.syllableCount = syllableCount_[r];
        in.textBytes = textBytes_[r];
        return in;
    }

private:
    // Only a reference: the store must outlive the reader.
    const URLStore& store_;
    tessel::store::Column<std::uint64_t> urlHash_;
    tessel::store::Column<std::int16_t> statusCode_;
    tessel::store::Column<std::int32_t> contentLength_;
    tessel::store::Column<std::uint32_t> responseTimeMS_;
    tessel::store::Column<std::uint32_t> wordCount_;
    tessel::store::Column<std::uint8_t> depth_;
    tessel::store::Column<tessel::store::URLFlags> flags_;
    tessel::store::Column<std::uint64_t> simhash_;
    tessel::store::Column<URLID> redirectsTo_;
    tessel::store::Column<URLID> canonical_;
    tessel::store::Column<std::uint16_t> port_;
    tessel::store::Column<std::uint16_t> titlePixelWidth_;
    tessel::store::Column<std::uint16_t> descriptionPixelWidth_;
    tessel::store::Column<tessel::store::SecurityHeaderFlags> securityHeaderFlags_;
    tessel::store::Column<std::uint16_t> pdfPageCount_;
    tessel::store::Column<std::uint16_t> newLinksFromRendering_;
    tessel::store::Column<std::uint8_t> httpVersion_;
    tessel::store::Column<std::uint32_t> crawlTimestamp_;
    tessel::store::Column<std::int32_t> transferredBytes_;
    tessel::store::Column<std::uint32_t> sentenceCount_;
    tessel::store::Column<std::uint32_t> syllableCount_;
    tessel::store::Column<std::uint32_t> textBytes_;
};

}  // namespace

SyntheticCrawlSource::SyntheticCrawlSource(std::int64_t recordCount) : recordCount_(recordCount) {}

void SyntheticCrawlSource::run(const std::string& /*startURL*/, CrawlInto& into, const CrawlCallbacks& callbacks,
                               std::stop_token stop) {
    const std::int64_t wanted = recordCount_;
    // Asks for room for the whole run in one go; the max keeps a negative record count from
    // reaching reserve.
    into.edit([wanted](URLStore& store) { store.reserve(std::max<std::int64_t>(wanted, 0), averageTextBytes); });

    std::int64_t rows = into.rowsAtStart();
    std::uint64_t seed = SyntheticCrawl::standardSeed;
    std::int64_t requested = 0;
    double ratio = 1.0;
    while (rows < wanted) {
        if (stop.stop_requested()) {
            throw CrawlCancelled();
        }
        // build may return more rows than asked for, so the request is scaled down by the ratio
        // seen so far. From an empty start, 1200 rows out of 1000 requested give a ratio of 1.2,
        // and 600 missing rows then lead to a request for 500.
        const auto perRatio = static_cast<std::int64_t>(static_cast<double>(wanted - rows) / ratio);
        // At least 1, so that a small rest such as 1 / 1.2, cut to 0, still asks for a row; at
        // most batchSize, which bounds the size of a queued batch.
        const std::int64_t batch = std::clamp<std::int64_t>(perRatio, 1, batchSize);

        SyntheticCrawl::Profile profile;
        profile.recordCount = batch;
        profile.hostCount = hostCount;
        profile.brandSuffix = brandSuffix;
        auto built = std::make_shared<const URLStore>(SyntheticCrawl::build(profile, seed));
        const std::int64_t added = built->count();
        // Shared with the edit: after a stop this function can move on while the edit still holds
        // the batch and its signal.
        auto done = std::make_shared<BatchDone>();
        into.edit([built, done](URLStore& store) {
            copy(*built, store);
            done->signal();
        });

        rows += added;
        requested += batch;
        // Never below 1, so a batch that came out short does not push the next request above the
        // number of missing rows.
        ratio = std::max(1.0, static_cast<double>(rows) / static_cast<double>(requested));
        // Counts the rows built so far; the edit that copies the latest of them may still be
        // queued.
        callbacks.progress({"Erfasse URLs", rows, wanted});

        // A cancelled run's batch is never copied; the stop token ends the wait instead.
        (void)done->wait(stop);
        pause(std::chrono::milliseconds(1), stop);
        if (rows < wanted) {
            // A further batch needs a new seed, or build would start again from the same one.
            seed = SyntheticCrawl::nextBatchSeed(seed);
        }
    }
}

// Takes every column view anew for a single row; copy keeps one reader for all its rows.
URLStore::Incoming SyntheticCrawlSource::incoming(const URLStore& store, URLID row) {
    return RowReader(store).read(row);
}

void SyntheticCrawlSource::copy(const URLStore& source, URLStore& target) {
    // Read before the first append, as the target's count grows with the rows. It fits the whole
    // batch only while row r lands at offset + r, so nothing else may append in between.
    const auto offset = static_cast<std::uint32_t>(target.count());
    const std::int64_t count = source.count();
    if (count == 0) {
        return;
    }
    const RowReader reader(source);
    const auto inlinks = source.inlinks();
    const auto outlinks = source.outlinks();
    for (std::int64_t r = 0; r < count; ++r) {
        const URLID row{static_cast<std::uint32_t>(r)};
        URLStore::Incoming record = reader.read(row);
        // The row referred to may not be appended yet; the shift needs only its number.
        record.redirectsTo = shifted(record.redirectsTo, offset);
        record.canonical = shifted(record.canonical, offset);
        const URLID copied = target.append(record);
        // The link counts are not part of the record read above, so they are set on the new row
        // separately.
        target.setLinkCounts(copied, inlinks[row.rawValue], outlinks[row.rawValue]);
    }
}

}  // namespace pelmora
