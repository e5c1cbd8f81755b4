#include "TesselDiff/HostMapping.h"

#include <TesselCore/Text.h>

namespace tessel::diff {

namespace {

constexpr std::string_view kWWW = "www.";

}  // namespace

HostMapping::Rule::Rule(std::string_view stagingHost_, std::string_view liveHost_,
                        std::string_view stagingPathPrefix_, std::string_view livePathPrefix_)
    : stagingHost(core::text::lowercased(stagingHost_)),
      liveHost(core::text::lowercased(liveHost_)),
      stagingPathPrefix(canonicalPrefix(stagingPathPrefix_)),
      livePathPrefix(canonicalPrefix(livePathPrefix_)) {}

// "shop/" becomes "/shop"; "/" and an empty text both become an empty prefix, and an empty staging
// prefix leaves paths unchanged.
std::string HostMapping::Rule::canonicalPrefix(std::string_view prefix) {
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    if (prefix.empty()) return {};
    if (prefix.front() == '/') return std::string(prefix);
    std::string out;
    out.reserve(prefix.size() + 1);
    out += '/';
    out += prefix;
    return out;
}

const HostMapping& HostMapping::identity() {
    static const HostMapping value{{}, false, true};
    return value;
}

HostMapping HostMapping::single(std::string_view staging, std::string_view live, std::string_view stagingPathPrefix,
                                std::string_view livePathPrefix) {
    return HostMapping{{Rule(staging, live, stagingPathPrefix, livePathPrefix)}, false, true};
}

std::string HostMapping::comparisonForm(std::string_view host) const {
    std::string form = core::text::lowercased(host);
    if (ignoresWWW && std::string_view(form).starts_with(kWWW)) form.erase(0, kWWW.size());
    return form;
}

// The pointer refers into `rules`, so it must not be kept across a change to that list.
const HostMapping::Rule* HostMapping::ruleFor(std::string_view host) const {
    if (rules.empty()) return nullptr;
    const std::string wanted = comparisonForm(host);
    for (const Rule& rule : rules) {
        if (comparisonForm(rule.stagingHost) == wanted) return &rule;
    }
    return nullptr;
}

std::optional<std::string> HostMapping::mappedHost(std::string_view host) const {
    if (const Rule* rule = ruleFor(host)) return comparisonForm(rule->liveHost);
    if (dropsUnmappedHosts) return std::nullopt;
    return comparisonForm(host);
}

std::string HostMapping::mappedPath(std::string_view path, std::string_view host) const {
    const Rule* rule = ruleFor(host);
    if (!rule || rule->stagingPathPrefix.empty()) return std::string(path);
    const std::string_view prefix = rule->stagingPathPrefix;
    if (!path.starts_with(prefix)) return std::string(path);
    // The sizes are compared first, so the index is read only when a byte follows the prefix.
    if (path.size() != prefix.size() && path[prefix.size()] != '/') return std::string(path);
    std::string out = rule->livePathPrefix;
    out += path.substr(prefix.size());
    if (out.empty()) out.push_back('/');
    return out;
}

std::optional<HostMapping::MappedAddress> HostMapping::mapped(std::string_view host, std::string_view path) const {
    std::optional<std::string> liveHost = mappedHost(host);
    if (!liveHost) return std::nullopt;
    return MappedAddress{std::move(*liveHost), mappedPath(path, host)};
}

}  // namespace tessel::diff
