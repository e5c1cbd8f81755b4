/*
 * Carries render configurations, requests and responses across the wire as binary property lists.
 * The from functions turn the renderer's own types into wire records, encode copies a record into
 * a keyed dictionary and hands it to the property-list writer, and the decode functions go the
 * other way before configuration(), baseURL(), budget() and result() restore the renderer's types.
 * The key strings are the contract between both directions, so a key changed in an encode function
 * must change in its decode function too. Absent optional fields are left out of the dictionary.
 */
#include "TesselRender/RenderWire.h"

#include "../Records/Keyed.h"
#include "../Records/KeyedRecords.h"
#include "PropertyList.h"

namespace tessel::render::RenderWire {

namespace {

using keyed::Reader;
using keyed::Value;

// Keeps the two parts as separate numbers, so no precision is lost by folding them into one;
// decodeDuration reads the same two keys.
Value encodeDuration(const WireDuration& d) {
    Value out = Value::object();
    out["seconds"] = d.seconds;
    out["attoseconds"] = d.attoseconds;
    return out;
}

WireDuration decodeDuration(const Reader& in) { return WireDuration{in.integer("seconds"), in.integer("attoseconds")}; }

template <class T>
Value encodeList(const std::vector<T>& items) {
    // Starting from an explicit array means that an empty vector is still written, as an empty
    // list.
    Value out = Value::array();
    for (const T& item : items) out.push_back(keyed::encode(item));
    return out;
}

// Leaves the key out when there is no value. Storing a null instead would not mean the same,
// because the property-list writer turns a null into an empty string.
template <class T>
void setOptional(Value& out, const char* key, const std::optional<T>& value) {
    if (value) out[key] = *value;
}

// Decodes the top-level dictionary of a payload with `decode(Reader)`.
template <class F>
auto decodePayload(std::span<const std::uint8_t> data, const char* record, F decode) {
    // The tree lives only until this function returns, so decode must return a record that owns
    // its data, not a view into the tree. A DecodingError from fromMemory passes through to the
    // caller.
    const Value root = plist::fromMemory(data);
    return decode(Reader(root, record));
}

}  // namespace

Configuration Configuration::from(const RenderPoolConfiguration& configuration) {
    return Configuration{configuration.poolSize, WireDuration::from(configuration.defaultBudget.duration),
                         configuration.userAgent};
}

RenderPoolConfiguration Configuration::configuration() const {
    return RenderPoolConfiguration(poolSize, RenderBudget{budgetDuration.duration()}, userAgent);
}

Request Request::from(std::string html, const std::optional<core::NormalizedURL>& baseURL,
                      const std::optional<RenderBudget>& budget, std::vector<RenderSnippet> snippets,
                      std::optional<std::int64_t> screenshotWidth, bool runAxe) {
    Request out;
    out.html = std::move(html);
    // Scheme, host and path are set together or not at all, and baseURL() uses that to tell
    // whether a base URL was given. Port and query may be absent even when there is one.
    if (baseURL) {
        out.baseScheme = baseURL->scheme;
        out.baseHost = baseURL->host;
        out.basePort = baseURL->port;
        out.basePath = baseURL->path;
        out.baseQuery = baseURL->query;
    }
    if (budget) out.budgetDuration = WireDuration::from(budget->duration);
    out.snippets = std::move(snippets);
    out.screenshotWidth = screenshotWidth;
    out.runAxe = runAxe;
    return out;
}

std::optional<core::NormalizedURL> Request::baseURL() const {
    // A record with only some of the three required parts counts as having no base URL and raises
    // no error here. Port and query are not tested, since a URL may lack them.
    if (!baseScheme || !baseHost || !basePath) return std::nullopt;
    return core::NormalizedURL{*baseScheme, *baseHost, basePort, *basePath, baseQuery};
}

std::optional<RenderBudget> Request::budget() const {
    // No budget is distinct from a budget of zero, which is still present and is returned as such.
    if (!budgetDuration) return std::nullopt;
    return RenderBudget{budgetDuration->duration()};
}

// Takes the result by value so that the page text, screenshot and lists can be moved instead of
// copied. The initialisers are positional and must follow the order in which Response declares its
// members.
Response Response::from(RenderResult result) {
    return Response{std::move(result.html),
                    std::move(result.finalURL),
                    WireDuration::from(result.duration),
                    result.budgetExhausted,
                    std::move(result.subresources),
                    std::move(result.consoleErrors),
                    std::move(result.snippetResults),
                    std::move(result.screenshotPNG),
                    std::move(result.axeViolationsJSON)};
}

// The copy is a temporary, so the call picks the overload below, which empties the copy and leaves
// this response intact.
RenderResult Response::result() const& { return Response(*this).result(); }

// Moves the members out, so the response must not be read for its contents afterwards.
RenderResult Response::result() && {
    return RenderResult{std::move(html),           std::move(finalURL),       duration.duration(),
                        budgetExhausted,           std::move(subresources),   std::move(consoleErrors),
                        std::move(snippetResults), std::move(screenshotPNG), std::move(axeViolationsJSON)};
}

Bytes encode(const Configuration& value) {
    Value out = Value::object();
    out["poolSize"] = value.poolSize;
    out["budgetDuration"] = encodeDuration(value.budgetDuration);
    out["userAgent"] = value.userAgent;
    return plist::toBinary(out);
}

Bytes encode(const Request& value) {
    Value out = Value::object();
    out["html"] = value.html;
    setOptional(out, "baseScheme", value.baseScheme);
    setOptional(out, "baseHost", value.baseHost);
    setOptional(out, "basePort", value.basePort);
    setOptional(out, "basePath", value.basePath);
    setOptional(out, "baseQuery", value.baseQuery);
    // A duration has to become a dictionary of its own first, which setOptional does not do.
    if (value.budgetDuration) out["budgetDuration"] = encodeDuration(*value.budgetDuration);
    out["snippets"] = encodeList(value.snippets);
    setOptional(out, "screenshotWidth", value.screenshotWidth);
    out["runAxe"] = value.runAxe;
    return plist::toBinary(out);
}

Bytes encode(const Response& value) {
    Value out = Value::object();
    out["html"] = value.html;
    setOptional(out, "finalURL", value.finalURL);
    out["duration"] = encodeDuration(value.duration);
    out["budgetExhausted"] = value.budgetExhausted;
    out["subresources"] = encodeList(value.subresources);
    out["consoleErrors"] = encodeList(value.consoleErrors);
    out["snippetResults"] = encodeList(value.snippetResults);
    // Marked as binary so that the writer emits a single data object holding the raw bytes, which
    // optionalData reads back in decodeResponse.
    if (value.screenshotPNG) out["screenshotPNG"] = Value::binary(*value.screenshotPNG);
    setOptional(out, "axeViolationsJSON", value.axeViolationsJSON);
    return plist::toBinary(out);
}

Configuration decodeConfiguration(std::span<const std::uint8_t> data) {
    return decodePayload(data, "Configuration", [](const Reader& in) {
        // None of these keys is optional, matching encode, which writes all three unconditionally.
        return Configuration{in.integer("poolSize"), decodeDuration(in.record("budgetDuration")),
                             in.string("userAgent")};
    });
}

Request decodeRequest(std::span<const std::uint8_t> data) {
    return decodePayload(data, "Request", [](const Reader& in) {
        Request out;
        out.html = in.string("html");
        out.baseScheme = in.optionalString("baseScheme");
        out.baseHost = in.optionalString("baseHost");
        out.basePort = in.optionalInteger("basePort");
        out.basePath = in.optionalString("basePath");
        out.baseQuery = in.optionalString("baseQuery");
        // Without the key budgetDuration stays empty, and budget() then reports that none was set.
        if (const auto budget = in.optionalRecord("budgetDuration")) out.budgetDuration = decodeDuration(*budget);
        out.snippets = in.list("snippets", keyed::decodeSnippet);
        out.screenshotWidth = in.optionalInteger("screenshotWidth");
        out.runAxe = in.boolean("runAxe");
        return out;
    });
}

Response decodeResponse(std::span<const std::uint8_t> data) {
    return decodePayload(data, "Response", [](const Reader& in) {
        Response out;
        out.html = in.string("html");
        out.finalURL = in.optionalString("finalURL");
        // Unlike the budget of a request, the duration is read as a required record, because
        // encode writes it for every response.
        out.duration = decodeDuration(in.record("duration"));
        out.budgetExhausted = in.boolean("budgetExhausted");
        out.subresources = in.list("subresources", keyed::decodeSubresource);
        out.consoleErrors = in.list("consoleErrors", keyed::decodeErrorEntry);
        out.snippetResults = in.list("snippetResults", keyed::decodeSnippetResult);
        out.screenshotPNG = in.optionalData("screenshotPNG");
        out.axeViolationsJSON = in.optionalString("axeViolationsJSON");
        return out;
    });
}

}  // namespace tessel::render::RenderWire
