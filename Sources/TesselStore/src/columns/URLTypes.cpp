/*
 * Converts stored numbers and protocol names into fetch failure and HTTP version values, and those
 * values into display text. Raw numbers out of range give no value, while an unrecognised protocol
 * name gives `unknown`.
 */
#include "TesselStore/URLTypes.h"

#include <string>

namespace tessel::store {

std::optional<FetchFailure> fetchFailureFromRaw(std::uint8_t raw) {
    // The bound relies on `other` having the highest number; an enumerator numbered after it would
    // be refused here.
    if (raw > static_cast<std::uint8_t>(FetchFailure::other)) return std::nullopt;
    return static_cast<FetchFailure>(raw);
}

std::string_view label(FetchFailure failure) {
    switch (failure) {
        case FetchFailure::none: return "";
        case FetchFailure::timeout: return "Zeitüberschreitung";
        case FetchFailure::connectionFailed: return "Verbindung fehlgeschlagen";
        case FetchFailure::tooManyBytes: return "Antwort zu gross";
        case FetchFailure::cancelled: return "Abgebrochen";
        case FetchFailure::other: return "Anderer Netzwerkfehler";
    }
    // Reached only by a value that matches no case, such as one cast from an unchecked number.
    return "";
}

std::string_view shortLabel(FetchFailure failure) {
    switch (failure) {
        case FetchFailure::none: return "";
        case FetchFailure::timeout: return "Zeitlimit";
        case FetchFailure::connectionFailed: return "keine Verbindung";
        case FetchFailure::tooManyBytes: return "zu gross";
        case FetchFailure::cancelled: return "abgebrochen";
        case FetchFailure::other: return "Netzfehler";
    }
    return "";
}

std::optional<HTTPVersion> httpVersionFromRaw(std::uint8_t raw) {
    // As above, `http3` has to stay the highest number for every version to pass.
    if (raw > static_cast<std::uint8_t>(HTTPVersion::http3)) return std::nullopt;
    return static_cast<HTTPVersion>(raw);
}

HTTPVersion httpVersionFromProtocolName(std::optional<std::string_view> protocolName) {
    // A missing name and an unrecognised one give the same result.
    if (!protocolName) return HTTPVersion::unknown;
    // Protocol names are ASCII tokens; a non-ASCII byte can match none of them anyway.
    std::string lower(*protocolName);
    // Folding by hand keeps the comparison independent of the locale: "H2" becomes "h2" and
    // matches below.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "http/1.0") return HTTPVersion::http1_0;
    if (lower == "http/1.1") return HTTPVersion::http1_1;
    if (lower == "h2" || lower == "h2c") return HTTPVersion::http2;
    if (lower == "h3" || lower == "http/3") return HTTPVersion::http3;
    return HTTPVersion::unknown;
}

std::string_view label(HTTPVersion version) {
    switch (version) {
        case HTTPVersion::unknown: return "";
        case HTTPVersion::http1_0: return "HTTP/1.0";
        case HTTPVersion::http1_1: return "HTTP/1.1";
        case HTTPVersion::http2: return "HTTP/2";
        case HTTPVersion::http3: return "HTTP/3";
    }
    return "";
}

}  // namespace tessel::store
