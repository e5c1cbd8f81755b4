// The three operations of the semantic controller. Each runs its blocking part as one job of
// the controller's serial worker and comes back to the GUI thread for every write; a step that
// arrives after a reset (another epoch) writes nothing, and a search or clustering whose
// embeddings were replaced meanwhile writes nothing either.
#include <Semantic/SemanticController.h>

#include <QMetaObject>

#include <TesselCore/Semantic.h>
#include <TesselCore/Text.h>
#include <TesselIntegrations/EmbeddingClient.h>
#include <TesselIntegrations/IntegrationError.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include <Common/SerialWorker.h>
#include <LinkMap/ForceLayout.h>
#include <Common/TaskTimer.h>

namespace pelmora {

namespace ti = tessel::integrations;
namespace core = tessel::core;

namespace {

QString number(std::int64_t value) { return QString::number(value); }

// Callers may pass no callback; calling an empty std::function would throw.
void finish(const std::function<void()>& done) {
    if (done) done();
}

}  // namespace

// Qt delivers queued calls to one object in the order they were posted, so the progress steps of a
// pass arrive before the step that completes it.
void SemanticController::post(std::function<void()> step) {
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

// ---- embedding ----

void SemanticController::ensureEmbedded(Store store, RowIndex index, std::int64_t generation, const Done& done,
                                        std::stop_token stop) {
    // The epoch and stop tokens are taken before any work, so a reset at any later point is
    // noticed.
    embed(store, index, generation, begin(std::move(stop)), [done] { finish(done); });
}

void SemanticController::embed(const Store& store, const RowIndex& index, std::int64_t generation, const Run& run,
                               std::function<void()> after) {
    // 1. the embeddings of these rows and settings are there already
    CacheKey key{generation, settings_.providerRaw, settings_.model, settings_.baseURL};
    // This test comes before the busy test, so a search can use finished embeddings while a
    // clustering is still running; its job then waits its turn on the worker.
    if (cacheKey_ == key && !embeddedPages().empty()) {
        after();
        return;
    }
    // 2. one pass at a time
    if (isBusy_) {
        // The continuation still runs, so the caller's callback is not lost. A search or
        // clustering that arrives during a pass finds no pages, because the pass began by clearing
        // them, and ends there.
        after();
        return;
    }
    // 3. - 4.
    clearResults();
    // The sample is drawn on the GUI thread and copied into the job, so the worker does not touch
    // the store. No store counts as no rows.
    std::vector<Rohtext> sample = store ? stichprobe(*store, index, settings_.sampleSize) : std::vector<Rohtext>{};
    if (sample.empty()) {
        setStatus(QStringLiteral("Keine Seiten mit Titel, h1 oder Beschreibung im Bestand."));
        after();
        return;
    }
    startPass(std::move(sample), std::move(key), run, std::move(after));
}

void SemanticController::startPass(std::vector<Rohtext> sample, CacheKey key, const Run& run,
                                   std::function<void()> after) {
    // 5.
    const auto total = static_cast<std::int64_t>(sample.size());
    // Set before the job is posted, so a second request arriving meanwhile is turned away by
    // embed().
    setBusy(true);
    setProgressTotal(total);
    setProgressDone(0);
    setLastEmbedMS(0);
    setStatus(QStringLiteral("Vektorisiere ") + number(total) + QStringLiteral(" Seiten…"));
    // Taken before the job is queued, so the reported duration includes any wait for an earlier
    // job on the worker.
    const auto start = std::chrono::steady_clock::now();
    // The configuration is read here, on the GUI thread that owns the settings. Changes made
    // during the pass do not reach this client.
    auto client = std::make_shared<ti::EmbeddingClient>(configuration(), transport_, credentials_);

    // What the worker reports back, each step checked against the epoch it belongs to.
    auto progressed = [this, run, total](std::int64_t done) {
        if (!isCurrent(run)) return;
        setProgressDone(done);
        setStatus(QStringLiteral("Vektorisiere ") + number(done) + QStringLiteral("/") + number(total) +
                  QStringLiteral("…"));
    };
    auto completed = [this, run, key = std::move(key), after](std::shared_ptr<Embeddings> embeddings, double ms) {
        if (isCurrent(run)) {
            // 7.
            const auto count = static_cast<std::int64_t>(embeddings->pages.size());
            setLastEmbedMS(ms);
            // The page count was taken beforehand, as this move leaves the local pointer empty.
            setEmbeddings(std::move(embeddings));
            cacheKey_ = key;
            // Cleared only after embeddings and cache key are both in place, so whoever reacts to
            // the end of the pass can reuse them at once.
            setBusy(false);
            setStatus(number(count) + QStringLiteral(" Seiten vektorisiert in ") + millisekunden(lastEmbedMS_) +
                      QStringLiteral("."));
        }
        // Runs for an outdated epoch as well, so the caller's callback still comes;
        // searchEmbedded() and clusterEmbedded() check the epoch again themselves.
        after();
    };
    auto ended = [this, run, after](std::optional<QString> failure) {
        if (isCurrent(run)) {
            // 8. whatever was embedded so far is dropped; the progress keeps its last values
            setBusy(false);
            setStatus(failure ? QStringLiteral("Vektorisieren fehlgeschlagen: ") + *failure
                              : QStringLiteral("Vektorisieren abgebrochen."));
        }
        after();
    };

    // 6.
    worker_->post([this, client, run, start, sample = std::move(sample), progressed = std::move(progressed),
                   completed = std::move(completed), ended = std::move(ended)](std::stop_token shutdown) {
        auto embeddings = std::make_shared<Embeddings>();
        embeddings->pages.reserve(sample.size());
        try {
            for (const Rohtext& page : sample) {
                // Tested before each page, so a stop takes effect at the latest when the request
                // under way has returned. Shutdown, the caller and a reset count alike.
                if (run.stopRequested(shutdown)) throw ti::OperationCancelled();
                ti::Embedding embedding = client->embed(page.text);
                embeddings->pages.push_back({page.id, page.url, page.title, std::move(embedding.vector)});
                const auto done = static_cast<std::int64_t>(embeddings->pages.size());
                // The count is copied into the step, because the worker goes on adding pages while
                // the step waits in the GUI thread's queue.
                post([progressed, done] { progressed(done); });
            }
        } catch (const ti::OperationCancelled&) {
            // This handler has to precede the general one, or a stop would be reported as a
            // failure. The empty value selects the wording for a cancelled pass.
            post([ended] { ended(std::nullopt); });
            return;
        } catch (...) {
            // The text is made on the worker, where the exception is being handled; only the
            // finished string crosses to the GUI thread.
            post([ended, failure = beschreibe(std::current_exception())] { ended(failure); });
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        embeddings->items.reserve(embeddings->pages.size());
        for (std::size_t i = 0; i < embeddings->pages.size(); ++i) {
            const Page& page = embeddings->pages[i];
            embeddings->items.push_back({std::to_string(page.id.rawValue), page.vector});
            // Positions stay valid because the page list is complete by now and is not changed
            // after it is handed over. The sample names each row once, so no entry is lost to a
            // duplicate.
            embeddings->pageByRaw.emplace(page.id.rawValue, i);
        }
        post([completed, embeddings = std::move(embeddings), ms]() mutable { completed(std::move(embeddings), ms); });
    });
}

// ---- search ----

void SemanticController::search(Store store, RowIndex index, std::int64_t generation, const Done& done,
                                std::stop_token stop) {
    // 1.
    const std::string query(core::text::trimBlanksAndNewlines(query_));
    if (query.empty()) {
        setStatus(QStringLiteral("Eine Anfrage eintippen."));
        finish(done);
        return;
    }
    // 2.
    const Run run = begin(std::move(stop));
    // The trimmed query is copied into the continuation, so typing during a long pass does not
    // change what is searched. The same run covers the pass and the search after it.
    embed(store, index, generation, run, [this, query, run, done] { searchEmbedded(query, run, done); });
}

void SemanticController::searchEmbedded(const std::string& query, const Run& run, const Done& done) {
    // No pages means the pass failed, was stopped, found nothing to embed or was refused as busy.
    // The status is left alone, so the message explaining this stays visible.
    if (!isCurrent(run) || embeddedPages().empty()) {
        finish(done);
        return;
    }
    // 3. - 4.
    setBusy(true);
    setStatus(QStringLiteral("Suche „") + QString::fromStdString(query) + QStringLiteral("“…"));
    auto client = std::make_shared<ti::EmbeddingClient>(configuration(), transport_, credentials_);
    // This share keeps the vectors alive for the worker even if a reset drops the controller's
    // own, and serves as the identity compared on return.
    const EmbeddingsPtr embeddings = embeddings_;
    // Limits the wish to the pages there are, which also rules out negative counts: a limit of 20
    // over 12 pages becomes 12, and -3 becomes 0.
    const auto limit = static_cast<int>(
        std::clamp<std::int64_t>(searchLimit_, 0, static_cast<std::int64_t>(embeddings->pages.size())));

    // Lands only on the embeddings it searched: a pass that started meanwhile owns the state.
    auto arrived = [this, run, embeddings, done](std::optional<std::vector<Match>> results, QString failure) {
        if (isCurrent(run) && embeddings_ == embeddings) {
            if (results) {
                // 6. - 7.
                const auto count = static_cast<std::int64_t>(results->size());
                setSearchResults(std::move(*results));
                setStatus(number(count) + QStringLiteral(" ähnliche Seiten gefunden."));
            } else {
                // 8. the earlier hits stay
                setStatus(QStringLiteral("Suche fehlgeschlagen: ") + failure);
            }
            // Inside the check on purpose: once the embeddings were replaced, the busy flag may
            // belong to a newer pass.
            setBusy(false);
        }
        finish(done);
    };
    worker_->post([this, client, run, embeddings, limit, query, arrived = std::move(arrived)](std::stop_token shutdown) {
        try {
            if (run.stopRequested(shutdown)) throw ti::OperationCancelled();
            const ti::Embedding embedding = client->embed(query);
            // 5.
            std::vector<Match> results;
            for (const core::SemanticHit& hit : core::SemanticSearch::nearest(embedding.vector, embeddings->items, limit)) {
                // Hits carry only an identifier, so address and title are looked up here; one that
                // names no embedded page is left out. The order of nearest() is kept.
                if (const Page* page = embeddings->page(hit.id)) results.push_back(embeddings->match(*page, hit.score));
            }
            post([arrived, results = std::move(results)]() mutable { arrived(std::move(results), {}); });
        } catch (...) {
            post([arrived, failure = beschreibe(std::current_exception())] { arrived(std::nullopt, failure); });
        }
    });
}

// ---- clustering ----

void SemanticController::cluster(Store store, RowIndex index, std::int64_t generation, const Done& done,
                                 std::stop_token stop) {
    // 1.
    const Run run = begin(std::move(stop));
    embed(store, index, generation, run, [this, run, done] { clusterEmbedded(run, done); });
}

void SemanticController::clusterEmbedded(const Run& run, const Done& done) {
    if (!isCurrent(run) || embeddedPages().empty()) {
        finish(done);
        return;
    }
    // 2. the pause lets the view show the status first; a stop does not cut it short
    setBusy(true);
    setStatus(QStringLiteral("Bilde Cluster…"));
    const EmbeddingsPtr embeddings = embeddings_;
    timer_->sleep(clusterPause, std::stop_token(), this, [this, run, embeddings, done](bool) {
        // Checked again because a reset or a new pass may have come during the pause. The busy
        // flag is then no longer this operation's to clear, so only the callback runs.
        if (!isCurrent(run) || embeddings_ != embeddings) {
            finish(done);
            return;
        }
        auto arrived = [this, run, embeddings, done](std::vector<Cluster> clusters, Karte karte) {
            if (isCurrent(run) && embeddings_ == embeddings) {
                // 4. - 6.
                const auto count = static_cast<std::int64_t>(clusters.size());
                // Set before the map, whose nodes refer to clusters by their position in this
                // list.
                setClusters(std::move(clusters));
                setMap(std::move(karte));
                setStatus(number(count) + QStringLiteral(" Cluster aus ") +
                          number(static_cast<std::int64_t>(embeddings->pages.size())) + QStringLiteral(" Seiten."));
                setBusy(false);
            }
            finish(done);
        };
        // 3. over all pairs, so on the worker
        worker_->post([this, embeddings, threshold = clusterThreshold_,
                       arrived = std::move(arrived)](std::stop_token) {
            std::vector<Cluster> clusters;
            for (const core::SemanticClustering::Cluster& group :
                 core::SemanticClustering::clusters(embeddings->items, threshold)) {
                // The size before the append is the position the cluster will get, so identifiers
                // run 0, 1, 2 and agree with the cluster numbers baueKarte() gives the nodes.
                Cluster cluster{static_cast<std::int64_t>(clusters.size()), {}};
                for (std::size_t i = 0; i < group.members.size(); ++i) {
                    if (const Page* page = embeddings->page(group.members[i].id)) {
                        // Members and similarities are parallel lists read with the same index.
                        // Their order is kept, as baueKarte() takes the first member for the
                        // representative.
                        cluster.members.push_back(embeddings->match(*page, group.similarityToRepresentative[i]));
                    }
                }
                clusters.push_back(std::move(cluster));
            }
            // The layout iterations run on the worker too. baueKarte() is static and works on the
            // local clusters alone, so it shares nothing with the GUI thread.
            Karte karte = baueKarte(clusters);
            post([arrived, clusters = std::move(clusters), karte = std::move(karte)]() mutable {
                arrived(std::move(clusters), std::move(karte));
            });
        });
    });
}

// ---- the map ----

SemanticController::Karte SemanticController::baueKarte(const std::vector<Cluster>& clusters) {
    Karte karte;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        const auto& members = clusters[c].members;
        // The index of the cluster's first node, from which its links start. Clusters of 3 and 2
        // members give nodes 0 to 4, with first 0 and then 3, and the links 0-1, 0-2 and 3-4.
        const auto first = static_cast<std::int64_t>(karte.nodes.size());
        for (std::size_t m = 0; m < members.size(); ++m) {
            const auto node = static_cast<std::int64_t>(karte.nodes.size());
            karte.nodes.push_back({members[m].id, static_cast<std::int64_t>(c), m == 0});
            // Members join only their own representative; clusters are not linked to each other.
            // A similarity that is no number pulls as weakly as the floor.
            const double score = members[m].score;
            // The comparison is written so that NaN fails it and gets the floor: 0.72 stays 0.72,
            // while 0.01 and NaN both become 0.05.
            if (m > 0) karte.links.push_back({first, node, score >= minimumLinkWeight ? score : minimumLinkWeight});
        }
    }
    if (karte.nodes.empty()) return karte;
    // The layout fits into a rectangle only when its usable area is wider and higher than 1, so
    // it lays out on a 1000-unit square and the points come back divided: within 0.04 … 0.96.
    constexpr double side = 1000;
    // The padding is scaled with the square: 0.04 of 1000 units is 40, which the division below
    // turns back into 0.04.
    const ForceLayout::Options options{mapIterations, mapStep, mapPadding * side};
    for (const QPointF& point : ForceLayout::compute(static_cast<std::int64_t>(karte.nodes.size()), karte.links,
                                                     QRectF(0, 0, side, side), options)) {
        // Points are appended in the order the layout returns them, as a position belongs to the
        // node with the same index. A point at 500 becomes 0.5.
        karte.relative.push_back(point / side);
    }
    return karte;
}

}  // namespace pelmora
