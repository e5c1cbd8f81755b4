#include "TesselEngine/CrawlScope.h"

#include <algorithm>

#include <TesselCore/Text.h>

namespace tessel::engine {

using core::NormalizedURL;

namespace {

// The host as the URL normaliser writes it: the full Unicode lower-case mapping (so
// "MÜNCHEN.de" meets the normalised "münchen.de") and no final dots.
std::string normalizedHost(std::string_view text) {
    std::string host = core::text::lowercased(text);
    // The length conditions keep at least one character: "site.example.." loses both dots, while
    // "." stays as it is.
    while (host.size() >= 2 && host.back() == '.' && core::text::isGraphemeBoundary(host, host.size() - 1) &&
           core::text::graphemeCount(host) >= 2) {
        host.pop_back();
    }
    return host;
}

// Returns a view into the caller's text, which must outlive it.
std::string_view withoutWWW(std::string_view host) {
    if (host.size() >= 4 && host.substr(0, 4) == "www.") host.remove_prefix(4);
    return host;
}

// The base itself does not count, and at least one character must stand before the dot, so
// ".site.example" is no subhost of "site.example".
bool isSubHost(std::string_view host, std::string_view base) {
    return host.size() > base.size() + 1 && host.ends_with(base) && host[host.size() - base.size() - 1] == '.';
}

// compile() throws RegexError on a bad pattern, so a scope with one is never constructed.
std::vector<std::shared_ptr<const UserPattern>> compileAll(const std::vector<std::string>& patterns) {
    std::vector<std::shared_ptr<const UserPattern>> out;
    out.reserve(patterns.size());
    for (const auto& pattern : patterns) out.push_back(UserPattern::compile(pattern));
    return out;
}

}  // namespace

// Counts the non-empty pieces between "&" signs. In "a=1&&b=2" the pieces are 0 to 3, 4 to 4 and 5
// to 8, which gives 2.
std::int64_t queryParameterCount(const NormalizedURL& url) noexcept {
    if (!url.query || url.query->empty()) return 0;
    std::int64_t count = 0;
    std::size_t start = 0;
    const std::string& q = *url.query;
    while (start <= q.size()) {
        // Without a further "&" the piece ends at the string's end; start then becomes size + 1
        // and the loop stops.
        const std::size_t end = std::min(q.find('&', start), q.size());
        if (end > start) ++count;
        start = end + 1;
    }
    return count;
}

// Counts runs of characters other than "/", so repeated and final slashes add nothing: "/a//b/"
// gives 2 and "/" gives 0.
std::int64_t pathSegmentCount(const NormalizedURL& url) noexcept {
    std::int64_t count = 0;
    bool inSegment = false;
    for (char c : url.path) {
        if (c == '/') {
            inSegment = false;
        } else if (!inSegment) {
            inSegment = true;
            ++count;
        }
    }
    return count;
}

// The outer std::string copies the view while the temporary from normalizedHost() is still alive.
CrawlScope::Authority::Authority(std::string_view host, std::optional<std::int64_t> port)
    : host(std::string(withoutWWW(normalizedHost(host)))), port(port) {}

CrawlScope::Authority::Authority(const NormalizedURL& url)
    : host(std::string(withoutWWW(normalizedHost(url.registrableHost())))), port(url.port) {}

// Depends on host and port alone. A missing port mixes in a constant of its own, which sets it
// apart from port 0.
std::size_t CrawlScope::AuthorityHash::operator()(const Authority& a) const noexcept {
    std::size_t h = std::hash<std::string>{}(a.host);
    h ^= (a.port ? 0x9e3779b97f4a7c15ULL + static_cast<std::size_t>(*a.port) : 0x51ed27ULL) + (h << 6) + (h >> 2);
    return h;
}

CrawlScope::CrawlScope(AuthoritySet authorities, bool includeSubdomains, std::vector<std::string> pathPrefixes,
                       std::vector<std::string> includePatterns, std::vector<std::string> excludePatterns,
                       std::uint8_t maxDepth, std::int64_t maxURLs, CrawlLimits limits)
    : authorities(std::move(authorities)),
      includeSubdomains(includeSubdomains),
      pathPrefixes(std::move(pathPrefixes)),
      maxDepth(maxDepth),
      maxURLs(maxURLs),
      limits(std::move(limits)),
      includePatterns_(std::move(includePatterns)),
      excludePatterns_(std::move(excludePatterns)) {
    // Compiles from the members, because the parameters have been moved from by now.
    includeExpressions_ = compileAll(includePatterns_);
    excludeExpressions_ = compileAll(excludePatterns_);
}

CrawlScope CrawlScope::seeds(const std::vector<NormalizedURL>& seeds, bool includeSubdomains,
                             std::vector<std::string> pathPrefixes, std::vector<std::string> includePatterns,
                             std::vector<std::string> excludePatterns, std::uint8_t maxDepth, std::int64_t maxURLs,
                             CrawlLimits limits) {
    AuthoritySet set;
    for (const auto& seed : seeds) set.insert(Authority(seed));
    return CrawlScope(std::move(set), includeSubdomains, std::move(pathPrefixes), std::move(includePatterns),
                      std::move(excludePatterns), maxDepth, maxURLs, std::move(limits));
}

// Without authorities, contains(), coversHost() and checksOutsideLink() return false whatever the
// URL.
CrawlScope CrawlScope::unrestricted(std::uint8_t maxDepth, std::int64_t maxURLs, CrawlLimits limits) {
    return CrawlScope({}, false, {}, {}, {}, maxDepth, maxURLs, std::move(limits));
}

bool CrawlScope::contains(const NormalizedURL& url) const {
    const std::string_view h = url.registrableHost();
    bool authorityMatches = false;
    for (const auto& authority : authorities) {
        // Ports must be equal as stored: an authority without a port does not match a URL that
        // carries one.
        if (authority.port != url.port) continue;
        if (h == authority.host || (includeSubdomains && isSubHost(h, authority.host))) {
            authorityMatches = true;
            break;
        }
    }
    if (!authorityMatches) return false;

    if (!pathPrefixes.empty()) {
        // A plain text comparison, so the prefix "/blog" also admits "/blogging".
        const bool prefixed = std::any_of(pathPrefixes.begin(), pathPrefixes.end(),
                                          [&](const std::string& p) { return url.path.starts_with(p); });
        if (!prefixed) return false;
    }

    // Returning here spares building the full URL string when there are no patterns.
    if (includeExpressions_.empty() && excludeExpressions_.empty()) return true;

    const std::string s = url.absoluteString();
    // Exclusions run first, so a URL matching both an exclude and an include pattern stays out.
    for (const auto& expression : excludeExpressions_) {
        switch (expression->find(s)) {
            case UserPattern::Result::match: return false;
            case UserPattern::Result::timedOut: return false;  // cannot decide: keep it out
            case UserPattern::Result::noMatch: break;
        }
    }
    if (includeExpressions_.empty()) return true;
    for (const auto& expression : includeExpressions_) {
        switch (expression->find(s)) {
            case UserPattern::Result::match: return true;
            // An undecided include keeps the URL out at once, even if a later pattern would match.
            case UserPattern::Result::timedOut: return false;
            case UserPattern::Result::noMatch: break;
        }
    }
    return false;
}

// True for a URL outside the authorities that no exclude pattern claims. A URL on a crawled
// authority gives false even when its path is out of scope; path prefixes and include patterns are
// not consulted.
bool CrawlScope::checksOutsideLink(const NormalizedURL& url) const {
    if (authorities.empty() || authorityMatches(authorities, includeSubdomains, url)) return false;
    if (excludeExpressions_.empty()) return true;
    const std::string s = url.absoluteString();
    return std::none_of(excludeExpressions_.begin(), excludeExpressions_.end(), [&](const auto& expression) {
        // Anything but a clear noMatch refuses the link, so a timeout does too.
        return expression->find(s) != UserPattern::Result::noMatch;
    });
}

// Unlike contains(), this ignores port, path and patterns.
bool CrawlScope::coversHost(const NormalizedURL& url) const {
    const std::string_view h = url.registrableHost();
    return std::any_of(authorities.begin(), authorities.end(), [&](const Authority& authority) {
        return h == authority.host || (includeSubdomains && isSubHost(h, authority.host));
    });
}

// Turning the URL into an Authority first puts both hosts into the same form before they are
// compared.
bool CrawlScope::authorityMatches(const AuthoritySet& authorities, bool includeSubdomains, const NormalizedURL& url) {
    const Authority own(url);
    return std::any_of(authorities.begin(), authorities.end(), [&](const Authority& authority) {
        return authority.port == own.port &&
               (own.host == authority.host || (includeSubdomains && isSubHost(own.host, authority.host)));
    });
}

// Sorting within the groups makes the text independent of the set's iteration order and of the
// order in which patterns were entered. Depth, URL count and limits are left out, so changing them
// keeps the fingerprint. With subdomains, host "site.example" without a port and prefix "/blog" it
// is "sub=true,site.example:-,/blog".
std::string CrawlScope::fingerprint() const {
    std::vector<std::string> rendered;
    rendered.reserve(authorities.size());
    for (const auto& authority : authorities) {
        rendered.push_back(authority.host + ":" + (authority.port ? std::to_string(*authority.port) : "-"));
    }
    std::string out = includeSubdomains ? "sub=true" : "sub=false";
    // Takes the group by value, so sorting leaves the scope's own lists in their order.
    auto appendSorted = [&out](std::vector<std::string> group) {
        std::sort(group.begin(), group.end());
        for (const auto& item : group) {
            out += ',';
            out += item;
        }
    };
    appendSorted(std::move(rendered));
    appendSorted(pathPrefixes);
    appendSorted(includePatterns_);
    appendSorted(excludePatterns_);
    return out;
}

std::vector<std::string> CrawlScope::takeTimedOutPatterns() const {
    std::vector<std::string> out;
    for (const auto* group : {&includeExpressions_, &excludeExpressions_}) {
        for (const auto& expression : *group) {
            // Asking also marks the pattern as reported, so it is returned once even if it times
            // out again.
            if (expression->takeTimeoutReport()) out.push_back(expression->text());
        }
    }
    return out;
}

}  // namespace tessel::engine
