#include "TesselCore/URLNormalizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "TesselCore/Describe.h"
#include "TesselCore/Text.h"

namespace tessel::core {

URLNormalizer::Failure::Failure(Case kind, std::string scheme) : kind_(kind), scheme_(std::move(scheme)) {
    switch (kind_) {
        case Case::unsupportedScheme: text_ = describeCase("unsupportedScheme", scheme_); break;
        case Case::notResolvable: text_ = describeCase("notResolvable"); break;
        case Case::malformed: text_ = describeCase("malformed"); break;
    }
}
URLNormalizer::Failure URLNormalizer::Failure::unsupportedScheme(std::string scheme) {
    return Failure(Case::unsupportedScheme, std::move(scheme));
}
URLNormalizer::Failure URLNormalizer::Failure::notResolvable() { return Failure(Case::notResolvable, {}); }
URLNormalizer::Failure URLNormalizer::Failure::malformed() { return Failure(Case::malformed, {}); }

namespace {

using Case = URLNormalizer::Failure::Case;

// A failure without its text, so failing links cost no formatting unless someone asks.
struct Problem {
    Case kind = Case::notResolvable;
    std::string scheme;
};

URLNormalizer::Failure toFailure(Problem&& p) {
    switch (p.kind) {
        case Case::unsupportedScheme: return URLNormalizer::Failure::unsupportedScheme(std::move(p.scheme));
        case Case::notResolvable: return URLNormalizer::Failure::notResolvable();
        case Case::malformed: break;
    }
    return URLNormalizer::Failure::malformed();
}

inline bool isHex(unsigned char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hexValue(unsigned char c) noexcept {
    if (c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}
inline bool isUnreserved(int v) noexcept {
    return (v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z') || (v >= '0' && v <= '9') || v == '-' || v == '.' ||
           v == '_' || v == '~';
}
inline char upperHex(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 32) : static_cast<char>(c);
}

bool asciiEqualsLower(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != lower[i]) return false;
    }
    return true;
}

// The lower-cased scheme when it is http or https ("http" / "https" literals), else nothing
// and `lowered` holds the lower-cased scheme for the failure payload.
std::optional<std::string_view> webScheme(std::string_view raw, std::string* lowered) {
    if (asciiEqualsLower(raw, "http")) return std::string_view("http");
    if (asciiEqualsLower(raw, "https")) return std::string_view("https");
    std::string low = text::lowercased(raw);
    // Non-ASCII letters may still lower-case to the ASCII scheme name (the Kelvin sign to "k" and the like).
    if (low == "http") return std::string_view("http");
    if (low == "https") return std::string_view("https");
    if (lowered) *lowered = std::move(low);
    return std::nullopt;
}

// Lower-cases a host or query name: ASCII by hand, anything else with the full Unicode mapping.
std::string lowerText(std::string_view host) {
    for (unsigned char c : host)
        if (c >= 0x80) return text::lowercased(host);
    std::string out(host);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Browsers read "\\" as "/" in the authority and path of http(s) addresses; the query and the
// fragment keep it. Returns `text` untouched when it holds no backslash before "?" or "#".
std::string_view slashesForBackslashes(std::string_view text, std::string& scratch) {
    const std::size_t end = std::min(text.find('?'), text.find('#'));
    const std::string_view head = text.substr(0, end);
    if (head.find('\\') == std::string_view::npos) return text;
    scratch.assign(text);
    std::replace(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(head.size()), '\\', '/');
    return scratch;
}

// A host is handed to the resolver as a C string and written back into address text, so it may
// hold none of the code points that end or split a host there: controls (C0, DEL, C1), space,
// "#", "/", ":", "<", ">", "?", "@", "[", "\\", "]", "^", "|". A bracketed literal holds only hex
// digits, ":" and "." between its brackets, and at least one ":".
bool usableHost(std::string_view host) noexcept {
    if (host.front() == '[') {
        const std::string_view inside = host.substr(1, host.size() - 2);
        if (inside.find(':') == std::string_view::npos) return false;
        for (unsigned char c : inside)
            if (!(isHex(c) || c == ':' || c == '.')) return false;
        return true;
    }
    for (std::size_t i = 0; i < host.size(); ++i) {
        const auto c = static_cast<unsigned char>(host[i]);
        if (c <= 0x20 || c == 0x7F) return false;
        switch (c) {
            case '#': case '/': case ':': case '<': case '>': case '?': case '@':
            case '[': case '\\': case ']': case '^': case '|':
                return false;
            default: break;
        }
        // U+0080...U+009F in UTF-8.
        if (c == 0xC2 && i + 1 < host.size() && static_cast<unsigned char>(host[i + 1]) <= 0x9F) return false;
    }
    return true;
}

bool normalizeCore(std::string_view input, const NormalizationPolicy& policy, NormalizedURL& out, Problem& problem);

// A raw blank at the very end of the result (a path "/x " left last once its query was dropped,
// or a query piece "a= ") would be trimmed when the text is read again; read it again now, so
// normalising a result gives the result. Only texts with a byte below 0x21 can be affected.
bool settleTrailingBlanks(const NormalizationPolicy& policy, NormalizedURL& out, Problem& problem) {
    const auto low = [](std::string_view part) {
        return std::any_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x21; });
    };
    if (!low(out.path) && !(out.query && low(*out.query))) return true;
    const std::string text = out.absoluteString();
    std::string scratch;
    const std::string_view settled = URLNormalizer::sanitize(text, scratch);
    if (settled.size() == text.size()) return true;
    const std::string again(settled);
    return normalizeCore(again, policy, out, problem);
}

bool normalizeCore(std::string_view input, const NormalizationPolicy& policy, NormalizedURL& out, Problem& problem) {
    // Everything downstream stores and exports UTF-8; ill-formed bytes become U+FFFD here once.
    std::string valid;
    if (!text::isValidUTF8(input)) {
        valid = text::decodeUTF8Lossy(input);
        input = valid;
    }
    std::string sanitized;
    std::string_view s = URLNormalizer::sanitize(input, sanitized);

    auto colon = URLNormalizer::schemeTerminator(s);
    if (!colon) {
        problem = {Case::notResolvable, {}};
        return false;
    }
    std::string loweredScheme;
    auto scheme = webScheme(s.substr(0, *colon), &loweredScheme);
    if (!scheme) {
        problem = {Case::unsupportedScheme, std::move(loweredScheme)};
        return false;
    }
    std::string backslashScratch;
    std::string_view rest = slashesForBackslashes(s.substr(*colon + 1), backslashScratch);
    if (!rest.starts_with("//")) {
        problem = {Case::malformed, {}};
        return false;
    }
    rest.remove_prefix(2);
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);

    const std::size_t authorityEnd = std::min(rest.find('/'), rest.find('?'));
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view pathAndQuery = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) {
        problem = {Case::malformed, {}};
        return false;
    }

    std::string host;
    std::optional<std::int64_t> port;
    if (authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            problem = {Case::malformed, {}};
            return false;
        }
        host = lowerText(authority.substr(0, close + 1));
        std::string_view after = authority.substr(close + 1);
        // A bad port on a bracketed literal is dropped rather than failing the address.
        if (after.starts_with(':')) port = text::parseStrictInteger(after.substr(1));
    } else {
        const std::size_t last = authority.rfind(':');
        std::string_view hostText = authority.substr(0, last);
        if (last != std::string_view::npos) {
            std::string_view portText = authority.substr(last + 1);
            if (!portText.empty()) {
                port = text::parseStrictInteger(portText);
                if (!port) {
                    problem = {Case::malformed, {}};
                    return false;
                }
            }
            // A second colon outside brackets leaves no usable host: "a:b" could never be read
            // back as a host from the address text.
            if (hostText.find(':') != std::string_view::npos) {
                problem = {Case::malformed, {}};
                return false;
            }
        }
        host = lowerText(hostText);
    }
    if (host.empty() || !usableHost(host)) {
        problem = {Case::malformed, {}};
        return false;
    }
    // Every final dot goes, so that "a.." and "a." and "a" are one host; a host of one "." stays.
    while (host.size() >= 2 && host.back() == '.' && text::isGraphemeBoundary(host, host.size() - 1) &&
           text::graphemeCount(host) >= 2) {
        host.pop_back();
    }
    const std::string_view outScheme = policy.ignoreScheme ? std::string_view("https") : *scheme;
    // The default port of the address's own scheme goes; so does that of the written scheme, or
    // the written address (https with :443) would lose its port when read again.
    const auto isDefaultPort = [&port](std::string_view name) {
        return (name == "http" && *port == 80) || (name == "https" && *port == 443);
    };
    if (port && (isDefaultPort(*scheme) || isDefaultPort(outScheme))) port.reset();
    if (policy.ignoreWWW) {
        // Every leading "www." goes, so that reading the result again removes nothing more.
        while (host.starts_with("www.") && text::isGraphemeBoundary(host, 4)) host.erase(0, 4);
        if (host.empty()) {
            problem = {Case::malformed, {}};
            return false;
        }
    }

    auto split = URLNormalizer::splitQuery(pathAndQuery);
    std::string dotScratch, percentScratch, slashScratch;
    std::string_view path = split.path.empty() ? std::string_view("/")
                                               : URLNormalizer::removeDotSegments(split.path, dotScratch);
    path = URLNormalizer::normalizePercentEncoding(path, percentScratch);
    path = URLNormalizer::applyTrailingSlash(path, policy.trailingSlash, slashScratch);

    out.scheme.assign(outScheme);
    out.host = std::move(host);
    out.port = port;
    out.path.assign(path);
    out.query = URLNormalizer::normalizeQuery(split.query, policy);
    return settleTrailingBlanks(policy, out, problem);
}

std::string baseOrigin(const NormalizedURL& base) {
    std::string text;
    text.reserve(base.scheme.size() + 3 + base.host.size() + 24 + base.path.size());
    text += base.scheme;
    text += "://";
    text += base.host;
    if (base.port) {
        text += ':';
        text += std::to_string(*base.port);
    }
    return text;
}

bool resolveCore(std::string_view reference, const NormalizedURL& base, const NormalizationPolicy& policy,
                 NormalizedURL& out, Problem& problem) {
    std::string valid;
    if (!text::isValidUTF8(reference)) {
        valid = text::decodeUTF8Lossy(reference);
        reference = valid;
    }
    std::string sanitized;
    std::string_view s = URLNormalizer::sanitize(reference, sanitized);
    if (s.empty()) {
        problem = {Case::notResolvable, {}};
        return false;
    }
    if (auto hash = s.find('#'); hash != std::string_view::npos) s = s.substr(0, hash);
    if (s.empty()) return normalizeCore(base.absoluteString(), policy, out, problem);

    if (auto colon = URLNormalizer::schemeTerminator(s)) {
        std::string loweredScheme;
        if (!webScheme(s.substr(0, *colon), &loweredScheme)) {
            problem = {Case::unsupportedScheme, std::move(loweredScheme)};
            return false;
        }
        return normalizeCore(s, policy, out, problem);
    }
    // The base is always http or https, where "\\" reads as "/" ("\\\\cdn.test/x" is a network path).
    std::string slashScratch;
    s = slashesForBackslashes(s, slashScratch);
    if (s.starts_with("//")) {
        std::string text = base.scheme;
        text += ':';
        text += s;
        return normalizeCore(text, policy, out, problem);
    }

    auto split = URLNormalizer::splitQuery(s);
    std::string newPath;
    std::optional<std::string_view> newQuery = split.query;
    if (split.path.empty()) {
        newPath = base.path;
    } else if (split.path.front() == '/') {
        newPath.assign(split.path);
    } else {
        const std::size_t slash = base.path.rfind('/');
        if (slash != std::string::npos) newPath.assign(base.path, 0, slash + 1);
        newPath += split.path;
    }
    std::string dotScratch;
    std::string_view cleanPath = URLNormalizer::removeDotSegments(newPath, dotScratch);

    std::string text = baseOrigin(base);
    text += cleanPath;
    if (newQuery && !newQuery->empty()) {
        text += '?';
        text += *newQuery;
    }
    return normalizeCore(text, policy, out, problem);
}

bool userInputCore(std::string_view input, const NormalizationPolicy& policy, NormalizedURL& out, Problem& problem) {
    std::string valid;
    if (!text::isValidUTF8(input)) {
        valid = text::decodeUTF8Lossy(input);
        input = valid;
    }
    std::string sanitized;
    std::string_view s = URLNormalizer::sanitize(input, sanitized);
    if (s.empty()) {
        problem = {Case::notResolvable, {}};
        return false;
    }
    if (s.starts_with("//")) return normalizeCore("https:" + std::string(s), policy, out, problem);
    auto colon = URLNormalizer::schemeTerminator(s);
    if (!colon) return normalizeCore("https://" + std::string(s), policy, out, problem);
    std::string loweredScheme;
    if (webScheme(s.substr(0, *colon), &loweredScheme)) return normalizeCore(s, policy, out, problem);
    // "host:port" reads like a scheme; a digit after the colon says it is a port.
    const std::size_t after = *colon + 1;
    if (after < s.size()) {
        const std::size_t end = text::nextGraphemeBoundary(s, after);
        if (text::characterIsNumeric(s.substr(after, end - after))) {
            return normalizeCore("https://" + std::string(s), policy, out, problem);
        }
    }
    problem = {Case::unsupportedScheme, std::move(loweredScheme)};
    return false;
}

template <class Core, class... Args>
std::optional<NormalizedURL> runTry(Core core, std::optional<URLNormalizer::Failure>* failure, Args&&... args) {
    NormalizedURL url;
    Problem problem;
    if (core(std::forward<Args>(args)..., url, problem)) return url;
    if (failure) *failure = toFailure(std::move(problem));
    return std::nullopt;
}

template <class Core, class... Args>
NormalizedURL runThrow(Core core, Args&&... args) {
    NormalizedURL url;
    Problem problem;
    if (!core(std::forward<Args>(args)..., url, problem)) throw toFailure(std::move(problem));
    return url;
}

}  // namespace

// ---- Entry points ----

NormalizedURL URLNormalizer::normalize(std::string_view text, const NormalizationPolicy& policy) {
    return runThrow(normalizeCore, text, policy);
}
NormalizedURL URLNormalizer::resolve(std::string_view reference, const NormalizedURL& base,
                                     const NormalizationPolicy& policy) {
    return runThrow(resolveCore, reference, base, policy);
}
NormalizedURL URLNormalizer::normalizeUserInput(std::string_view text, const NormalizationPolicy& policy) {
    return runThrow(userInputCore, text, policy);
}
std::optional<NormalizedURL> URLNormalizer::tryNormalize(std::string_view text, const NormalizationPolicy& policy,
                                                         std::optional<Failure>* failure) {
    return runTry(normalizeCore, failure, text, policy);
}
std::optional<NormalizedURL> URLNormalizer::tryResolve(std::string_view reference, const NormalizedURL& base,
                                                       const NormalizationPolicy& policy,
                                                       std::optional<Failure>* failure) {
    return runTry(resolveCore, failure, reference, base, policy);
}
std::optional<NormalizedURL> URLNormalizer::tryNormalizeUserInput(std::string_view text,
                                                                  const NormalizationPolicy& policy,
                                                                  std::optional<Failure>* failure) {
    return runTry(userInputCore, failure, text, policy);
}

// ---- Steps ----

std::string_view URLNormalizer::sanitize(std::string_view text, std::string& scratch) {
    if (text.empty()) return text;
    bool low = false;
    for (unsigned char c : text)
        if (c < 0x21) {
            low = true;
            break;
        }
    if (!low) return text;
    scratch.clear();
    scratch.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') scratch += c;
    return text::trim(scratch, text::TrimSet::blanks);
}

std::optional<std::size_t> URLNormalizer::schemeTerminator(std::string_view text) {
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        const std::size_t end = text::nextGraphemeBoundary(text, pos);
        const std::string_view ch = text.substr(pos, end - pos);
        if (ch == ":") {
            if (first) return std::nullopt;
            return pos;
        }
        if (first) {
            if (!text::characterIsLetter(ch)) return std::nullopt;
        } else if (!(ch == "+" || ch == "-" || ch == "." || text::characterIsLetter(ch) ||
                     text::characterIsNumeric(ch))) {
            return std::nullopt;
        }
        first = false;
        pos = end;
    }
    return std::nullopt;
}

URLNormalizer::QuerySplit URLNormalizer::splitQuery(std::string_view text) noexcept {
    const std::size_t q = text.find('?');
    if (q == std::string_view::npos) return {text, std::nullopt};
    return {text.substr(0, q), text.substr(q + 1)};
}

namespace {

// "." and "%2e" in any letter case are one dot, as browsers read them.
bool isDotSegment(std::string_view seg) noexcept {
    return seg == "." || asciiEqualsLower(seg, "%2e");
}
bool isDoubleDotSegment(std::string_view seg) noexcept {
    if (seg == "..") return true;
    if (seg.size() == 4) {
        return (seg[0] == '.' && isDotSegment(seg.substr(1))) || (seg[3] == '.' && isDotSegment(seg.substr(0, 3)));
    }
    return seg.size() == 6 && isDotSegment(seg.substr(0, 3)) && isDotSegment(seg.substr(3));
}
bool holdsEscapedDot(std::string_view path) noexcept {
    for (std::size_t i = path.find('%'); i != std::string_view::npos && i + 2 < path.size(); i = path.find('%', i + 1))
        if (path[i + 1] == '2' && (path[i + 2] == 'e' || path[i + 2] == 'E')) return true;
    return false;
}

}  // namespace

std::string_view URLNormalizer::removeDotSegments(std::string_view path, std::string& scratch) {
    if (path.find('.') == std::string_view::npos && !holdsEscapedDot(path)) return path;
    const bool leading = path.starts_with('/');
    // Only reached when the path holds a dot, so the allocations stay off the common path.
    // Dot segments go first, exactly as RFC 3986 section 5.2.4 removes them (an empty segment is
    // a segment that ".." may remove); empty segments are dropped only afterwards.
    std::vector<std::string_view> kept;
    kept.reserve(16);
    bool directory = false;  // the path ends in "/", ".", or ".."
    std::size_t pos = leading ? 1 : 0;
    while (true) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view seg = path.substr(pos, end - pos);
        const bool last = end == path.size();
        if (isDoubleDotSegment(seg)) {
            if (!kept.empty()) kept.pop_back();
            directory = last;
        } else if (isDotSegment(seg)) {
            directory = last;
        } else {
            kept.push_back(seg);
            directory = last && seg.empty();
        }
        if (last) break;
        pos = end + 1;
    }
    scratch.clear();
    scratch.reserve(path.size() + 1);
    if (leading) scratch += '/';
    bool first = true;
    for (const std::string_view seg : kept) {
        if (seg.empty()) continue;
        if (!first) scratch += '/';
        scratch += seg;
        first = false;
    }
    if (directory && !scratch.empty() && !scratch.ends_with('/')) scratch += '/';
    return scratch;
}

std::string_view URLNormalizer::normalizePercentEncoding(std::string_view path, std::string& scratch) {
    std::size_t first = path.find('%');
    if (first == std::string_view::npos) return path;
    const auto* p = reinterpret_cast<const unsigned char*>(path.data());
    const std::size_t n = path.size();
    // A hex digit decoded right behind a "%" that starts no escape ("%%341", "%4%31") would make
    // a new escape of it, and reading the result again would decode that too: such an escape stays.
    const auto decodes = [](int v, std::string_view written) {
        if (!isUnreserved(v)) return false;
        if (!isHex(static_cast<unsigned char>(v))) return true;
        const std::size_t w = written.size();
        return !((w >= 1 && written[w - 1] == '%') ||
                 (w >= 2 && written[w - 2] == '%' && isHex(static_cast<unsigned char>(written[w - 1]))));
    };
    // Find the first escape that would change; escapes already in canonical form need no copy.
    std::size_t change = n;
    for (std::size_t i = first; i < n; ++i) {
        if (p[i] == '%' && i + 2 < n && isHex(p[i + 1]) && isHex(p[i + 2])) {
            const int v = hexValue(p[i + 1]) * 16 + hexValue(p[i + 2]);
            if (decodes(v, path.substr(0, i)) || (p[i + 1] >= 'a' && p[i + 1] <= 'f') ||
                (p[i + 2] >= 'a' && p[i + 2] <= 'f')) {
                change = i;
                break;
            }
            i += 2;
        }
    }
    if (change == n) return path;
    scratch.assign(path.substr(0, change));
    scratch.reserve(n);
    for (std::size_t i = change; i < n;) {
        if (p[i] == '%' && i + 2 < n && isHex(p[i + 1]) && isHex(p[i + 2])) {
            const int v = hexValue(p[i + 1]) * 16 + hexValue(p[i + 2]);
            if (decodes(v, scratch)) {
                scratch += static_cast<char>(v);
            } else {
                scratch += '%';
                scratch += upperHex(p[i + 1]);
                scratch += upperHex(p[i + 2]);
            }
            i += 3;
        } else {
            scratch += static_cast<char>(p[i]);
            ++i;
        }
    }
    return scratch;
}

namespace {

struct QueryPiece {
    std::string_view text;
    std::string name;  // lower-cased
};

// The non-empty pieces of a query whose names the policy does not strip, in the query's order;
// true when a piece was dropped.
bool collectQueryPieces(std::string_view q, const NormalizationPolicy& policy, std::vector<QueryPiece>& pieces) {
    std::size_t pos = 0;
    bool dropped = false;
    while (pos <= q.size()) {
        std::size_t amp = q.find('&', pos);
        if (amp == std::string_view::npos) amp = q.size();
        const std::string_view piece = q.substr(pos, amp - pos);
        pos = amp + 1;
        if (piece.empty()) {
            dropped = true;
            continue;
        }
        const std::string_view rawName = piece.substr(0, piece.find('='));
        std::string name = lowerText(rawName);
        if (policy.strippedQueryParameters.find(name) != policy.strippedQueryParameters.end()) {
            dropped = true;
            continue;
        }
        pieces.push_back({piece, std::move(name)});
    }
    return dropped;
}

// Code point order of the lower-cased names (UTF-8 byte order is the same order), stable; true
// when the order changed.
bool sortQueryPieces(std::vector<QueryPiece>& pieces) {
    auto byName = [](const QueryPiece& a, const QueryPiece& b) { return a.name < b.name; };
    if (std::is_sorted(pieces.begin(), pieces.end(), byName)) return false;
    std::stable_sort(pieces.begin(), pieces.end(), byName);
    return true;
}

std::string joinQueryPieces(const std::vector<QueryPiece>& pieces, std::size_t sizeHint) {
    std::string out;
    out.reserve(sizeHint);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += '&';
        out += pieces[i].text;
    }
    return out;
}

}  // namespace

std::optional<std::string> URLNormalizer::normalizeQuery(std::optional<std::string_view> query,
                                                         const NormalizationPolicy& policy) {
    if (!query || query->empty() || policy.stripAllQueryParameters) return std::nullopt;
    std::vector<QueryPiece> pieces;
    bool changed = collectQueryPieces(*query, policy, pieces);
    if (pieces.empty()) return std::nullopt;
    if (policy.sortQueryParameters && sortQueryPieces(pieces)) changed = true;
    if (!changed) return std::string(*query);
    return joinQueryPieces(pieces, query->size());
}

std::optional<std::string> URLNormalizer::writtenQueryOrder(std::string_view reference, const NormalizedURL& resolved,
                                                            const NormalizationPolicy& policy) {
    // Sorting needs two pieces; most links have fewer and pay for this one search.
    if (!policy.sortQueryParameters || policy.stripAllQueryParameters || !resolved.query ||
        resolved.query->find('&') == std::string::npos) {
        return std::nullopt;
    }
    std::string valid;
    if (!text::isValidUTF8(reference)) {
        valid = text::decodeUTF8Lossy(reference);
        reference = valid;
    }
    std::string sanitized;
    std::string_view s = sanitize(reference, sanitized);
    s = s.substr(0, s.find('#'));
    const std::optional<std::string_view> query = splitQuery(s).query;
    if (!query) return std::nullopt;
    std::vector<QueryPiece> pieces;
    collectQueryPieces(*query, policy, pieces);
    std::string written = joinQueryPieces(pieces, query->size());
    // Only a reordering of the resolved query counts: a rewrite, or a query taken from the base,
    // gives nothing.
    if (!sortQueryPieces(pieces) || written.size() != resolved.query->size() ||
        joinQueryPieces(pieces, written.size()) != *resolved.query) {
        return std::nullopt;
    }
    return written;
}

std::string_view URLNormalizer::applyTrailingSlash(std::string_view path, NormalizationPolicy::TrailingSlash rule,
                                                   std::string& scratch) {
    switch (rule) {
        case NormalizationPolicy::TrailingSlash::preserve:
            return path;
        case NormalizationPolicy::TrailingSlash::add: {
            if (path.ends_with('/')) return path;
            const std::size_t slash = path.rfind('/');
            const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
            if (last.find('.') != std::string_view::npos) return path;
            scratch.assign(path);
            scratch += '/';
            return scratch;
        }
        case NormalizationPolicy::TrailingSlash::remove: {
            // Every final "/" goes ("/dir//" too), so the result keeps no slash to remove later.
            std::size_t size = path.size();
            while (size > 1 && path[size - 1] == '/') --size;
            return path.substr(0, size);
        }
    }
    return path;
}

// ---- Resolver ----

namespace {

// Where a plain reference read from `start` ends (before its fragment), or nothing when it is not
// plain. Printable ASCII only, throughout: nothing for sanitising, UTF-8 repair or backslash
// folding to change. In the path (up to "?" or "#"): no "//" (a network path names another
// authority), no segment starting with "." and no escape, so the dot-segment and percent steps
// keep it as it is. A relative path (read as if after a "/") has no ":" either: its first
// segment could be a scheme.
// What plainEnd must look at in a byte: 0 nothing (printable ASCII with no meaning here), 1 not
// plain at all, 2 a byte with a meaning in the path or as its end.
constexpr std::array<std::uint8_t, 256> plainByteClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (byte < 0x21 || byte > 0x7E || byte == '\\') classes[byte] = 1;
    }
    for (const char c : {'#', '?', '%', ':', '/', '.'}) classes[static_cast<unsigned char>(c)] = 2;
    return classes;
}();

std::optional<std::size_t> plainEnd(std::string_view reference, std::size_t start, bool relative) {
    const std::size_t size = reference.size();
    std::size_t end = size;
    bool inPath = true;
    bool afterSlash = relative;  // the path byte before is "/"
    std::size_t i = 0;
    while (i < size) {
        // Runs of bytes without meaning are only checked; one of them in the path ends a "/".
        const std::size_t run = i;
        while (i < size && plainByteClasses[static_cast<unsigned char>(reference[i])] == 0) ++i;
        if (i > run && inPath && i > start) afterSlash = false;
        if (i == size) break;
        const char c = reference[i];
        if (plainByteClasses[static_cast<unsigned char>(c)] == 1) return std::nullopt;
        if (c == '#' && end == size) {
            end = i;
            inPath = false;
        } else if (inPath && i >= start) {
            if (c == '?') {
                inPath = false;
            } else if (c == '%' || (relative && c == ':') || (afterSlash && (c == '/' || c == '.'))) {
                return std::nullopt;
            }
            afterSlash = c == '/';
        }
        ++i;
    }
    return end;
}

}  // namespace

URLResolver::URLResolver(const NormalizedURL& base, const NormalizationPolicy& policy)
    : base_(base), policy_(policy), origin_(baseOrigin(base)) {
    // What the general rules make of the origin part of every joined address; the same for each.
    normalizedOrigin_ = URLNormalizer::tryNormalize(origin_ + "/", policy_);
    // The base's directory, when a relative path joined to it is a plain absolute path.
    const std::size_t slash = base_.path.rfind('/');
    if (base_.path.starts_with('/') && slash != std::string::npos) {
        const std::string_view directory = std::string_view(base_.path).substr(0, slash + 1);
        if (plainEnd(directory, 0, false) == directory.size()) directory_ = std::string(directory);
        basePathPlain_ = directory_ && plainEnd(base_.path, 0, false) == base_.path.size();
    }
    // A fragment alone names the base itself; pages hold many ("#method.len"), all resolving alike.
    Problem problem;
    NormalizedURL self;
    if (normalizeCore(base_.absoluteString(), policy_, self, problem)) self_ = std::move(self);
}

std::optional<std::string_view> URLResolver::plainPathAndQuery(std::string_view reference) const {
    std::size_t start = 0;
    if (!reference.starts_with('/')) {
        if (!reference.starts_with(origin_) || reference.size() == origin_.size() || reference[origin_.size()] != '/')
            return std::nullopt;
        start = origin_.size();
    }
    const auto end = plainEnd(reference, start, false);
    if (!end) return std::nullopt;
    return reference.substr(start, *end - start);
}

std::optional<NormalizedURL> URLResolver::tryResolve(std::string_view reference) const {
    if (!normalizedOrigin_) return URLNormalizer::tryResolve(reference, base_, policy_);
    // A plain path and query after the normalised origin: the general rules would keep it as it is.
    const auto joined = [this](std::string_view plain) {
        const auto split = URLNormalizer::splitQuery(plain);
        NormalizedURL url;
        url.scheme = normalizedOrigin_->scheme;
        url.host = normalizedOrigin_->host;
        url.port = normalizedOrigin_->port;
        std::string slashScratch;
        url.path.assign(URLNormalizer::applyTrailingSlash(split.path, policy_.trailingSlash, slashScratch));
        url.query = URLNormalizer::normalizeQuery(split.query, policy_);
        return url;
    };
    if (const auto plain = plainPathAndQuery(reference)) return joined(*plain);
    if (reference.starts_with('#')) return self_;
    if (reference.starts_with('?')) {
        // A query alone keeps the base's whole path.
        if (basePathPlain_) {
            if (const auto end = plainEnd(reference, 0, false)) {
                std::string path;
                path.reserve(base_.path.size() + *end);
                path.append(base_.path).append(reference.substr(0, *end));
                return joined(path);
            }
        }
        return URLNormalizer::tryResolve(reference, base_, policy_);
    }
    if (directory_ && !reference.empty()) {
        // "./" and "../" steps before a plain relative path ("../../std/index.html"), as
        // documentation pages write most of their links: each "../" climbs one directory of the
        // base, never above "/", exactly as the dot-segment rules would.
        std::size_t start = 0;
        std::size_t directoryEnd = directory_->size();
        while (true) {
            const std::string_view rest = reference.substr(start);
            if (rest.starts_with("./")) {
                start += 2;
            } else if (rest.starts_with("../")) {
                start += 3;
                if (directoryEnd > 1) directoryEnd = directory_->rfind('/', directoryEnd - 2) + 1;
            } else {
                break;
            }
        }
        const std::string_view rest = reference.substr(start);
        if (const auto end = plainEnd(rest, 0, true)) {
            std::string path;
            path.reserve(directoryEnd + *end);
            path.append(*directory_, 0, directoryEnd).append(rest.substr(0, *end));
            return joined(path);
        }
    }
    return URLNormalizer::tryResolve(reference, base_, policy_);
}

}  // namespace tessel::core
