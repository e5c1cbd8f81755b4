// The five writers of a redirect map. Each builds its lines into one string, LF after every
// line. The server formats leave out rules that would send a request to itself, which a server
// answers with an endless redirect; the CSV lists every pair.
#include <algorithm>
#include <string>
#include <unordered_map>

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
        line += Escaping::csvField(absolute ? RedirectMap::url(e->fromHost, e->from, options) : e->from);
        line += ',';
        line += Escaping::csvField(absolute ? RedirectMap::url(e->toHost, e->to, options) : e->to);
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

std::unordered_map<std::string, CaseGroup> caseGroups(const std::vector<RedirectRule>& rules) {
    std::unordered_map<std::string, CaseGroup> groups;
    for (const RedirectRule& rule : rules) {
        if (rule.kind != RedirectRule::Kind::literal) continue;
        CaseGroup& group = groups[core::text::asciiLowercased(rule.from)];
        if (!group.target) {
            group.target = &rule.to;
        } else if (*group.target != rule.to) {
            group.severalTargets = true;
        }
    }
    return groups;
}

void addNginxEntry(Lines& lines, std::string_view key, std::string_view target) {
    std::string& line = lines.next();
    line += "    ";
    line += DQ;
    line += Escaping::quoted(key);
    line += "\" \"";
    line += Escaping::quoted(target);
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

std::string exportNginx(const RedirectMap& map, const ExportOptions& options) {
    Lines lines;
    if (options.includesComments) addNginxComments(lines, map);
    lines.add("map $request_uri $" + options.nginxVariable + " {");
    lines.add("    default \"\";");
    std::unordered_map<std::string, CaseGroup> groups = caseGroups(map.rules);
    for (const RedirectRule& rule : map.rules) {
        if (loopsAsPath(rule)) continue;
        const std::string target = dollarEncoded(rule.to);
        if (rule.kind == RedirectRule::Kind::prefixPattern) {
            addNginxEntry(lines, "~^" + Escaping::regex(rule.from) + "/(.*)$", target + "/$1");
            continue;
        }
        const std::string folded = core::text::asciiLowercased(rule.from);
        CaseGroup& group = groups[folded];
        if (!group.severalTargets && core::text::asciiLowercased(rule.to) != folded) {
            if (!group.written) addNginxEntry(lines, rule.from, target);
            group.written = true;
        } else {
            addNginxEntry(lines, "~^" + Escaping::regex(rule.from) + "$", target);
        }
    }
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

std::string exportApache(const RedirectMap& map, const ExportOptions& options) {
    Lines lines;
    if (options.includesComments) {
        lines.add(map.header("#"));
        lines.add("# RedirectMatch vergleicht den vollständigen Pfad mit führendem");
        lines.add("# Slash — anders als RewriteRule in einer .htaccess.");
    }
    const std::string status = std::to_string(map.statusCode);
    for (const RedirectRule& rule : map.rules) {
        if (loopsAsPath(rule)) continue;
        const bool pattern = rule.kind == RedirectRule::Kind::prefixPattern;
        std::string& line = lines.next();
        line += "RedirectMatch " + status + " \"^" + Escaping::quoted(Escaping::regex(rule.from));
        line += pattern ? "/(.*)$\" \"" : "$\" \"";
        line += Escaping::quoted(dollarEncoded(rule.to));
        if (pattern) line += "/$1";
        line += DQ;
    }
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

std::string exportNextJS(const RedirectMap& map, const ExportOptions& options) {
    Lines lines;
    if (options.includesComments) {
        lines.add(map.header("//"));
        lines.add("// Hinweis: :" + options.nextJSParameter + "* erfasst auch den Präfix ohne");
        lines.add("// nachfolgenden Slash — geringfügig weiter als die Regex-Formate.");
    }
    lines.add("module.exports = {");
    lines.add("  async redirects() {");
    lines.add("    return [");
    const std::string status = nextStatus(map.statusCode);
    const std::string rest = "/:" + options.nextJSParameter + "*";
    for (const RedirectRule& rule : map.rules) {
        if (loopsAsPath(rule)) continue;
        const bool pattern = rule.kind == RedirectRule::Kind::prefixPattern;
        std::string source = Escaping::nextSource(rule.from);
        std::string destination = Escaping::nextSource(rule.to);
        if (pattern) {
            source += rest;
            destination += rest;
        }
        lines.add("      { source: " + Escaping::jsonString(source) + ", destination: " +
                  Escaping::jsonString(destination) + ", " + status + " },");
    }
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
        const std::string source = RedirectMap::url(rule.fromHost, rule.from, options);
        const std::string target = RedirectMap::url(rule.toHost, rule.to, options);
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
    std::string_view chosen = host;
    if (chosen.empty() && options.defaultHost) chosen = *options.defaultHost;
    if (chosen.empty()) return std::string(path);
    std::string out = options.scheme;
    out += "://";
    out += chosen;
    out += path;
    return out;
}

}  // namespace tessel::diff
