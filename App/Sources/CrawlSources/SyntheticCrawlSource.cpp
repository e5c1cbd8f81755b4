/*
 * Generates rows batch by batch in stores of their own and copies them into the target store,
 * rewriting row references on the way. The run loop sizes a batch from the rows per record seen so
 * far, builds it, queues its slices as edits and then blocks until the last slice has signalled
 * through a BatchDone. Each edit calls copyRows, which reads rows through one RowReader and shifts
 * their references to the target's numbering. Slices of one batch have to be applied in ascending
 * order with no other rows appended between them, because the shift is derived from the target's
 * row count.
 */
#include <CrawlSources/SyntheticCrawlSource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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
    // The flag is set under the mutex so that a waiter cannot test it, find it false and then miss
    // the notification. A signal given before wait is not lost either, since wait tests the flag
    // before it sleeps.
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
    // The _any variant is needed because only it has wait overloads that take a stop token.
    std::condition_variable_any changed_;
    bool done_ = false;
};

// The predicate is constantly false, so a spurious wakeup does not shorten the pause: it ends when
// the duration is over or the stop token fires. Nobody else can notify the local condition
// variable.
void pause(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    (void)wake.wait_for(lock, stop, duration, [] { return false; });
}

// URLID::none is a marker, not a row number. Adding the offset to it would produce a value that
// looks like a reference to some row.
URLID shifted(URLID reference, std::uint32_t offset) {
    return reference == URLID::none ? URLID::none : URLID{reference.rawValue + offset};
}

// Reads whole rows as append records; the column views are taken once, not per row.
class RowReader {
public:
    // Keeps a reference to the store along with the column views, so the reader must not outlive
    // the store. The row passed to read has to exist there, as it is used as an index without a
    // check.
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
        // References still count in the source store's numbering here. A caller that appends the
        // record to another store has to shift them first, as copyRows does.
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
        // The column holds the raw byte while the record wants the enum, hence the cast.
        in.httpVersion = static_cast<tessel::store::HTTPVersion>(httpVersion_[r]);
        in.crawlTimestamp = crawlTimestamp_[r];
        in.transferredBytes = transferredBytes_[r];
        in.sentenceCount = sentenceCount_[r];
        in.syllableCount = syllableCount_[r];
        in.textBytes = textBytes_[r];
        return in;
    }

private:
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

// The first batch shows how many rows a record yields and how much text a row has. The store
// is grown once, now, while it is small, to what the whole run will need, the last batch's
// overshoot included: growing a column of a million rows later would copy it on the GUI thread
// in one go.
void reserveForProjection(CrawlInto& into, const URLStore& firstBatch, std::int64_t requested, std::int64_t wanted) {
    // Without rows or requested records there is no ratio to project from, and the divisions below
    // would be by zero.
    const std::int64_t rows = firstBatch.count();
    if (rows == 0 || requested == 0) {
        return;
    }
    const double rowsPerRecord = std::max(1.0, static_cast<double>(rows) / static_cast<double>(requested));
    // With 100,000 rows wanted and a first batch of 25,000 rows from 20,000 records, the ratio is
    // 1.25 and the projection 100,000 + 25,000 = 125,000 rows.
    const auto projected =
        wanted + static_cast<std::int64_t>(std::ceil(rowsPerRecord * static_cast<double>(SyntheticCrawlSource::batchSize)));
    // Text gets a tenth on top of the first batch's average: 4,100,000 bytes over 25,000 rows are
    // 164 per row, times 1.1 is 180.4, rounded up to 181. The fixed average remains the lower
    // limit.
    const auto textPerRow = static_cast<std::int64_t>(
        std::ceil(1.1 * static_cast<double>(firstBatch.blob().size()) / static_cast<double>(rows)));
    const std::int64_t text = std::max(textPerRow, SyntheticCrawlSource::averageTextBytes);
    into.edit([projected, text](URLStore& store) { store.reserve(projected, text); });
}

}  // namespace

SyntheticCrawlSource::SyntheticCrawlSource(std::int64_t recordCount) : recordCount_(recordCount) {}

void SyntheticCrawlSource::run(const std::string& /*startURL*/, CrawlInto& into, const CrawlCallbacks& callbacks,
                               std::stop_token stop) {
    const std::int64_t wanted = recordCount_;
    // A negative record count is raised to zero for the reservation; the loop below then has
    // nothing to do.
    into.edit([wanted](URLStore& store) { store.reserve(std::max<std::int64_t>(wanted, 0), averageTextBytes); });

    // Rows present at the start count towards the wanted total, so a store that already holds
    // enough gets no batch.
    std::int64_t rows = into.rowsAtStart();
    std::uint64_t seed = SyntheticCrawl::standardSeed;
    std::int64_t requested = 0;
    double ratio = 1.0;
    while (rows < wanted) {
        // Checked only while rows are missing. A stop that arrives during the wait after the final
        // batch therefore lets run return normally.
        if (stop.stop_requested()) {
            throw CrawlCancelled();
        }
        // Records can yield more than one row each, so the remainder is divided by the ratio.
        // Starting from zero rows with 30,000 wanted, a first batch of 20,000 records that gives
        // 25,000 rows leaves 5,000, and 5,000 / 1.25 requests 4,000 records.
        const auto perRatio = static_cast<std::int64_t>(static_cast<double>(wanted - rows) / ratio);
        // The lower bound keeps the loop moving: one missing row at a ratio of 1.25 truncates to 0
        // records and is raised to 1.
        const std::int64_t batch = std::clamp<std::int64_t>(perRatio, 1, batchSize);

        SyntheticCrawl::Profile profile;
        profile.recordCount = batch;
        profile.hostCount = hostCount;
        profile.brandSuffix = brandSuffix;
        // Shared ownership keeps the batch alive for slices still queued when run leaves early
        // after a stop. It is const because the worker and the GUI thread both hold it.
        auto built = std::make_shared<const URLStore>(SyntheticCrawl::build(profile, seed));
        const std::int64_t added = built->count();
        // True for the first batch only, since each batch adds at least one record to the count.
        if (requested == 0) {
            reserveForProjection(into, *built, batch, wanted);
        }
        // The batch reaches the store in slices, one GUI event each, so that no single event
        // keeps the GUI thread busy for a whole batch; the report follows the last slice.
        auto done = std::make_shared<BatchDone>();
        for (std::int64_t first = 0; first < added; first += copySliceRows) {
            // A batch of 12,000 rows is cut into 0 to 5,000, 5,000 to 10,000 and 10,000 to 12,000,
            // the end being exclusive. Only the third slice signals.
            const std::int64_t last = std::min(added, first + copySliceRows);
            const bool isLast = last == added;
            // Everything is captured by value because the edit may run after this loop iteration
            // has ended.
            into.edit([built, done, first, last, isLast](URLStore& store) {
                copyRows(*built, first, last, store);
                if (isLast) {
                    done->signal();
                }
            });
        }
        // An empty batch queues no slice, so without this signal the wait below would last until a
        // stop.
        if (added == 0) {
            done->signal();
        }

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

// Takes all column views for a single row. Code that reads many rows should keep one RowReader, as
// copyRows does.
URLStore::Incoming SyntheticCrawlSource::incoming(const URLStore& store, URLID row) {
    return RowReader(store).read(row);
}

void SyntheticCrawlSource::copy(const URLStore& source, URLStore& target) {
    copyRows(source, 0, source.count(), target);
}

// The offset comes out the same for each slice of a copy. If the target held 100 rows before, the
// first slice computes 100 - 0 and the one starting at 5,000 computes 5,100 - 5,000, so reference
// 7 becomes 107 in both. A reference to a row of a later slice is thus shifted correctly as well.
void SyntheticCrawlSource::copyRows(const URLStore& source, std::int64_t first, std::int64_t last, URLStore& target) {
    // The rows before `first` are already in the target, right before its end.
    const auto offset = static_cast<std::uint32_t>(target.count() - first);
    if (first >= last) {
        return;
    }
    const RowReader reader(source);
    const auto inlinks = source.inlinks();
    const auto outlinks = source.outlinks();
    for (std::int64_t r = first; r < last; ++r) {
        const URLID row{static_cast<std::uint32_t>(r)};
        URLStore::Incoming record = reader.read(row);
        record.redirectsTo = shifted(record.redirectsTo, offset);
        record.canonical = shifted(record.canonical, offset);
        const URLID copied = target.append(record);
        // Link counts are not part of the append record, so they are set afterwards on the row
        // that append returned.
        target.setLinkCounts(copied, inlinks[row.rawValue], outlinks[row.rawValue]);
    }
}

}  // namespace pelmora
