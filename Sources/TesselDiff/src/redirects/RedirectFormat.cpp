/*
 * Describes the redirect export formats by raw value, label and suggested file name, and escapes
 * text for the syntax of the output. The format functions are plain switches that return an empty
 * view for an unlisted value. The escaping functions each return a new string; three of them share
 * one backslash helper and differ only in the characters they protect.
 */
#include "TesselDiff/RedirectFormat.h"

#include <TesselCore/PrintfFormat.h>
#include <TesselCore/Text.h>

namespace tessel::diff {

std::string_view rawValue(RedirectFormat format) {
    switch (format) {
        case RedirectFormat::csv: return "csv";
        case RedirectFormat::nginx: return "nginx";
        case RedirectFormat::apache: return "apache";
        case RedirectFormat::nextJS: return "nextJS";
        case RedirectFormat::cloudflare: return "cloudflare";
    }
    return {};
}

// Searches allRedirectFormats through rawValue, so both directions share one table. The comparison
// is exact and case-sensitive: "nextjs" gives nullopt.
std::optional<RedirectFormat> redirectFormatFromRaw(std::string_view raw) {
    for (const RedirectFormat format : allRedirectFormats) {
        if (rawValue(format) == raw) return format;
    }
    return std::nullopt;
}

std::string_view label(RedirectFormat format) {
    switch (format) {
        case RedirectFormat::csv: return "CSV";
        case RedirectFormat::nginx: return "nginx";
        case RedirectFormat::apache: return "Apache (.htaccess)";
        case RedirectFormat::nextJS: return "Next.js";
        case RedirectFormat::cloudflare: return "Cloudflare Bulk Redirects";
    }
    return {};
}

std::string_view suggestedFileName(RedirectFormat format) {
    switch (format) {
        case RedirectFormat::csv: return "redirects.csv";
        case RedirectFormat::nginx: return "redirects.conf";
        case RedirectFormat::apache: return ".htaccess";
        case RedirectFormat::nextJS: return "next.config.js";
        case RedirectFormat::cloudflare: return "cloudflare-bulk-redirects.csv";
    }
    return {};
}

namespace {

// The text with a backslash before the backslash and every character of `special`.
std::string backslashed(std::string_view text, std::string_view special) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\\' || special.find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace

// Leaves a field unchanged unless it holds a comma, quote or line break. Otherwise it is wrapped
// and inner quotes are doubled: a"b becomes "a""b".
std::string Escaping::csvField(std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
    std::string out;
    out.reserve(field.size() + 4);
    out.push_back('"');
    for (const char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Adds no surrounding quotes, unlike jsonString; the caller has to supply them.
std::string Escaping::quoted(std::string_view text) { return backslashed(text, "\""); }

// Makes the text match literally inside a pattern: /a.b becomes /a\.b. Slashes stay as they are,
// and no anchors are added.
std::string Escaping::regex(std::string_view text) { return backslashed(text, ".^$*+?()[]{}|"); }

std::string Escaping::nextSource(std::string_view text) { return backslashed(text, ":*?+(){}"); }

std::string Escaping::jsonString(std::string_view text) {
    // Every escaped character is ASCII, so a byte walk suffices; ill-formed UTF-8 is repaired
    // first so the JavaScript file stays readable as UTF-8.
    std::string repaired;
    // The repaired string is declared outside this block because text becomes a view of it and is
    // read until the end of the function.
    if (!core::text::isValidUTF8(text)) {
        repaired = core::text::toValidUTF8(text);
        text = repaired;
    }
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += core::printfFormat("\\u%04X", {static_cast<unsigned>(static_cast<unsigned char>(c))});
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace tessel::diff
