// The five syntaxes a redirect map is written in, the options of writing, and the text
// transforms the writers share. Every file is UTF-8 with LF line ends and a final LF; CSV fields
// are quoted only when they must be, and carry no spreadsheet-formula guard: these files are read
// by servers and import tools, which would take a guard character for part of the address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessel::diff {

enum class RedirectFormat : std::uint8_t { csv, nginx, apache, nextJS, cloudflare };

// Declaration order, which is also the order the files are written in.
inline constexpr std::array<RedirectFormat, 5> allRedirectFormats{
    RedirectFormat::csv, RedirectFormat::nginx, RedirectFormat::apache, RedirectFormat::nextJS,
    RedirectFormat::cloudflare,
};

// "csv", "nginx", "apache", "nextJS", "cloudflare".
std::string_view rawValue(RedirectFormat format);
// Exactly those raw values, letter case included; none for anything else.
std::optional<RedirectFormat> redirectFormatFromRaw(std::string_view raw);
// The display name ("Apache (.htaccess)", ...).
std::string_view label(RedirectFormat format);
// "redirects.csv", "redirects.conf", ".htaccess", "next.config.js", "cloudflare-bulk-redirects.csv".
std::string_view suggestedFileName(RedirectFormat format);

struct ExportOptions {
    // autoDetect: absolute URLs when the map spans two source hosts or some pair changes host.
    enum class URLStyle : std::uint8_t { autoDetect, paths, absolute };

    URLStyle urlStyle = URLStyle::autoDetect;      // CSV: paths or absolute URLs
    std::string nginxVariable = "tessel_redirect"; // nginx: the map's result variable, without "$"
    std::string nextJSParameter = "rest";          // Next.js: the parameter carrying a pattern's rest
    bool preservesQueryString = true;              // Cloudflare column preserve_query_string
    bool includesSubdomains = false;               // Cloudflare column include_subdomains
    std::optional<std::string> defaultHost;        // CSV (absolute), Cloudflare: for an empty host
    bool includesComments = true;                  // nginx, Apache, Next.js: the comment lines
    std::string scheme = "https";                  // CSV (absolute), Cloudflare

    // Aggregate in this order; the defaults are the values the application writes with.
    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

// The text transforms of the writers.
struct Escaping {
    Escaping() = delete;

    // Between double quotes, inner quotes doubled, when the field holds a comma, a double quote,
    // CR or LF; else unchanged.
    static std::string csvField(std::string_view field);
    // A backslash before every backslash and double quote; no quotes added.
    static std::string quoted(std::string_view text);
    // A backslash before the backslash and each of .^$*+?()[]{}| (14 characters in all).
    static std::string regex(std::string_view text);
    // A backslash before the backslash and each of :*?+(){} (9 characters in all): the characters
    // a Next.js source pattern reads as syntax.
    static std::string nextSource(std::string_view text);
    // A JSON string literal with its quotes: \t \n \r \" \\, other controls as \u00XX in upper-case
    // hex; "/" and non-ASCII text stay as they are.
    static std::string jsonString(std::string_view text);
};

}  // namespace tessel::diff
