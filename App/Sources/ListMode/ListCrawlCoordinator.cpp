#include <ListMode/ListCrawlCoordinator.h>

#include <QMetaObject>

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include <TesselNet/HTTPAuthentication.h>

#include <CrawlSources/CrawlHandOver.h>
#include <CrawlSources/LiveCrawlSource.h>
#include <CrawlSources/SyntheticCrawlSource.h>

namespace pelmora {

using tessel::engine::CrawlConfiguration;
using tessel::engine::CrawlSession;
using tessel::engine::Verification;
using tessel::store::URLStore;

// One task's way back to the GUI thread. Every post carries the task's generation and is
// dropped there unless that generation is still the coordinator's.
class ListCrawlCoordinator::Channel {
public:
    Channel(ListCrawlCoordinator* receiver, std::uint64_t generation) : receiver_(receiver), generation_(generation) {}

    void phase(Phase phase) const {
        post([phase = std::move(phase)](ListCrawlCoordinator& coordinator) { coordinator.setPhase(phase); });
    }
    void store(std::shared_ptr<const URLStore> store) const {
        post([store = std::move(store)](ListCrawlCoordinator& coordinator) {
            coordinator.store_ = store;
            emit coordinator.storeChanged();
        });
    }
    void done(Verification::Summary summary) const {
        post([summary = std::move(summary)](ListCrawlCoordinator& coordinator) mutable {
            coordinator.summary_ = std::move(summary);
            emit coordinator.summaryChanged();
            coordinator.setPhase(Phase::done());
        });
    }
    // The task's last post, whatever its outcome: the task is no longer the running one.
    void ended() const {
        post([generation = generation_](ListCrawlCoordinator& coordinator) { coordinator.taskEnded(generation); });
    }

private:
    template <class F>
    void post(F deliver) const {
        ListCrawlCoordinator* receiver = receiver_;
        const std::uint64_t generation = generation_;
        QMetaObject::invokeMethod(
            receiver,
            [receiver, generation, deliver = std::move(deliver)]() mutable {
                if (receiver->generation_ == generation) deliver(*receiver);
            },
            Qt::QueuedConnection);
    }

    ListCrawlCoordinator* receiver_;
    std::uint64_t generation_;
};

ListCrawlCoordinator::ListCrawlCoordinator(QObject* parent) : ListCrawlCoordinator(SessionFactory{}, parent) {}

ListCrawlCoordinator::ListCrawlCoordinator(SessionFactory makeSession, QObject* parent)
    : QObject(parent), makeSession_(std::move(makeSession)), store_(std::make_shared<const URLStore>()) {
    if (!makeSession_) {
        makeSession_ = [](CrawlConfiguration configuration, std::shared_ptr<tessel::net::URLSessionTransport> transport) {
            return std::make_shared<CrawlSession>(std::move(configuration), std::move(transport));
        };
    }
}

ListCrawlCoordinator::~ListCrawlCoordinator() {
    // Stop every task and wait for it: their posts name this object.
    ++generation_;
    if (task_) stopped_.push_back(std::move(*task_));
    task_.reset();
    for (Task& task : stopped_) task.thread.request_stop();
    for (Task& task : stopped_) {
        if (task.thread.joinable()) task.thread.join();
    }
}

void ListCrawlCoordinator::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = std::move(phase);
    emit phaseChanged();
}

void ListCrawlCoordinator::stopTask() {
    ++generation_;
    if (task_) {
        task_->thread.request_stop();  // also cancels the task's crawl session
        stopped_.push_back(std::move(*task_));
        task_.reset();
    }
    reapEndedTasks();
}

void ListCrawlCoordinator::reapEndedTasks() {
    const auto ended = [](Task& task) {
        if (!task.ended->load()) return false;
        if (task.thread.joinable()) task.thread.join();
        return true;
    };
    stopped_.erase(std::remove_if(stopped_.begin(), stopped_.end(), ended), stopped_.end());
}

void ListCrawlCoordinator::taskEnded(std::uint64_t generation) {
    if (generation != generation_ || !task_) return;
    stopped_.push_back(std::move(*task_));
    task_.reset();
    reapEndedTasks();
}

void ListCrawlCoordinator::start(const std::string& listText) {
    stopTask();
    ListCrawlInput::ParseResult parsed = ListCrawlInput::parse(listText);

    // Everything of the previous start is replaced at once, before any task runs.
    const bool implicit = std::any_of(parsed.entries.begin(), parsed.entries.end(),
                                      [](const ListCrawlEntry& entry) { return !entry.hasExplicitTarget; });
    const bool invalidChanged = parsed.invalid != invalidLines_;
    const bool implicitChanged = implicit != hasImplicitTargets_;
    const bool summaryChanged = summary_.has_value();
    invalidLines_ = std::move(parsed.invalid);
    hasImplicitTargets_ = implicit;
    entries_ = std::move(parsed.entries);
    summary_.reset();
    store_ = std::make_shared<const URLStore>();
    if (invalidChanged) emit invalidLinesChanged();
    if (implicitChanged) emit hasImplicitTargetsChanged();
    if (summaryChanged) emit this->summaryChanged();
    emit storeChanged();

    if (entries_.empty()) {
        setPhase(Phase::failed(noValidLineMessage));
        return;
    }
    const auto total = static_cast<std::int64_t>(entries_.size());
    setPhase(Phase::running(startText, 0, total));

    auto ended = std::make_shared<std::atomic<bool>>(false);
    Channel channel(this, generation_);
    task_ = Task{std::jthread([entries = entries_, makeSession = makeSession_, channel, ended](std::stop_token stop) {
                     runTask(entries, makeSession, channel, stop);
                     channel.ended();
                     ended->store(true);
                 }),
                 ended};
}

void ListCrawlCoordinator::cancel() {
    stopTask();
    setPhase(Phase::idle());
}

void ListCrawlCoordinator::returnToInput() {
    if (isRunning()) return;
    setPhase(Phase::idle());
}

// ---- the list task (worker thread) ----------------------------------------------------------

void ListCrawlCoordinator::runTask(std::vector<ListCrawlEntry> entries, const SessionFactory& makeSession,
                                   const Channel& channel, std::stop_token stop) {
    const auto total = static_cast<std::int64_t>(entries.size());
    std::shared_ptr<CrawlSession> session;
    try {
        std::vector<tessel::core::NormalizedURL> seeds;
        seeds.reserve(entries.size());
        for (const ListCrawlEntry& entry : entries) seeds.push_back(entry.old);
        CrawlConfiguration configuration =
            CrawlConfiguration::list(std::move(seeds), std::nullopt, std::nullopt, politenessDelay, false);
        auto transport = std::make_shared<tessel::net::URLSessionTransport>(
            configuration.userAgent, maxConnectionsPerHost, requestTimeoutSeconds, true,
            tessel::net::HTTPAuthentication{});
        session = makeSession(std::move(configuration), std::move(transport));
    } catch (const std::exception& error) {
        if (!stop.stop_requested()) channel.phase(Phase::failed(error.what()));
        return;
    }
    if (stop.stop_requested()) return;
    session->start();
    // Registered after start(): a cancel before it would find an idle session and do nothing.
    // Stopping the task ends the crawl too, so a cancelled list fetches nothing more.
    std::stop_callback cancelSession(stop, [&session = *session] { session.cancel(); });
    // Nobody shows the rows or log entries of a list crawl (its store is taken at the end), but
    // the session buffers both until read: drained as the crawl goes, each row is held once.
    // The streams end with the session, so the drains end with it too (a stop covers any other
    // way out).
    const auto drain = [](auto& stream) {
        return std::jthread([&stream](std::stop_token drainStop) {
            while (stream.next(drainStop)) {
            }
        });
    };
    std::jthread rowDrain = drain(session->rows());
    std::jthread logDrain = drain(session->log());

    while (auto value = session->progress().next(stop)) {
        if (stop.stop_requested()) break;
        channel.phase(Phase::running(LiveCrawlSource::phase(*value), value->fetched, total));
    }
    session->waitUntilFinished();
    rowDrain.join();
    logDrain.join();
    if (stop.stop_requested()) return;
    channel.phase(Phase::running(evaluatingText, total, total));

    // The hand-over file goes with `files` on every way out of this block.
    std::shared_ptr<const URLStore> adopted;
    try {
        CrawlHandOver files(handOverPrefix);
        session->withStore([&](const URLStore& store) { files.writeStore(store); });
        const URLStore materialised = files.readStore();
        auto copy = std::make_shared<URLStore>();
        SyntheticCrawlSource::copy(materialised, *copy);
        adopted = std::move(copy);
    } catch (const std::exception& error) {
        if (!stop.stop_requested()) channel.phase(Phase::failed(std::string(evaluationFailedPrefix) + error.what()));
        return;
    }
    if (stop.stop_requested()) return;
    channel.store(adopted);

    // One list result per seed, in seed order: the n-th entry pairs with the n-th result.
    const std::vector<CrawlSession::ListEntry> results = session->listResults();
    std::vector<Verification::Expectation> expectations;
    expectations.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::optional<tessel::store::URLID> id;
        if (i < results.size()) id = results[i].id;
        expectations.push_back({std::move(entries[i].old), std::move(entries[i].expectedTarget), id});
    }
    Verification::Summary summary = Verification::evaluate(expectations, *adopted, maxHops);
    if (stop.stop_requested()) return;
    channel.done(std::move(summary));
}

}  // namespace pelmora
