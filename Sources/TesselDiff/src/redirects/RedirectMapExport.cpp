// The five writers of a redirect map. Each builds its lines into one string, LF after every
// line. The server formats leave out rules that would send a request to itself, which a server
// answers with an endless redirect; the CSV lists every pair.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <TesselCore/PrintfFormat.h>
#include <TesselCore/Text.h>

#include "TesselDiff/RedirectFormat.h"
#include "TesselDiff/RedirectMap.h"

namespace tessel::diff {

namespace {

constexpr char DQ = '"';

// Lines joined with LF and ended with one; no lines at all are a single LF.
class Lines {
public:
    // The text to append the next line to.
    std::string& next() {
        if (count_++ > 0) text_.push_back('\n');
        return text_;
    }
    void add(std::string_view line) { next().append(line); }
    std::string finish() && {
        text_.push_back('\n');
        return std::move(text_);
    }

private:
    std::string text_;
    std::size_t count_ = 0;
};

// nginx, Apache and Next.js write target paths without a host, so a rule whose target path is
// its source path sends the request to itself whatever hosts the pair names: an unchanged pair
// kept on request, or the same path moved to another host (a move these files cannot express).
bool loopsAsPath(const RedirectRule& rule) { return rule.from == rule.to; }

// Server targets: "$" would start a variable (nginx) or a back-reference (Apache).
std::string dollarEncoded(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        if (c == '$') {
            out += "%24";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// ---- addresses as each server reads them ----

struct Address {
    std::string_view path;                  // up to the first "?"
    std::optional<std::string_view> query;  // after it
};

Address split(std::string_view address) {
    const std::size_t q = address.find('?');
    if (q == std::string_view::npos) return {address, std::nullopt};
    return {address.substr(0, q), address.substr(q + 1)};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The address as a browser sends it, which is what nginx's $request_uri holds: bytes outside
// printable ASCII, the blank and the characters a browser escapes in a path become %XX
// (upper-case hex); escapes already there stay as they are.
std::string requestForm(std::string_view address) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(address.size());
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0F]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The path as Apache compares it: every %XX decoded. None when the decoded path holds a byte no
// rule can name (NUL, a line break) or an escaped slash, which Apache refuses by default.
std::optional<std::string> decodedPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 && hexValue(path[i + 2]) >= 0) {
            const char c = static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
            if (c == '/') return std::nullopt;
            out.push_back(c);
            i += 2;
        } else {
            out.push_back(path[i]);
        }
    }
    if (out.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) return std::nullopt;
    return out;
}

// A backslash before each of `special` and before the backslash.
std::string backslashed(std::string_view text, std::string_view special) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || special.find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The comment lines naming the addresses a syntax cannot hold, each cut to a length every
// reader of the file accepts.
void addNotExpressible(Lines& lines, std::string_view prefix, std::string_view why,
                       const std::vector<std::string>& addresses) {
    if (addresses.empty()) return;
    constexpr std::size_t shown = 500;
    lines.add(std::string(prefix) + " " + std::string(why) + " (" + std::to_string(addresses.size()) +
              ", als Einzelregel nicht übernommen):");
    for (const std::string& address : addresses) {
        std::string& line = lines.next();
        line += prefix;
        line += "   ";
        const std::string visible = requestForm(address);  // ASCII
        line += std::string_view(visible).substr(0, shown);
        if (visible.size() > shown) line += "…";
    }
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

// ---- CSV ----

std::string exportCSV(const RedirectMap& map, const ExportOptions& options) {
    std::vector<const RedirectEntry*> sorted;
    sorted.reserve(map.entries.size());
    for (const RedirectEntry& e : map.entries) sorted.push_back(&e);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RedirectEntry* a, const RedirectEntry* b) { return a->from < b->from; });
    const bool absolute = map.usesAbsoluteURLs(options);
    Lines lines;
    lines.add("von,nach,confidence,quelle");
    for (const RedirectEntry* e : sorted) {
        std::string& line = lines.next();
        line += Escaping::csvField(absolute ? RedirectMap::url(e->fromScheme, e->fromHost, e->from, options) : e->from);
        line += ',';
        line += Escaping::csvField(absolute ? RedirectMap::url(e->toScheme, e->toHost, e->to, options) : e->to);
        line += ',';
        core::appendPrintf(line, "%.2f", {{core::FormatArgument(e->confidence)}});
        line += ',';
        line += Escaping::csvField(exportKey(e->stage));
    }
    return std::move(lines).finish();
}

// ---- nginx ----

// nginx looks string keys of a map up without regard to ASCII letter case and refuses two keys
// that differ only in case. Literal paths are case-sensitive here, so keys equal but for case
// form one group: a group with a single target is one string key, unless that target is itself
// one of the spellings the key catches (the key would send it to itself); any other group is
// written member by member as exact, case-sensitive regex keys. nginx tries string keys before
// regexes, so a string key would also catch the other spellings.
struct CaseGroup {
    const std::string* target = nullptr;
    bool severalTargets = false;
    bool written = false;
};

// nginx reads one configuration word into a buffer of 4096 bytes and refuses a longer one; a
// key or target beyond this (quotes and escapes included) cannot be written.
constexpr std::size_t kNginxWordLimit = 4000;
// nginx accepts a hash bucket of at most 64 KiB less one cache line.
constexpr std::size_t kNginxBucketLimit = 65536 - 128;

// One map line, keys and targets in the form the request carries.
struct NginxLine {
    std::string key;
    std::string target;
    bool regex = false;
};

std::string nginxTarget(std::string_view to) { return dollarEncoded(requestForm(to)); }

void addNginxEntry(Lines& lines, const NginxLine& entry) {
    std::string& line = lines.next();
    line += "    ";
    line += DQ;
    line += Escaping::quoted(entry.key);
    line += "\" \"";
    line += Escaping::quoted(entry.target);
    line += DQ;
    line += ';';
}

void addNginxComments(Lines& lines, const RedirectMap& map) {
    lines.add(map.header("#"));
    lines.add("# Hinweis: $request_uri enthält die Query-Zeichenkette. URLs mit");
    lines.add("# Parametern greifen nur, wenn die Regel sie ebenfalls enthält.");
    const std::vector<std::string> hosts = map.hosts();
    if (hosts.size() < 2) return;
    lines.add("# Achtung: Die Map umfasst " + std::to_string(hosts.size()) + " Hosts (" + joined(hosts, ", ") +
              "). nginx wertet sie in einem");
    lines.add("# server-Block aus — vor dem Einsatz je Host trennen.");
}

std::size_t alignedUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

std::size_t nextPowerOfTwo(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// The map's hash sizes, from its own string keys: nginx stores a key in a bucket slot of a
// pointer, its length, its bytes and padding to a pointer, and a bucket needs one pointer more
// than its slots. A bucket holds eight of the longest slots, and the table may have twice as many
// buckets as keys, so nginx always finds a size that spreads the keys.
std::pair<std::size_t, std::size_t> nginxHashSizes(const std::vector<NginxLine>& lines) {
    std::size_t longest = 0;
    std::size_t keys = 0;
    for (const NginxLine& line : lines) {
        if (line.regex) continue;
        ++keys;
        longest = std::max(longest, line.key.size());
    }
    const std::size_t slot = 8 + alignedUp(longest + 2, 8);
    const std::size_t bucket = std::min(kNginxBucketLimit, alignedUp(std::max<std::size_t>(8 * slot + 8, 128), 128));
    const std::size_t maxSize = nextPowerOfTwo(std::max<std::size_t>(2048, 2 * keys));
    return {bucket, maxSize};
}

std::string exportNginx(const RedirectMap& map, const ExportOptions& options) {
    std::unordered_map<std::string, CaseGroup> groups;
    std::vector<std::pair<const RedirectRule*, std::string>> keyed;  // literal keys in request form
    for (const RedirectRule& rule : map.rules) {
        if (loopsAsPath(rule) || rule.kind != RedirectRule::Kind::literal) continue;
        keyed.emplace_back(&rule, requestForm(rule.from));
    }
    for (const auto& [rule, key] : keyed) {
        CaseGroup& group = groups[core::text::asciiLowercased(key)];
        if (!group.target) {
            group.target = &rule->to;
        } else if (*group.target != rule->to) {
            group.severalTargets = true;
        }
    }

    std::vector<NginxLine> entries;
    std::vector<std::string> tooLong;
    const auto fits = [](const NginxLine& e) {
        return Escaping::quoted(e.key).size() + 2 <= kNginxWordLimit &&
               Escaping::quoted(e.target).size() + 2 <= kNginxWordLimit;
    };
    std::size_t literal = 0;
    for (const RedirectRule& rule : map.rules) {
        if (loopsAsPath(rule)) continue;
        NginxLine entry;
        if (rule.kind == RedirectRule::Kind::prefixPattern) {
            entry = {"~^" + Escaping::regex(requestForm(rule.from)) + "/(.*)$", nginxTarget(rule.to) + "/$1", true};
        } else {
            const std::string& key = keyed[literal++].second;
            const std::string folded = core::text::asciiLowercased(key);
            CaseGroup& group = groups[folded];
            const bool plain = !group.severalTargets && core::text::asciiLowercased(requestForm(rule.to)) != folded;
            if (plain && group.written) continue;
            group.written = group.written || plain;
            entry = plain ? NginxLine{key, nginxTarget(rule.to), false}
                          : NginxLine{"~^" + Escaping::regex(key) + "$", nginxTarget(rule.to), true};
        }
        if (fits(entry)) {
            entries.push_back(std::move(entry));
        } else {
            tooLong.push_back(rule.from);
        }
    }

    Lines lines;
    if (options.includesComments) addNginxComments(lines, map);
    addNotExpressible(lines, "#", "Zu lang für eine nginx-Map", tooLong);
    const auto [bucket, maxSize] = nginxHashSizes(entries);
    lines.add("map_hash_bucket_size " + std::to_string(bucket) + ";");
    lines.add("map_hash_max_size " + std::to_string(maxSize) + ";");
    lines.add("map $request_uri $" + options.nginxVariable + " {");
    lines.add("    default \"\";");
    for (const NginxLine& entry : entries) addNginxEntry(lines, entry);
    lines.add("}");
    lines.add("");
    lines.add("server {");
    lines.add("    # ... übrige Konfiguration");
    lines.add("    if ($" + options.nginxVariable + " != \"\") {");
    lines.add("        return " + std::to_string(map.statusCode) + " $" + options.nginxVariable + ";");
    lines.add("    }");
    lines.add("}");
    return std::move(lines).finish();
}

// ---- Apache ----

// RedirectMatch compares the decoded path without the query and escapes the path of its target
// itself (its query stays as written); in the target, "$" and "\\" are its own syntax.
std::string redirectMatchTarget(std::string_view to, std::string_view rest) {
    const Address target = split(to);
    std::string out = backslashed(decodedPath(target.path).value_or(std::string(target.path)), "$");
    out += rest;
    if (target.query) {
        out += '?';
        out += backslashed(*target.query, "$");
    }
    return out;
}

// A pattern of the rewrite module matching `text` literally.
std::string rewriteRegex(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            out += "\\x";
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0F]);
        } else {
            if (std::string_view(".^$*+?()[]{}|").find(c) != std::string_view::npos) out.push_back('\\');
            out.push_back(c);
        }
    }
    return out;
}

std::string exportApache(const RedirectMap& map, const ExportOptions& options) {
    const std::string status = std::to_string(map.statusCode);
    std::vector<std::string> body;
    std::vector<std::string> rewrites;
    std::vector<std::string> notExpressible;
    for (const RedirectRule& rule : map.rules) {
        if (loopsAsPath(rule)) continue;
        const bool pattern = rule.kind == RedirectRule::Kind::prefixPattern;
        const Address source = split(rule.from);
        const std::optional<std::string> path = decodedPath(source.path);
        if (!path || (pattern && source.query)) {
            notExpressible.push_back(rule.from);
            continue;
        }
        if (source.query) {
            // The query is not part of what RedirectMatch sees: the rewrite module compares it
            // (undecoded, as sent) and redirects to the target exactly as written. Its own
            // argument reader takes no escapes but a backslash before a blank, so what it must not
            // read as syntax is written as \xHH (patterns) or is percent-encoded (the target).
            std::string target = backslashed(requestForm(rule.to), "$%");
            std::string flags = "[R=" + status + ",L,NE";
            if (!split(rule.to).query) flags += ",QSD";
            rewrites.push_back("RewriteCond %{QUERY_STRING} \"^" + rewriteRegex(*source.query) + "$\"");
            // "^/?": the rule reads the path with its leading slash in a server's configuration and
            // without it in an .htaccess file.
            rewrites.push_back("RewriteRule \"^/?" +
                               rewriteRegex(std::string_view(*path).substr(path->starts_with('/') ? 1 : 0)) + "$\" \"" +
                               target + "\" " + flags + "]");
            continue;
        }
        std::string line = "RedirectMatch " + status + " \"^" + Escaping::quoted(Escaping::regex(*path));
        line += pattern ? "/(.*)$\" \"" : "$\" \"";
        line += Escaping::quoted(redirectMatchTarget(rule.to, pattern ? "/$1" : ""));
        line += DQ;
        body.push_back(std::move(line));
    }

    Lines lines;
    if (options.includesComments) {
        lines.add(map.header("#"));
        lines.add("# RedirectMatch vergleicht den vollständigen Pfad mit führendem");
        lines.add("# Slash — anders als RewriteRule in einer .htaccess.");
    }
    addNotExpressible(lines, "#", "Nicht als Apache-Regel ausdrückbar", notExpressible);
    if (!rewrites.empty()) {
        lines.add("RewriteEngine On");
        for (const std::string& line : rewrites) lines.add(line);
    }
    for (const std::string& line : body) lines.add(line);
    return std::move(lines).finish();
}

// ---- Next.js ----

std::string nextStatus(int statusCode) {
    switch (statusCode) {
        case 301:
        case 308: return "permanent: true";
        case 302:
        case 307: return "permanent: false";
        default: return "statusCode: " + std::to_string(statusCode);
    }
}

// A query as Next.js conditions on it: one `has` item per parameter, its name and value decoded
// and the value an anchored pattern. None when a name repeats or is empty, which one condition
// per name cannot say.
std::optional<std::string> nextQueryConditions(std::string_view query) {
    std::vector<std::string> names;
    std::string out = "[";
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view piece = query.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        const std::size_t equals = piece.find('=');
        std::string plus(piece.substr(0, equals));
        std::replace(plus.begin(), plus.end(), '+', ' ');
        const std::optional<std::string> name = decodedPath(plus);
        if (!name || name->empty() || std::find(names.begin(), names.end(), *name) != names.end()) return std::nullopt;
        names.push_back(*name);
        if (out.size() > 1) out += ", ";
        out += "{ type: \"query\", key: " + Escaping::jsonString(core::text::toValidUTF8(*name));
        if (equals != std::string_view::npos) {
            std::string raw(piece.substr(equals + 1));
            std::replace(raw.begin(), raw.end(), '+', ' ');
            const std::optional<std::string> value = decodedPath(raw);
            if (!value) return std::nullopt;
            out += ", value: " + Escaping::jsonString(Escaping::regex(core::text::toValidUTF8(*value)));
        }
        out += " }";
    }
    if (names.empty()) return std::nullopt;
    return out + "]";
}

std::string exportNextJS(const RedirectMap& map, const ExportOptions& options) {
    const std::string status = nextStatus(map.statusCode);
    const std::string rest = "/:" + options.nextJSParameter + "*";
    std::vector<std::string> body;
    std::vector<std::string> notExpressible;
    for (const RedirectRule& rule : map.rules) {
        if (loopsAsPath(rule)) continue;
        const bool pattern = rule.kind == RedirectRule::Kind::prefixPattern;
        // A source pattern names the path only; the query becomes a condition.
        const Address from = split(rule.from);
        std::optional<std::string> has;
        if (from.query) {
            has = nextQueryConditions(*from.query);
            if (!has || pattern) {
                notExpressible.push_back(rule.from);
                continue;
            }
        }
        std::string source = Escaping::nextSource(from.path);
        const Address to = split(rule.to);
        std::string destination = Escaping::nextSource(to.path);
        if (pattern) {
            source += rest;
            destination += rest;
        }
        if (to.query) destination += "?" + std::string(*to.query);
        std::string line = "      { source: " + Escaping::jsonString(source);
        if (has) line += ", has: " + *has;
        line += ", destination: " + Escaping::jsonString(destination) + ", " + status + " },";
        body.push_back(std::move(line));
    }

    Lines lines;
    if (options.includesComments) {
        lines.add(map.header("//"));
        lines.add("// Hinweis: :" + options.nextJSParameter + "* erfasst auch den Präfix ohne");
        lines.add("// nachfolgenden Slash — geringfügig weiter als die Regex-Formate.");
    }
    addNotExpressible(lines, "//", "Nicht als Next.js-Regel ausdrückbar", notExpressible);
    lines.add("module.exports = {");
    lines.add("  async redirects() {");
    lines.add("    return [");
    for (const std::string& line : body) lines.add(line);
    lines.add("    ]");
    lines.add("  },");
    lines.add("}");
    return std::move(lines).finish();
}

// ---- Cloudflare bulk redirects ----

std::string exportCloudflare(const RedirectMap& map, const ExportOptions& options) {
    Lines lines;
    lines.add("source,target,status,preserve_query_string,include_subdomains,subpath_matching,preserve_path_suffix");
    const std::string fixed = "," + std::to_string(map.statusCode) + (options.preservesQueryString ? ",true" : ",false") +
                              (options.includesSubdomains ? ",true" : ",false");
    for (const RedirectRule& rule : map.rules) {
        // Absolute URLs keep the hosts: only the very same URL would loop.
        const std::string source = RedirectMap::url(rule.fromScheme, rule.fromHost, rule.from, options);
        const std::string target = RedirectMap::url(rule.toScheme, rule.toHost, rule.to, options);
        if (source == target) continue;
        std::string& line = lines.next();
        line += Escaping::csvField(source);
        line += ',';
        line += Escaping::csvField(target);
        line += fixed;
        line += rule.kind == RedirectRule::Kind::prefixPattern ? ",true,true" : ",false,false";
    }
    return std::move(lines).finish();
}

}  // namespace

std::string RedirectMap::exportAs(RedirectFormat format, const ExportOptions& options) const {
    switch (format) {
        case RedirectFormat::csv: return exportCSV(*this, options);
        case RedirectFormat::nginx: return exportNginx(*this, options);
        case RedirectFormat::apache: return exportApache(*this, options);
        case RedirectFormat::nextJS: return exportNextJS(*this, options);
        case RedirectFormat::cloudflare: return exportCloudflare(*this, options);
    }
    return "\n";
}

std::string RedirectMap::header(std::string_view prefix) const {
    std::size_t written = 0;
    std::size_t urls = 0;
    for (const RedirectRule& rule : rules) {
        if (loopsAsPath(rule)) continue;
        ++written;
        urls += rule.affected.size();
    }
    std::string line(prefix);
    line += " Erzeugt von Pelmora: " + std::to_string(written) + " Regel(n) für " + std::to_string(urls) + " URL(s)";
    line += collisions.empty() ? "." : ", " + std::to_string(collisions.size()) + " Konflikt(e) gemeldet.";
    return line;
}

bool RedirectMap::usesAbsoluteURLs(const ExportOptions& options) const {
    switch (options.urlStyle) {
        case ExportOptions::URLStyle::paths: return false;
        case ExportOptions::URLStyle::absolute: return true;
        case ExportOptions::URLStyle::autoDetect: break;
    }
    if (hosts().size() >= 2) return true;
    return std::any_of(entries.begin(), entries.end(), [](const RedirectEntry& e) { return e.fromHost != e.toHost; });
}

std::string RedirectMap::url(std::string_view host, std::string_view path, const ExportOptions& options) {
    return url({}, host, path, options);
}

std::string RedirectMap::url(std::string_view scheme, std::string_view host, std::string_view path,
                             const ExportOptions& options) {
    std::string_view chosen = host;
    if (chosen.empty() && options.defaultHost) chosen = *options.defaultHost;
    if (chosen.empty()) return std::string(path);
    std::string out(scheme.empty() ? std::string_view(options.scheme) : scheme);
    out += "://";
    out += chosen;
    out += path;
    return out;
}

}  // namespace tessel::diff
