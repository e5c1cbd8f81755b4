// URLNormalizer: turns address text into a NormalizedURL under a NormalizationPolicy.
// `normalize` takes an absolute address, `resolve` a reference found in a document (against
// that document's address), `normalizeUserInput` what a user typed (https is supplied when the
// scheme is missing). Only http and https are accepted. The address is scanned by hand: general
// URL parsers answer differently on ports, escaped dots and query case, and every step has an
// allocation-free fast path because this runs for every link of every page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "TesselCore/NormalizationPolicy.h"
#include "TesselCore/NormalizedURL.h"

namespace tessel::core {

class URLNormalizer {
public:
    // Why an address could not be normalised. Thrown by the entry points.
    class Failure : public std::exception {
    public:
        enum class Case : std::uint8_t {
            unsupportedScheme = 0,  // a scheme other than http/https; scheme() holds it, lower-cased
            notResolvable = 1,      // nothing to resolve: no scheme for normalize, or empty input
            malformed = 2,          // http/https but no usable authority
        };

        static Failure unsupportedScheme(std::string scheme);
        static Failure notResolvable();
        static Failure malformed();

        Case kind() const noexcept { return kind_; }
        // The lower-cased scheme of unsupportedScheme; empty for the other cases.
        const std::string& scheme() const noexcept { return scheme_; }
        // Swift-style case text: unsupportedScheme("ftp"), notResolvable, malformed.
        const char* what() const noexcept override { return text_.c_str(); }

        // Equal cases, and for unsupportedScheme equal scheme texts.
        friend bool operator==(const Failure& a, const Failure& b) noexcept {
            return a.kind_ == b.kind_ && a.scheme_ == b.scheme_;
        }

    private:
        Failure(Case kind, std::string scheme);
        Case kind_;
        std::string scheme_;
        std::string text_;
    };

    // Entry points. Each returns a complete value or throws Failure; nothing is partly built.
    static NormalizedURL normalize(std::string_view text, const NormalizationPolicy& policy);
    static NormalizedURL resolve(std::string_view reference, const NormalizedURL& base,
                                 const NormalizationPolicy& policy);
    static NormalizedURL normalizeUserInput(std::string_view text, const NormalizationPolicy& policy);

    // The same without exceptions, for hot loops over links where failures are common
    // (mailto:, javascript:, ...). On failure returns nothing and, when `failure` is given,
    // stores the reason there.
    static std::optional<NormalizedURL> tryNormalize(std::string_view text, const NormalizationPolicy& policy,
                                                     std::optional<Failure>* failure = nullptr);
    static std::optional<NormalizedURL> tryResolve(std::string_view reference, const NormalizedURL& base,
                                                   const NormalizationPolicy& policy,
                                                   std::optional<Failure>* failure = nullptr);
    static std::optional<NormalizedURL> tryNormalizeUserInput(std::string_view text,
                                                              const NormalizationPolicy& policy,
                                                              std::optional<Failure>* failure = nullptr);

    // ---- The individual steps, pure functions of text (exposed so each can be tested alone).
    // Steps that may rewrite their input take a `scratch` string: when there is nothing to do
    // they return a view of the input and allocate nothing; otherwise they build the result in
    // `scratch` and return a view of it.

    // Only when some byte is below 0x21: removes every tab, LF and CR, then trims leading and
    // trailing blanks (space, tab, Unicode space separators). Other controls, VT and U+2028 stay.
    static std::string_view sanitize(std::string_view text, std::string& scratch);

    // Byte offset of the ":" that ends a scheme (letters first, then letters, digits, "+", "-",
    // "."; Unicode letters and digits count), or nothing when the text has no scheme.
    static std::optional<std::size_t> schemeTerminator(std::string_view text);

    // Splits at the first "?": path part before it, query part after it (absent when no "?";
    // a trailing "?" gives an empty query part).
    struct QuerySplit {
        std::string_view path;
        std::optional<std::string_view> query;
        friend bool operator==(const QuerySplit&, const QuerySplit&) = default;
    };
    static QuerySplit splitQuery(std::string_view text) noexcept;

    // "." and ".." segments and empty segments are removed; a path without any "." is returned
    // unchanged (runs of slashes survive there). A trailing "/" of the input is kept.
    static std::string_view removeDotSegments(std::string_view path, std::string& scratch);

    // %XX of an ASCII letter, digit, "-", ".", "_", "~" is decoded (unless a hex digit would join a
    // "%" before it into a new escape); other valid escapes get upper-case hex digits; everything
    // else is copied byte for byte. Nothing is newly escaped.
    static std::string_view normalizePercentEncoding(std::string_view path, std::string& scratch);

    // Drops empty pieces and pieces whose lower-cased name the policy strips, optionally sorts
    // stably by lower-cased name; pieces keep their exact spelling. Absent when nothing is left.
    static std::optional<std::string> normalizeQuery(std::optional<std::string_view> query,
                                                     const NormalizationPolicy& policy);

    // The query of `reference` in the order the reference wrote it (pieces `policy` strips and
    // empty pieces dropped), when `resolved`, the reference resolved under `policy`, holds the same
    // pieces sorted into another order; nothing otherwise (no query, one piece, already in order,
    // or a query that is not just a reordering). Robots rules are matched against this order too.
    static std::optional<std::string> writtenQueryOrder(std::string_view reference, const NormalizedURL& resolved,
                                                        const NormalizationPolicy& policy);

    // The policy's trailing-slash rule (preserve / add unless the last segment has a "." / remove
    // every final "/" but the one of the path "/").
    static std::string_view applyTrailingSlash(std::string_view path, NormalizationPolicy::TrailingSlash rule,
                                               std::string& scratch);
};

// Resolves the many references of one document against its address under one policy, with
// results equal to URLNormalizer::tryResolve's. The base's origin is normalised once; a
// reference that is a plain absolute path ("/a/b.html?x=1": printable ASCII without "\\", no
// "//" or "%" in the path and no path segment starting with ".", optionally after the base's
// own origin "http://host:port") is joined to it without reading the address again, and so is a
// plain relative path ("b.html", "c/d.html?x=1": no ":", no segment starting with ".") below a
// plain base directory, also after leading "./" and "../" steps ("../../c/d.html"), and a plain
// query alone ("?x=1") after a plain base path. A reference starting with "#" is the base
// itself, normalised once. Anything else goes through tryResolve. `base` and `policy` must
// outlive the resolver.
class URLResolver {
public:
    URLResolver(const NormalizedURL& base, const NormalizationPolicy& policy);

    std::optional<NormalizedURL> tryResolve(std::string_view reference) const;
    // The base references resolve against.
    const NormalizedURL& base() const noexcept { return base_; }

private:
    // The path and query of a plain reference, or nothing when it needs the general rules.
    std::optional<std::string_view> plainPathAndQuery(std::string_view reference) const;

    const NormalizedURL& base_;
    const NormalizationPolicy& policy_;
    std::string origin_;                           // scheme "://" host [":" port] of the base
    std::optional<NormalizedURL> normalizedOrigin_;  // origin_ + "/" under the policy
    std::optional<std::string> directory_;           // the base's path up to its last "/", when plain
    bool basePathPlain_ = false;                     // the base's whole path is plain too
    std::optional<NormalizedURL> self_;              // the base under the policy (fragment links)
};

}  // namespace tessel::core
