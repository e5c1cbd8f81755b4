/*
 * Reads cookies out of response headers and sums up their flags over many pages. parse finds the
 * Set-Cookie field, splits a value that joins several cookies with commas, and hands each piece to
 * parseSingle, which sends expiry dates on to the date reader. A piece without a name and a value
 * is dropped, while an unreadable expiry only leaves that field empty. summarize then works on
 * cookies that have already been read, grouped by page.
 */
#include "TesselParse/CookieAudit.h"

#include "AuditText.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <utility>

namespace tessel::parse {

namespace {

using audit_text::lowercased;
using audit_text::trimBlanks;

// Reads "EEE, dd MMM yyyy HH:mm:ss zzz" in English with the GMT zone. A fixed-format
// reader over timegm instead of a shared locale-aware formatter: it holds only constant
// tables, so every crawl worker can read dates with the one instance at the same time.
class ExpiresDateReader {
public:
    static const ExpiresDateReader& shared() {
        static const ExpiresDateReader reader;
        return reader;
    }

    // Consumes the text from left to right, and the first part that does not fit the layout ends
    // the reading with no date. The weekday has to be one of the seven names but is not compared
    // with the date itself.
    std::optional<std::chrono::system_clock::time_point> read(std::string_view text) const {
        Cursor in{text};
        if (!in.name(weekdays_)) return std::nullopt;
        if (!in.literal(", ")) return std::nullopt;
        const auto day = in.number(1, 2);
        if (!day || !in.literal(" ")) return std::nullopt;
        const auto month = in.name(months_);
        if (!month || !in.literal(" ")) return std::nullopt;
        const auto year = in.number(4, 4);
        if (!year || !in.literal(" ")) return std::nullopt;
        const auto hour = in.number(1, 2);
        if (!hour || !in.literal(":")) return std::nullopt;
        const auto minute = in.number(1, 2);
        if (!minute || !in.literal(":")) return std::nullopt;
        const auto second = in.number(1, 2);
        if (!second || !in.literal(" ")) return std::nullopt;
        const auto offsetSeconds = zoneOffset(in.rest());
        if (!offsetSeconds) return std::nullopt;

        // Checked before timegm, which would otherwise carry excess fields over and turn 31 Feb
        // into a day in March. The month needs no check because name() answers 1 to 12. A second
        // of 60 is refused.
        if (*year < 1 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 ||
            *second > 59) {
            return std::nullopt;
        }
        std::tm fields{};
        // tm counts years from 1900 and months from 0, while the month read above counts from 1.
        fields.tm_year = *year - 1900;
        fields.tm_mon = *month - 1;
        fields.tm_mday = *day;
        fields.tm_hour = *hour;
        fields.tm_min = *minute;
        fields.tm_sec = *second;
        // timegm reads the fields as UTC, so the zone's distance east is taken off: 10:00:00 EST
        // has the offset -18000, which gives 15:00:00 UTC.
        const std::int64_t seconds = static_cast<std::int64_t>(timegm(&fields)) - *offsetSeconds;
        // The clock counts nanoseconds in 64 bits, about 1678 to 2262; a cookie dated further
        // out ("expires in 9999", a year 1007) gets the nearest end, which keeps it persistent
        // or expired as it was written.
        using Clock = std::chrono::system_clock;
        // Both limits are rounded inwards to whole seconds, so turning a clamped value back into
        // clock ticks cannot overflow.
        constexpr std::int64_t earliest =
            std::chrono::ceil<std::chrono::seconds>(Clock::time_point::min().time_since_epoch()).count();
        constexpr std::int64_t latest =
            std::chrono::floor<std::chrono::seconds>(Clock::time_point::max().time_since_epoch()).count();
        return Clock::time_point(std::chrono::seconds(std::clamp(seconds, earliest, latest)));
    }

private:
    // The unread rest of the text. A successful match removes what it matched, and a failed one
    // leaves the text as it was.
    struct Cursor {
        std::string_view text;

        bool literal(std::string_view expected) {
            if (text.substr(0, expected.size()) != expected) return false;
            text.remove_prefix(expected.size());
            return true;
        }

        // Matches one of twelve (or seven) three-letter English names, in any case; the
        // answer counts from 1.
        template <size_t N>
        std::optional<int> name(const std::array<std::string_view, N>& names) {
            // Only three letters are consumed, so a full name such as "Sunday" passes here and
            // then fails at the ", " that has to follow.
            if (text.size() < 3) return std::nullopt;
            std::string candidate(text.substr(0, 3));
            for (char& c : candidate) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            for (size_t i = 0; i < N; ++i) {
                if (candidate == names[i]) {
                    text.remove_prefix(3);
                    return static_cast<int>(i) + 1;
                }
            }
            return std::nullopt;
        }

        // Reads an unsigned number of minDigits to maxDigits digits. With (1, 2), "7:" gives 7 and
        // "12:" gives 12, but "123" is refused. Callers ask for at most four digits, so the int
        // cannot overflow.
        std::optional<int> number(size_t minDigits, size_t maxDigits) {
            size_t count = 0;
            int value = 0;
            while (count < text.size() && count < maxDigits && text[count] >= '0' && text[count] <= '9') {
                value = value * 10 + (text[count] - '0');
                ++count;
            }
            if (count < minDigits) return std::nullopt;
            // A further digit means the field is longer than the layout allows.
            if (count < text.size() && text[count] >= '0' && text[count] <= '9') return std::nullopt;
            text.remove_prefix(count);
            return value;
        }

        std::string_view rest() const { return text; }
    };

    static bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

    // The month has to be 1 to 12, as it indexes the table.
    static int daysInMonth(int year, int month) {
        static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return month == 2 && isLeap(year) ? 29 : days[static_cast<size_t>(month - 1)];
    }

    // The zone names an English short zone field reads: GMT and its synonyms, GMT with an
    // hour offset, and the North American zones of RFC 822. Answers seconds east of UTC.
    std::optional<std::int64_t> zoneOffset(std::string_view zone) const {
        // The whole rest of the text has to be the zone, so anything left after a zone name makes
        // the date unreadable.
        const std::string lower = lowercased(zone);
        for (const auto& [zoneName, hours] : namedZones_) {
            if (lower == zoneName) return std::int64_t{hours} * 3600;
        }
        // More than three characters are required here, so the offset after "gmt" is not empty
        // when its first character is read as the sign.
        if (lower.size() <= 3 || lower.compare(0, 3, "gmt") != 0) return std::nullopt;
        std::string_view offset = std::string_view(lower).substr(3);
        const char sign = offset.front();
        if (sign != '+' && sign != '-') return std::nullopt;
        offset.remove_prefix(1);
        int hours = 0;
        int minutes = 0;
        auto digits = [](std::string_view s) {
            for (char c : s) {
                if (c < '0' || c > '9') return false;
            }
            return !s.empty();
        };
        // Call only after digits() has accepted the text and its length is known to be small: it
        // checks neither the characters nor overflow.
        auto value = [](std::string_view s) {
            int v = 0;
            for (char c : s) v = v * 10 + (c - '0');
            return v;
        };
        if (const size_t colon = offset.find(':'); colon != std::string_view::npos) {
            const auto h = offset.substr(0, colon);
            const auto m = offset.substr(colon + 1);
            // With a colon, the hour has one or two digits and the minute exactly two: "gmt+5:30"
            // gives 5 * 3600 + 30 * 60 = 19800 seconds.
            if (!digits(h) || h.size() > 2 || !digits(m) || m.size() != 2) return std::nullopt;
            hours = value(h);
            minutes = value(m);
        } else if (digits(offset) && offset.size() <= 2) {
            hours = value(offset);
        } else if (digits(offset) && offset.size() == 4) {
            // Four digits without a colon split in the middle, so "0530" is 5 hours and 30
            // minutes. Three digits are refused, since the split would be unclear.
            hours = value(offset.substr(0, 2));
            minutes = value(offset.substr(2));
        } else {
            return std::nullopt;
        }
        if (hours > 23 || minutes > 59) return std::nullopt;
        const std::int64_t seconds = std::int64_t{hours} * 3600 + std::int64_t{minutes} * 60;
        return sign == '-' ? -seconds : seconds;
    }

    const std::array<std::string_view, 7> weekdays_{"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    // The order matters: the position plus one becomes the month number.
    const std::array<std::string_view, 12> months_{"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    // Hours east of UTC, so the American zones are negative. The names are lower case because
    // zoneOffset lower-cases its input before comparing.
    const std::array<std::pair<std::string_view, int>, 11> namedZones_{{{"gmt", 0},
                                                                        {"utc", 0},
                                                                        {"ut", 0},
                                                                        {"est", -5},
                                                                        {"edt", -4},
                                                                        {"cst", -6},
                                                                        {"cdt", -5},
                                                                        {"mst", -7},
                                                                        {"mdt", -6},
                                                                        {"pst", -8},
                                                                        {"pdt", -7}}};
};

// Splits "key=value" the way cookie lines are read: leading "=" signs are skipped, the key
// runs to the next "=", the value is everything after it (absent when there is nothing).
struct KeyValue {
    std::string_view key;
    std::optional<std::string_view> value;
};

// "==a=b=c" gives the key "a" and the value "b=c". Both "a" and "a=" give a key without a value,
// and text made only of "=" gives nothing. The views point into the caller's text.
std::optional<KeyValue> splitKeyValue(std::string_view part) {
    const size_t keyStart = part.find_first_not_of('=');
    if (keyStart == std::string_view::npos) return std::nullopt;
    const size_t equals = part.find('=', keyStart);
    if (equals == std::string_view::npos) return KeyValue{part.substr(keyStart), std::nullopt};
    KeyValue kv{part.substr(keyStart, equals - keyStart), std::nullopt};
    if (equals + 1 < part.size()) kv.value = part.substr(equals + 1);
    return kv;
}

// Shared by both parse overloads. The header name matches in any case, and pieces that parseSingle
// refuses are left out without affecting their neighbours.
template <class HeaderMap>
std::vector<SetCookie> parseAny(const HeaderMap& headers) {
    const std::string* setCookie = audit_text::findLowercasedHeader(headers, "set-cookie");
    std::vector<SetCookie> cookies;
    if (!setCookie) return cookies;
    for (const std::string& piece : CookieAudit::splitCombinedSetCookieHeader(*setCookie)) {
        if (auto cookie = CookieAudit::parseSingle(piece)) cookies.push_back(std::move(*cookie));
    }
    return cookies;
}

}  // namespace

std::vector<SetCookie> CookieAudit::parse(const std::map<std::string, std::string>& headers) {
    return parseAny(headers);
}

std::vector<SetCookie> CookieAudit::parse(const std::unordered_map<std::string, std::string>& headers) {
    return parseAny(headers);
}

// A comma separates two cookies only when a non-empty name and "=" follow it before the next ";"
// or ",". In "a=1; expires=Wed, 09 Jun, b=2" the first comma is followed by "09 Jun" and another
// comma, so it stays inside the date; the second is followed by "b=", so the pieces are "a=1;
// expires=Wed, 09 Jun" and "b=2".
std::vector<std::string> CookieAudit::splitCombinedSetCookieHeader(std::string_view value) {
    std::vector<std::string> pieces;
    if (value.empty()) return pieces;

    // The delimiters are all ASCII, and in UTF-8 an ASCII byte is always a code point of its
    // own, so walking bytes walks code points. Grapheme clusters are not needed here: only
    // ASCII delimiters are looked for.
    std::vector<std::string_view> raw;
    size_t pieceStart = 0;
    size_t i = 0;
    const size_t n = value.size();
    while (i < n) {
        if (value[i] == ',') {
            size_t j = i + 1;
            while (j < n && value[j] == ' ') ++j;
            size_t k = j;
            while (k < n && value[k] != '=' && value[k] != ';' && value[k] != ',') ++k;
            // k > j demands at least one character before the "=", so ", =x" does not start a new
            // cookie.
            if (k < n && value[k] == '=' && k > j) {
                raw.push_back(value.substr(pieceStart, i - pieceStart));
                pieceStart = j;
                // Goes on at the start of the new name. j lies beyond the comma, so the loop still
                // moves forward.
                i = j;
                continue;
            }
        }
        ++i;
    }
    raw.push_back(value.substr(pieceStart));

    for (std::string_view piece : raw) {
        piece = trimBlanks(piece);
        // Drops the empty pieces that a leading comma leaves, as in ",a=1".
        if (!piece.empty()) pieces.emplace_back(piece);
    }
    return pieces;
}

// Cuts the header at each ";". The first part has to hold the name and a non-empty value,
// otherwise there is no cookie; the parts after it are attributes, and unknown ones are skipped.
std::optional<SetCookie> CookieAudit::parseSingle(std::string_view header) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t end = header.find(';', start);
        if (end == std::string_view::npos) {
            parts.push_back(trimBlanks(header.substr(start)));
            break;
        }
        parts.push_back(trimBlanks(header.substr(start, end - start)));
        start = end + 1;
    }

    // The loop above pushes at least one part, even for an empty header, so front() has something
    // to read.
    const auto first = splitKeyValue(parts.front());
    if (!first || first->key.empty() || !first->value) return std::nullopt;
    const std::string_view name = trimBlanks(first->key);
    // A key of blanks alone passes the check above and is empty only after trimming.
    if (name.empty()) return std::nullopt;

    SetCookie cookie;
    cookie.name = std::string(name);
    cookie.value = std::string(trimBlanks(*first->value));

    // A repeated attribute replaces the earlier one, even when the later one has no value:
    // "path=/a; path" ends without a path.
    for (size_t index = 1; index < parts.size(); ++index) {
        const std::string_view part = parts[index];
        if (part.empty()) continue;
        const auto attribute = splitKeyValue(part);
        if (!attribute) continue;
        const std::string key = lowercased(trimBlanks(attribute->key));
        std::optional<std::string_view> attributeValue;
        if (attribute->value) attributeValue = trimBlanks(*attribute->value);

        if (key == "domain") {
            cookie.domain = attributeValue ? std::optional<std::string>(std::string(*attributeValue)) : std::nullopt;
        } else if (key == "path") {
            cookie.path = attributeValue ? std::optional<std::string>(std::string(*attributeValue)) : std::nullopt;
        } else if (key == "expires") {
            cookie.expires = attributeValue ? parseExpires(*attributeValue) : std::nullopt;
        } else if (key == "max-age") {
            cookie.maxAge = attributeValue ? audit_text::strictInteger(*attributeValue) : std::nullopt;
        } else if (key == "secure") {
            // The presence of the attribute is what counts, and a value after it is ignored. The
            // same holds for httponly.
            cookie.secure = true;
        } else if (key == "httponly") {
            cookie.httpOnly = true;
        } else if (key == "samesite") {
            // Stored in lower case but not checked against the known values, so an unknown word is
            // kept and counts as present in summarize.
            cookie.sameSite = attributeValue ? std::optional<std::string>(lowercased(*attributeValue)) : std::nullopt;
        }
    }
    return cookie;
}

// Findings follow the order of the pages and their cookies. A page that sets the same name twice
// is listed twice under that name, and one cookie can appear in both finding lists.
CookieSummary CookieAudit::summarize(const std::vector<CookiePageInput>& pages) {
    CookieSummary summary;
    for (const CookiePageInput& page : pages) {
        for (const SetCookie& cookie : page.cookies) {
            summary.pagesByCookieName[cookie.name].push_back(page.url);
            // A missing Secure flag is reported only for pages marked as secure.
            if (page.isSecurePage && !cookie.secure) summary.insecureOnHTTPS.push_back({page.url, cookie.name});
            if (!cookie.sameSite) summary.missingSameSite.push_back({page.url, cookie.name});
        }
    }
    return summary;
}

std::optional<std::chrono::system_clock::time_point> CookieAudit::parseExpires(std::string_view text) {
    return ExpiresDateReader::shared().read(text);
}

}  // namespace tessel::parse
