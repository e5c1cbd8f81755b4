// One frontier item through the worker: robots, crawl delay, limiter slot, fetch, archive,
// limiter feedback, then the road the response takes (redirect, oversize, PDF, stylesheet,
// HTML, anything else) and one hand-over to the session.
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/Text.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselParse/CookieAudit.h>

#include "Conversions.h"
#include "HTMLRoad.h"
#include "TesselEngine/CrawlWorker.h"

namespace tessel::engine {

namespace {

// The configured politeness delay as the gate's duration; a value that is not a positive
// finite number counts as no delay, a huge one as the longest representable wait.
net::Duration gateDelay(CrawlConfiguration::Duration configured) {
    const double seconds = configured.count();
    if (!std::isfinite(seconds) || seconds <= 0) return net::Duration::zero();
    const double nanoseconds = seconds * 1e9;
    if (nanoseconds >= static_cast<double>(net::Duration::max().count())) return net::Duration::max();
    return net::Duration(static_cast<net::Duration::rep>(nanoseconds));
}

// What a failed fetch's log entry says beyond its failure kind: the transport's own text.
std::string failureNote(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const net::HTTPTransportError& failure) {
        return failure.text();
    } catch (...) {
        return {};
    }
}

// A request refused for its address never left the machine: no sign of a struggling server,
// so the limiter does not slow the crawl down for it.
bool refusedBeforeSending(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const net::HTTPTransportError& failure) {
        return failure.kind() == net::HTTPTransportError::Kind::refusedAddress;
    } catch (...) {
        return false;
    }
}

bool isStylesheet(std::string_view mediaType) {
    return mediaType == "text/css" || mediaType == "text/x-css" || mediaType == "application/x-css";
}

void appendCookies(const net::HTTPResponse& response, FetchOutcome& outcome) {
    for (parse::SetCookie& cookie : parse::CookieAudit::parse(response.headers)) {
        store::CookieFindingInput input;
        input.name = std::move(cookie.name);
        input.sameSite = std::move(cookie.sameSite);
        if (cookie.secure) input.flags = store::CookieFlags::secure;
        outcome.cookies.push_back(std::move(input));
    }
}

}  // namespace

void CrawlWorker::handle(const URLFrontier::Item& item, const net::HTTPRequestHeaders& headers, WorkerSink& sink) {
    const core::NormalizedURL& url = item.url;

    // Robots: path with query, as the robots rules match it, and again with the query in the
    // order the linking page wrote it when sorting changed that order: a rule written for the
    // page's order must not be side-stepped by the sorting. A refusal leaves no trace but the
    // frontier's counter.
    if (robots) {
        const std::string robotsPath = worker::pathWithQuery(url);
        const bool allowed = robots->isAllowed(robotsPath, url).isAllowed &&
                             (item.writtenQuery.empty() ||
                              robots->isAllowed(url.path + "?" + item.writtenQuery, url).isAllowed);
        if (!allowed) {
            frontier->recordRobotsRejection();
            return;
        }
    }

    // Crawl delay. The robots delay is asked only when the gate meets the origin first. A
    // cancelled crawl wakes the gate: the item then ends like one stopped at the pause gate,
    // without a fetch and without a row.
    if (crawlDelayGate) {
        const auto resolve = [this, &url, &sink]() -> std::optional<net::Duration> {
            if (!robots) return std::nullopt;
            const auto delay = robots->crawlDelay(url);
            if (!delay) return std::nullopt;
            if (*delay > maxCrawlDelay) {
                CrawlLogEntry entry;
                entry.host = url.host;
                entry.path = "/robots.txt";
                entry.port = worker::storedPort(url);
                entry.note = "Crawl-delay von " + std::to_string(delay->count() / 1000) + " s auf " +
                             std::to_string(maxCrawlDelay.count()) + " s begrenzt";
                sink.recordNote(std::move(entry));
                return std::chrono::duration_cast<net::Duration>(maxCrawlDelay);
            }
            return std::chrono::duration_cast<net::Duration>(*delay);
        };
        if (crawlDelayGate->waitIfNeeded(url, gateDelay(configuration.politenessDelay), resolve) ==
            CrawlDelayGate::Outcome::cancelled) {
            return;
        }
    }

    net::HTTPRequest request;
    request.url = url;
    request.method = net::HTTPMethod::get;
    request.headers = headers;
    // The login cookie is the user's credential: it goes only to the crawl's own hosts, also
    // when a redirect or a list leads elsewhere.
    if (loginCookie && configuration.loginCookieApplies(url)) request.headers["Cookie"] = *loginCookie;
    request.maxBodyBytes = configuration.maxBodyBytes;

    // A tracked slot: a fetch that hangs stops holding back the other workers.
    const net::AdaptiveHostLimiter::Slot slot = limiter->acquireSlot();
    net::HTTPResponse response;
    try {
        response = transport->fetch(request);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!refusedBeforeSending(error)) limiter->recordTransportFailure();
        limiter->release(slot);
        FetchOutcome failed = FetchOutcome::failed();
        failed.note = failureNote(error);
        sink.ingest(worker::failureRow(item, configuration, worker::failureKind(error)), std::move(failed));
        return;
    }

    // The slot covers the fetch and the archive write, nothing after.
    if (warc) {
        try {
            warc->write(response, url, std::chrono::system_clock::now());
        } catch (...) {
            // A failed archive write costs the archive this record, not the row.
        }
    }
    if (response.status == 429 || response.status == 503) {
        limiter->recordServerThrottle();
    } else {
        limiter->recordSuccess(response.timing.ttfbMS);
    }
    limiter->release(slot);

    const net::Bytes& body = response.body;
    store::URLStore::Incoming row = worker::baseRow(item, response, configuration);
    FetchOutcome outcome = FetchOutcome::empty(static_cast<std::int64_t>(body.size()));
    appendCookies(response, outcome);

    std::optional<std::string> bodyText;  // decoded only where a text is needed
    if (!configuration.customSearchQueries.empty() && !body.empty()) {
        bodyText = core::text::decodeUTF8Lossy(std::span<const std::uint8_t>(body));
        outcome.customFindings = worker::searchFindings(parse::CustomSearch::run(configuration.customSearchQueries, *bodyText));
    }

    const std::string mediaType = worker::contentType(response);
    const auto& maxPageSize = configuration.scope.limits.maxPageSizeBytes;
    if (response.status >= 300 && response.status <= 399) {
        // A redirect is never analysed; its target is offered at the same depth.
        if (response.location) {
            if (auto target = core::URLNormalizer::tryResolve(*response.location, url,
                                                              core::NormalizationPolicy::crawl())) {
                if (auto usable = rewritten(*target, sink)) {
                    const std::uint64_t key = usable->key();
                    outcome.redirectTargetKey = key;
                    outcome.inlinkTargets = {key};
                    outcome.outlinks = 1;
                    if (item.redirectHops >= URLFrontier::maxRedirectHops) {
                        // An endless chain of fresh URLs would otherwise run to the URL limit;
                        // the row keeps its target, so reports show the chain as cut off.
                        frontier->recordRedirectHopsRejection();
                        outcome.note = "Weiterleitungskette nach " + std::to_string(item.redirectHops) +
                                       " Weiterleitungen abgebrochen";
                    } else {
                        frontier->add(*usable, item.depth, static_cast<std::uint8_t>(item.redirectHops + 1));
                    }
                }
            }
        }
    } else if (maxPageSize && static_cast<std::int64_t>(body.size()) > *maxPageSize) {
        frontier->recordPageSizeRejection();
    } else if (mediaType == "application/pdf" && !body.empty()) {
        worker::applyPDF(body, row, outcome);
    } else if (isStylesheet(mediaType) && !body.empty()) {
        handleCSS(body, url, row, outcome, sink);
    } else if (response.isHTML() && !body.empty()) {
        worker::AnalysedPage page;
        bool extracted = false;
        try {
            page.page = extractor.extract(body);
            extracted = true;
        } catch (...) {
            outcome.isFailure = true;
        }
        if (extracted) {
            page.bytes = std::span<const std::uint8_t>(body);
            page.decodedText = std::move(bodyText);
            worker::analyzeHTML(*this, item, std::move(page), row, outcome, sink);
        }
    }

    sink.ingest(std::move(row), std::move(outcome));
    // Nothing refers to the body any more: this thread's next page is read into the same buffer.
    net::recycleBodyBuffer(std::move(response.body));
}

}  // namespace tessel::engine
