// Row-level value types of the URL store: row ids, per-row option sets and the two
// small enumerations that are stored as raw bytes.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tessel::store {

// Row number in a URLStore, in append order. `URLID::none` names no row.
struct URLID {
    std::uint32_t rawValue = 0;

    static const URLID none;

    friend constexpr bool operator==(URLID, URLID) = default;
    friend constexpr auto operator<=>(URLID, URLID) = default;
};
inline constexpr URLID URLID::none{0xFFFF'FFFFu};

// Set operations shared by the 16-bit option sets stored per row.
template <class Derived, class Raw>
struct OptionSet {
    Raw rawValue{};

    constexpr OptionSet() = default;
    constexpr explicit OptionSet(Raw raw) : rawValue(raw) {}
    // Creation from a list of members combines them with OR.
    constexpr OptionSet(std::initializer_list<Derived> members) {
        for (Derived m : members) rawValue = static_cast<Raw>(rawValue | m.rawValue);
    }

    constexpr bool contains(Derived other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr void insert(Derived other) { rawValue = static_cast<Raw>(rawValue | other.rawValue); }
    constexpr void remove(Derived other) { rawValue = static_cast<Raw>(rawValue & ~other.rawValue); }
    constexpr Derived unionWith(Derived other) const { return Derived(static_cast<Raw>(rawValue | other.rawValue)); }
    constexpr Derived intersection(Derived other) const { return Derived(static_cast<Raw>(rawValue & other.rawValue)); }
    constexpr Derived symmetricDifference(Derived other) const {
        return Derived(static_cast<Raw>(rawValue ^ other.rawValue));
    }

    friend constexpr Derived operator|(Derived a, Derived b) { return a.unionWith(b); }
    friend constexpr Derived operator&(Derived a, Derived b) { return a.intersection(b); }
    friend constexpr Derived operator^(Derived a, Derived b) { return a.symmetricDifference(b); }
    constexpr Derived& operator|=(Derived other) { insert(other); return self(); }
    constexpr Derived& operator&=(Derived other) { rawValue = static_cast<Raw>(rawValue & other.rawValue); return self(); }
    constexpr Derived& operator^=(Derived other) { rawValue = static_cast<Raw>(rawValue ^ other.rawValue); return self(); }
    friend constexpr bool operator==(const OptionSet&, const OptionSet&) = default;

private:
    constexpr Derived& self() { return static_cast<Derived&>(*this); }
};

// Per-row options (column `flags`). Bits 0x1000 and above are unused and stay 0.
struct URLFlags : OptionSet<URLFlags, std::uint16_t> {
    using OptionSet::OptionSet;

    static const URLFlags isHTML;
    static const URLFlags noindex;
    static const URLFlags nofollow;
    static const URLFlags fromSitemap;
    static const URLFlags selfCanonical;
    static const URLFlags external;
    static const URLFlags orphan;
    static const URLFlags plainHTTP;
    static const URLFlags pdfFingerprint;
    static const URLFlags pdfSearchable;
    static const URLFlags rendered;
    // The page should have been rendered and was not (the renderer failed or timed out).
    static const URLFlags renderFailed;
};
inline constexpr URLFlags URLFlags::isHTML{std::uint16_t{0x0001}};
inline constexpr URLFlags URLFlags::noindex{std::uint16_t{0x0002}};
inline constexpr URLFlags URLFlags::nofollow{std::uint16_t{0x0004}};
inline constexpr URLFlags URLFlags::fromSitemap{std::uint16_t{0x0008}};
inline constexpr URLFlags URLFlags::selfCanonical{std::uint16_t{0x0010}};
inline constexpr URLFlags URLFlags::external{std::uint16_t{0x0020}};
inline constexpr URLFlags URLFlags::orphan{std::uint16_t{0x0040}};
inline constexpr URLFlags URLFlags::plainHTTP{std::uint16_t{0x0080}};
inline constexpr URLFlags URLFlags::pdfFingerprint{std::uint16_t{0x0100}};
inline constexpr URLFlags URLFlags::pdfSearchable{std::uint16_t{0x0200}};
inline constexpr URLFlags URLFlags::rendered{std::uint16_t{0x0400}};
inline constexpr URLFlags URLFlags::renderFailed{std::uint16_t{0x0800}};

// One bit per finding about a response's security headers (column `securityHeaderFlags`).
struct SecurityHeaderFlags : OptionSet<SecurityHeaderFlags, std::uint16_t> {
    using OptionSet::OptionSet;

    static const SecurityHeaderFlags missingHSTS;
    static const SecurityHeaderFlags hstsMaxAgeZero;
    static const SecurityHeaderFlags missingContentTypeOptions;
    static const SecurityHeaderFlags invalidContentTypeOptions;
    static const SecurityHeaderFlags missingCSP;
    static const SecurityHeaderFlags missingClickjackingProtection;
    static const SecurityHeaderFlags invalidFrameOptions;
    static const SecurityHeaderFlags missingReferrerPolicy;
    static const SecurityHeaderFlags invalidReferrerPolicy;
};
inline constexpr SecurityHeaderFlags SecurityHeaderFlags::missingHSTS{std::uint16_t{0x0001}};
inline constexpr SecurityHeaderFlags SecurityHeaderFlags::hstsMaxAgeZero{std::uint16_t{0x0002}};
inline constexpr SecurityHeaderFlags SecurityHeaderFlags::missingContentTypeOptions{std::uint16_t{0x0004}};
inline constexpr SecurityHeaderFlags SecurityHeaderFlags::invalidContentTypeOptions{std::uint16_t{0x0008}};
inline constexpr SecurityHeaderFlags SecurityHeaderFlags::missingCSP{std::uint16_t{0x0010}};
inline constexpr SecurityHeaderFlags SecurityHeaderFlags::missingClickjackingProtection{std::uint16_t{0x0020}};
inline constexpr SecurityHeaderFlags SecurityHeaderFlags::invalidFrameOptions{std::uint16_t{0x0040}};
inline constexpr SecurityHeaderFlags SecurityHeaderFlags::missingReferrerPolicy{std::uint16_t{0x0080}};
inline constexpr SecurityHeaderFlags SecurityHeaderFlags::invalidReferrerPolicy{std::uint16_t{0x0100}};

// Why a fetch produced no usable response; stored as its raw value (column `failureKind`).
enum class FetchFailure : std::uint8_t {
    none = 0,
    timeout = 1,
    connectionFailed = 2,
    tooManyBytes = 3,
    cancelled = 4,
    other = 5,
};

inline constexpr std::array<FetchFailure, 6> allFetchFailures{
    FetchFailure::none,      FetchFailure::timeout,   FetchFailure::connectionFailed,
    FetchFailure::tooManyBytes, FetchFailure::cancelled, FetchFailure::other,
};

// The case of a raw value; nothing for 6 and above.
std::optional<FetchFailure> fetchFailureFromRaw(std::uint8_t raw);
// German texts for lists and columns; both empty for `none`.
std::string_view label(FetchFailure failure);
std::string_view shortLabel(FetchFailure failure);

// The protocol of a response; stored as its raw value (column `httpVersion`).
enum class HTTPVersion : std::uint8_t {
    unknown = 0,
    http1_0 = 1,
    http1_1 = 2,
    http2 = 3,
    http3 = 4,
};

inline constexpr std::array<HTTPVersion, 5> allHTTPVersions{
    HTTPVersion::unknown, HTTPVersion::http1_0, HTTPVersion::http1_1, HTTPVersion::http2, HTTPVersion::http3,
};

// The case of a raw value; nothing for 5 and above.
std::optional<HTTPVersion> httpVersionFromRaw(std::uint8_t raw);
// From the protocol name a transport reports ("http/1.1", "h2", ...), compared lower-cased;
// an absent or unknown name gives `unknown`.
HTTPVersion httpVersionFromProtocolName(std::optional<std::string_view> protocolName);
// "HTTP/1.0" ... "HTTP/3"; empty for `unknown`.
std::string_view label(HTTPVersion version);

static_assert(sizeof(URLID) == 4 && std::is_trivially_copyable_v<URLID>);
static_assert(sizeof(URLFlags) == 2 && std::is_trivially_copyable_v<URLFlags>);
static_assert(sizeof(SecurityHeaderFlags) == 2 && std::is_trivially_copyable_v<SecurityHeaderFlags>);

}  // namespace tessel::store

template <>
struct std::hash<tessel::store::URLID> {
    std::size_t operator()(tessel::store::URLID id) const noexcept { return std::hash<std::uint32_t>{}(id.rawValue); }
};
template <>
struct std::hash<tessel::store::URLFlags> {
    std::size_t operator()(tessel::store::URLFlags f) const noexcept { return std::hash<std::uint16_t>{}(f.rawValue); }
};
template <>
struct std::hash<tessel::store::SecurityHeaderFlags> {
    std::size_t operator()(tessel::store::SecurityHeaderFlags f) const noexcept {
        return std::hash<std::uint16_t>{}(f.rawValue);
    }
};
