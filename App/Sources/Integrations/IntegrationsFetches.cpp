// The two fetches: search and web analytics for the whole crawl, page speed and field data for
// one row. Each service is one blocking client call on a worker; its answer comes back to the
// GUI thread, which decides the next service only then, with the settings and the connected
// services of that moment. So the requests of one operation never overlap, and all of them
// wait at the coordinator's one limiter.
//
// Attaching the rows to the crawl happens on the GUI thread: the window's store may still grow
// there during a live crawl, so no worker reads it.
#include <Integrations/IntegrationsCoordinator.h>

#include <QStringList>

#include <type_traits>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselIntegrations/ChromeUXReportClient.h>
#include <TesselIntegrations/GA4Client.h>
#include <TesselIntegrations/PageSpeedInsightsClient.h>
#include <TesselIntegrations/SearchConsoleClient.h>
#include <TesselIntegrations/StoreURLIndex.h>

namespace pelmora {

namespace ti = tessel::integrations;

namespace {

const char* const emptyStoreText = "Kein Crawl geladen — es gäbe nichts, woran die Daten hängen.";
const char* const nothingToFetchText = "Nichts zu holen: kein Dienst angemeldet oder keine Property eingetragen.";
const char* const noFieldDataKeyText = "Weder PageSpeed noch CrUX hat einen API-Schlüssel.";

QString attachedText(const char* service, std::size_t matched, std::size_t unmatched) {
    return QString::fromUtf8(service) + QStringLiteral(": ") + QString::number(matched) +
           QStringLiteral(" zugeordnet, ") + QString::number(unmatched) + QStringLiteral(" ohne Zeile");
}

QString joined(const QStringList& messages, const char* whenEmpty) {
    return messages.isEmpty() ? QString::fromUtf8(whenEmpty) : messages.join(QStringLiteral(" · "));
}

template <class Row>
std::vector<ti::StoreAttachment::Keyed<Row>> keyedBy(std::vector<Row> rows, std::string Row::*key) {
    std::vector<ti::StoreAttachment::Keyed<Row>> keyed;
    keyed.reserve(rows.size());
    for (Row& row : rows) {
        std::string text = row.*key;
        keyed.push_back({std::move(text), std::move(row)});
    }
    return keyed;
}

}  // namespace

struct IntegrationsCoordinator::FetchAllRun {
    std::shared_ptr<const URLStore> store;
    std::uint64_t generation = 0;
    QStringList messages;
    bool failed = false;  // a service's request failed
};

struct IntegrationsCoordinator::FieldDataRun {
    std::shared_ptr<const URLStore> store;
    URLID id;
    std::string url;
    std::uint64_t generation = 0;
    QStringList messages;
    bool failed = false;  // a service's request failed
};

template <class Run, class Call, class Keep>
void IntegrationsCoordinator::attemptService(const std::shared_ptr<Run>& run, const char* label, Call call, Keep keep,
                                             void (IntegrationsCoordinator::*next)(const std::shared_ptr<Run>&)) {
    using Value = std::invoke_result_t<Call&, std::stop_token>;
    calls_.attempt(std::move(call), [this, run, label, keep = std::move(keep), next](Attempt<Value> outcome) mutable {
        // Another crawl's rows are in the window now: nothing of this fetch lands.
        if (isStale(run->generation)) {
            fieldDataRow_.reset();
            setBusy(false);
            return;
        }
        if (outcome.value) {
            run->messages << keep(std::move(*outcome.value));
        } else {
            run->failed = true;
            run->messages << QString::fromUtf8(label) + QStringLiteral(": ") + beschreibe(outcome.error);
        }
        (this->*next)(run);
    });
}

// ---- search and web analytics ----

void IntegrationsCoordinator::fetchAll(std::shared_ptr<const URLStore> store) {
    // 1. nothing to attach to: no request, and isBusy stays as it is
    if (!store || store->count() < 1) {
        setStatus(QString::fromUtf8(emptyStoreText));
        return;
    }
    loadSecrets();  // which services are connected decides the requests
    // 2.
    setBusy(true);
    auto run = std::make_shared<FetchAllRun>();
    run->store = std::move(store);
    run->generation = data_.generation();
    fetchSearchConsole(run);
}

void IntegrationsCoordinator::fetchSearchConsole(const std::shared_ptr<FetchAllRun>& run) {
    // 3. the property exactly as entered; blanks are the user's to see in the status
    if (!authorized_.contains(IntegrationService::searchConsole) || settings_.searchConsoleProperty.empty()) {
        fetchAnalytics(run);
        return;
    }
    const ti::SearchConsoleClient::Configuration config{settings_.searchConsoleProperty, searchConsolePageSize};
    attemptService(
        run, "Search Console",
        [transport = transport_, credentials = credentials_, limiter = rateLimiter_, config,
         base = hosts_.searchConsole, start = settings_.startDate, end = settings_.endDate](std::stop_token stop) {
            ti::SearchConsoleClient client(transport, credentials, limiter, config, {base, {}, std::move(stop)});
            return client.fetchAll(start, end);
        },
        [this, run](std::vector<ti::SearchConsoleRow> rows) {
            auto result = ti::StoreAttachment::attachUrls(keyedBy(std::move(rows), &ti::SearchConsoleRow::url),
                                                          *run->store, matching_);
            const std::size_t matched = result.matched.size();
            const std::size_t unmatched = result.unmatched.size();
            data_.setSearchConsole(std::move(result.matched));
            data_.setUnmatchedSearchConsole(static_cast<std::int64_t>(unmatched));
            return attachedText("Search Console", matched, unmatched);
        },
        &IntegrationsCoordinator::fetchAnalytics);
}

void IntegrationsCoordinator::fetchAnalytics(const std::shared_ptr<FetchAllRun>& run) {
    // 4.
    if (!authorized_.contains(IntegrationService::analytics) || settings_.analyticsPropertyID.empty()) {
        finishFetchAll(run);
        return;
    }
    const ti::GA4Client::Configuration config{settings_.analyticsPropertyID, analyticsPageSize};
    attemptService(
        run, "GA4",
        [transport = transport_, credentials = credentials_, limiter = rateLimiter_, config,
         base = hosts_.analyticsData, start = settings_.startDate, end = settings_.endDate](std::stop_token stop) {
            ti::GA4Client client(transport, credentials, limiter, config, {base, {}, std::move(stop)});
            return client.fetchEngagement(start, end);
        },
        [this, run](std::vector<ti::GA4Row> rows) {
            auto result = ti::StoreAttachment::attachPaths(keyedBy(std::move(rows), &ti::GA4Row::pagePath), *run->store,
                                                           matching_);
            const std::size_t matched = result.matched.size();
            const std::size_t unmatched = result.unmatched.size();
            data_.setAnalytics(std::move(result.matched));
            data_.setUnmatchedAnalytics(static_cast<std::int64_t>(unmatched));
            return attachedText("GA4", matched, unmatched);
        },
        &IntegrationsCoordinator::finishFetchAll);
}

void IntegrationsCoordinator::finishFetchAll(const std::shared_ptr<FetchAllRun>& run) {
    // 5. - 6.
    setStatus(joined(run->messages, nothingToFetchText));
    setBusy(false);
}

// ---- page speed and field data of one row ----

void IntegrationsCoordinator::fetchFieldData(URLID id, std::shared_ptr<const URLStore> store) {
    // A row that is not in the store has no address to ask for.
    if (!store || static_cast<std::int64_t>(id.rawValue) >= store->count()) {
        fieldDataReport_ = FieldDataReport{id, QString::fromUtf8(emptyStoreText), true};
        fieldDataReportGeneration_ = data_.generation();
        setStatus(QString::fromUtf8(emptyStoreText));
        return;
    }
    loadSecrets();  // which of the two services are connected decides the requests
    // 1.
    fieldDataRow_ = id;
    setBusy(true);
    auto run = std::make_shared<FieldDataRun>();
    run->url = store->absoluteString(id);
    run->store = std::move(store);
    run->id = id;
    run->generation = data_.generation();
    fetchPageSpeed(run);
}

void IntegrationsCoordinator::fetchPageSpeed(const std::shared_ptr<FieldDataRun>& run) {
    // 2.
    if (!authorized_.contains(IntegrationService::pageSpeedInsights)) {
        fetchCrux(run);
        return;
    }
    const ti::PageSpeedInsightsClient::Configuration config{ti::PageSpeedInsightsClient::Strategy::mobile,
                                                            hosts_.pageSpeedInsights};
    attemptService(
        run, "PageSpeed",
        [transport = transport_, credentials = credentials_, limiter = rateLimiter_, config,
         url = run->url](std::stop_token) {
            return ti::PageSpeedInsightsClient(transport, credentials, limiter, config).fetch(url);
        },
        [this, run](ti::PageSpeedResult result) {
            data_.setPageSpeed(run->id, std::move(result));
            return QStringLiteral("PageSpeed geholt");
        },
        &IntegrationsCoordinator::fetchCrux);
}

void IntegrationsCoordinator::fetchCrux(const std::shared_ptr<FieldDataRun>& run) {
    // 3. all devices together
    if (!authorized_.contains(IntegrationService::chromeUXReport)) {
        finishFieldData(run);
        return;
    }
    const ti::ChromeUXReportClient::Configuration config{std::nullopt, hosts_.chromeUXReport};
    attemptService(
        run, "CrUX",
        [transport = transport_, credentials = credentials_, limiter = rateLimiter_, config, url = run->url](
            std::stop_token) { return ti::ChromeUXReportClient(transport, credentials, limiter, config).fetch(url); },
        [this, run](ti::ChromeUXReportResult record) {
            data_.setCrux(run->id, std::move(record));
            return QStringLiteral("CrUX geholt");
        },
        &IntegrationsCoordinator::finishFieldData);
}

void IntegrationsCoordinator::finishFieldData(const std::shared_ptr<FieldDataRun>& run) {
    // 4. - 5. The report is in place before the status and the busy flag announce the end.
    const QString text = joined(run->messages, noFieldDataKeyText);
    fieldDataRow_.reset();
    fieldDataReport_ = FieldDataReport{run->id, text, run->failed || run->messages.isEmpty()};
    fieldDataReportGeneration_ = run->generation;
    setStatus(text);
    setBusy(false);
}

}  // namespace pelmora
