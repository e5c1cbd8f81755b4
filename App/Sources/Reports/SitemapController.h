// SitemapController: the sitemap data of the window's data set (the addresses the crawl's
// sitemaps listed and the entries that could not be read; the save of a project document reads
// both) and the reconciliation of those addresses with the window's store, computed at most once
// per adopted data set and timed.
//
// Threads: a QObject of the GUI thread; the comparison runs there too, after a 50 ms pause
// through the TaskTimer in which the panel shows its progress state. The window appends a live
// crawl's rows on this thread, so the comparison never reads a store mid-append.
//
// Generations: `adopt` and `reset` replace the data and start a new generation. A comparison
// whose pause ends in another generation was given the replaced data set's store: its result
// is dropped (it would compare the new addresses with the old rows). `adopt` leaves isLoading
// to the pending comparison, which clears it when it is dropped; the panel then asks again with
// the current store. Cancelling the caller during the pause does not stop a comparison.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselEngine/InputSource.h>
#include <TesselEngine/SitemapReconciliation.h>
#include <TesselStore/URLStore.h>

#include <Common/TaskTimer.h>

namespace pelmora {

class SitemapController : public QObject {
    Q_OBJECT

public:
    using Result = tessel::engine::SitemapReconciliation::Result;
    using InvalidEntry = tessel::engine::InputSource::InvalidEntry;
    using Comparison = std::function<Result(const std::vector<tessel::core::NormalizedURL>&,
                                            const tessel::store::URLStore&)>;

    // Lets the panel draw its progress state before the comparison occupies the GUI thread.
    static constexpr std::chrono::milliseconds pause{50};

    // `compare` defaults to SitemapReconciliation::evaluate.
    explicit SitemapController(std::shared_ptr<TaskTimer> timer, Comparison compare = {}, QObject* parent = nullptr);

    const std::vector<tessel::core::NormalizedURL>& sitemapURLs() const noexcept { return sitemapURLs_; }
    const std::vector<InvalidEntry>& failures() const noexcept { return failures_; }
    const std::optional<Result>& result() const noexcept { return result_; }
    bool isLoading() const noexcept { return isLoading_; }
    double lastBuildMS() const noexcept { return lastBuildMS_; }

    // Takes the lists of a new data set and drops the comparison over the old one; isLoading
    // stays as it is.
    void adopt(std::vector<tessel::core::NormalizedURL> sitemapURLs, std::vector<InvalidEntry> failures);

    // Clears both lists and the comparison, and isLoading.
    void reset();

    // Compares the sitemap addresses with `store` unless a result is there, a comparison is
    // pending or there are no addresses (read failures alone never start one). `done` runs on
    // the GUI thread when this call has ended (at once when it starts nothing, never when the
    // controller is destroyed first). `stop` only shortens the pause.
    void evaluateIfNeeded(std::shared_ptr<const tessel::store::URLStore> store, std::stop_token stop = {},
                          std::function<void()> done = {});

signals:
    // Both lists were replaced (adopt or reset).
    void listsChanged();
    void resultChanged();
    void isLoadingChanged(bool isLoading);
    void lastBuildMSChanged(double lastBuildMS);

private:
    void replaceData(std::vector<tessel::core::NormalizedURL> sitemapURLs, std::vector<InvalidEntry> failures);
    void setLoading(bool loading);

    std::shared_ptr<TaskTimer> timer_;
    Comparison compare_;
    std::vector<tessel::core::NormalizedURL> sitemapURLs_;
    std::vector<InvalidEntry> failures_;
    std::optional<Result> result_;
    bool isLoading_ = false;
    double lastBuildMS_ = 0;
    // Raised by every replacement of the data.
    std::uint64_t generation_ = 0;
    // The comparison that owns isLoading (0: none); a reset takes it away.
    std::uint64_t pendingRun_ = 0;
    std::uint64_t runCounter_ = 0;
};

}  // namespace pelmora
