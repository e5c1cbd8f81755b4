// Writes a table (a header row and data rows of text cells) into a fixed range of one
// spreadsheet and reports how many rows, columns and cells the service says it updated. The
// application does not call it; it is a library operation for later features.
//
// A call takes a limiter slot first (also when it then fails), reads the Sheets OAuth token
// (never refreshed here), sends one request and never retries. A write that fails after sending
// may still have changed the spreadsheet. Errors: the credential store's own, or
// IntegrationError (unauthorized for a missing, API-key or expired credential, "Anfrage liess
// sich nicht kodieren: …", the mapped transport failure, the classified non-success answer,
// malformedResponse for an answer that is no object or has no "updates" object).
//
// Threads: any; the client holds nothing that changes, calls block (run them on a worker);
// copies share transport, store and limiter, so their writes are paced together.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

#include "TesselIntegrations/CredentialStore.h"
#include "TesselIntegrations/RateLimiter.h"
#include "TesselIntegrations/ServiceHosts.h"

namespace tessel::integrations {

class SheetsClient {
public:
    struct Configuration {
        std::string spreadsheetID;
        std::string range;  // the service's notation, such as Tabelle1!A1
        // Scheme, host and port of the service; the client sets path and query.
        core::NormalizedURL service = ServiceHosts{}.sheets;
    };

    // The service's counts; 0 for a count it does not state.
    struct WriteResult {
        std::int64_t updatedRows = 0;
        std::int64_t updatedColumns = 0;
        std::int64_t updatedCells = 0;

        friend bool operator==(const WriteResult&, const WriteResult&) = default;
    };

    using WallClockNow = std::function<WallClock::time_point()>;

    static constexpr std::int64_t responseBodyCap = 1'048'576;
    static constexpr std::string_view missingTokenText =
        "Kein OAuth-Token für Google Sheets im Schlüsselbund — Anmeldefluss noch nicht durchlaufen (siehe "
        "Credentials).";
    static constexpr std::string_view expiredTokenText =
        "Sheets-Token abgelaufen. Erneuern ist Sache des Anmeldeflusses, nicht dieses Clients.";
    static constexpr std::string_view notAnObjectText = "Antwort war kein JSON-Objekt.";
    static constexpr std::string_view noUpdatesText =
        "Antwort ohne \u201Eupdates\"-Block \u2014 unklar, was geschrieben wurde.";

    // `now` decides whether the token has expired; the system clock by default.
    SheetsClient(Configuration configuration, std::shared_ptr<net::HTTPTransport> transport,
                 std::shared_ptr<CredentialStore> credentials, std::shared_ptr<RateLimiter> rateLimiter,
                 WallClockNow now = {});

    // Writes `columns` as the first row and then `rows` as they are: neither padded nor cut to
    // the header's width (see the file comment for the errors).
    WriteResult write(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows) const;

    // "/v4/spreadsheets/<id>/values/<range>", both percent-encoded.
    std::string valuesPath() const;

private:
    Configuration config_;
    std::shared_ptr<net::HTTPTransport> transport_;
    std::shared_ptr<CredentialStore> credentials_;
    std::shared_ptr<RateLimiter> rateLimiter_;
    WallClockNow now_;
};

}  // namespace tessel::integrations
