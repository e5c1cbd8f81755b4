// The settings record in the engine's terms. Rows the user has added but not filled in are
// dropped without a word; a string counts as empty only when it has no characters (nothing is
// trimmed); every list keeps the order of its settings list; nothing is clamped.
#include <CrawlSettings/CrawlSettings.h>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>

namespace pelmora {

namespace {

// The sitemap list and both login addresses go through this one policy, so equal text gives an
// equal address in each. Text the normalizer rejects gives nullopt, and the caller decides what
// that means: the sitemap list skips it, a missing form action cancels the login, a missing login
// page is merely left out.
std::optional<tessel::core::NormalizedURL> normalizedForCrawl(std::string_view text) {
    return tessel::core::URLNormalizer::tryNormalize(text, tessel::core::NormalizationPolicy::crawl());
}

}  // namespace

tessel::engine::CrawlLimits CrawlSettings::crawlLimits() const {
    tessel::engine::CrawlLimits limits;
    limits.maxFolderDepth = maxFolderDepth;
    limits.maxQueryParameters = maxQueryParameters;
    limits.maxURLsPerClickDepth = maxURLsPerClickDepth;
    limits.maxURLsPerSubdomain = maxURLsPerSubdomain;
    limits.maxLinksPerPage = maxLinksPerPage;
    limits.maxPageSizeBytes = maxPageSizeBytes;
    // Exact, since the loop below filters nothing: one quota in, one limit out.
    limits.pathLimits.reserve(pathLimits.size());
    for (const PathLimit& quota : pathLimits) {
        // Even an empty prefix is kept: it is a quota over the whole site.
        limits.pathLimits.push_back({quota.pathPrefix, quota.maxURLs});
    }
    return limits;
}

// Only the pattern decides whether a row counts; an empty replacement passes through. The tab's
// dry run builds its engine from this same list, so a changed filter here changes the preview too.
std::vector<tessel::engine::URLRewriteRule> CrawlSettings::urlRewriteRules() const {
    std::vector<tessel::engine::URLRewriteRule> out;
    for (const RewriteRule& rule : rewriteRules) {
        if (!rule.pattern.empty()) {
            out.push_back({rule.pattern, rule.replacement});
        }
    }
    return out;
}

// The result can be shorter than the settings list, so positions in the two must not be matched
// up. Duplicates are not merged: two entries that normalize to the same address both stay.
std::vector<tessel::core::NormalizedURL> CrawlSettings::normalizedExplicitSitemapURLs() const {
    std::vector<tessel::core::NormalizedURL> out;
    for (const std::string& text : explicitSitemapURLs) {
        if (auto url = normalizedForCrawl(text)) {
            out.push_back(std::move(*url));
        }
    }
    return out;
}

std::vector<tessel::parse::CustomSearchQuery> CrawlSettings::customSearchQueries() const {
    std::vector<tessel::parse::CustomSearchQuery> out;
    for (const SearchRule& rule : searchRules) {
        if (rule.name.empty() || rule.pattern.empty()) {
            continue;
        }
        tessel::parse::CustomSearchQuery query;
        query.name = rule.name;
        query.pattern = rule.pattern;
        // 0 means that no option flag is set, which leaves the search case-sensitive.
        query.options = rule.caseInsensitive ? tessel::parse::CustomSearchOptions::caseInsensitive : 0;
        query.searchSpace = tessel::parse::CustomSearchSpace::raw;
        query.maxMatches = rule.maxMatches;
        // Fixed here and not part of the settings row, unlike maxMatches, which comes from the
        // rule as stored.
        query.contextRadius = 40;
        out.push_back(std::move(query));
    }
    return out;
}

// Both secrets are handed in by the caller and not read from the settings record. With
// authentication switched off they are ignored and a default-constructed value goes back.
tessel::net::HTTPAuthentication CrawlSettings::engineHTTPAuthentication(
    const std::optional<std::string>& password, const std::optional<std::string>& certificatePassword) const {
    tessel::net::HTTPAuthentication auth;
    if (!httpAuth.enabled) {
        return auth;
    }
    // The user name gates the password: without a name, a password passed in is not used. With a
    // name but no password, the password becomes an empty string.
    if (!httpAuth.username.empty()) {
        auth.username = httpAuth.username;
        auth.password = password.value_or(std::string());
    }
    if (!httpAuth.clientCertificatePath.empty()) {
        auth.clientCertificatePath = httpAuth.clientCertificatePath;
    }
    // Set whether or not a certificate path is filled in. It is passed on as an optional, so "no
    // password" stays distinct from an empty one.
    auth.clientCertificatePassword = certificatePassword;
    return auth;
}

// Gives a login only if it is enabled, has a user name and a non-empty password, and its action
// address normalizes; otherwise nullopt. The password check comes first, which is what makes the
// later dereference valid.
std::optional<tessel::engine::FormLogin> CrawlSettings::engineFormLogin(const std::optional<std::string>& password) const {
    if (!password || password->empty() || !formLogin.enabled || formLogin.username.empty()) {
        return std::nullopt;
    }
    auto action = normalizedForCrawl(formLogin.actionURL);
    if (!action) {
        return std::nullopt;
    }
    tessel::engine::FormLogin login;
    // Unlike the action address, this one may be missing: text that does not normalize leaves it
    // unset and the login is still returned.
    login.loginPageURL = normalizedForCrawl(formLogin.loginPageURL);
    login.actionURL = std::move(*action);
    // Equal field names collide: the password is written last and wins, so the form still
    // carries the secret it cannot work without.
    login.fields[formLogin.usernameField] = formLogin.username;
    login.fields[formLogin.passwordField] = *password;
    login.includesHiddenFields = formLogin.includesHiddenFields;
    return login;
}

// An empty path prefix drops the row here, whereas crawlLimits() keeps one as a quota.
std::vector<tessel::store::Segmentation::Rule> CrawlSettings::segmentationRules() const {
    std::vector<tessel::store::Segmentation::Rule> out;
    for (const SegmentRule& rule : segments) {
        if (!rule.name.empty() && !rule.pathPrefix.empty()) {
            out.push_back({rule.name, rule.pathPrefix});
        }
    }
    return out;
}

std::vector<tessel::engine::JavaScriptSnippet> CrawlSettings::customJavaScriptSnippets() const {
    std::vector<tessel::engine::JavaScriptSnippet> out;
    for (const SnippetRule& rule : snippetRules) {
        if (!rule.name.empty() && !rule.source.empty()) {
            out.push_back({rule.name, rule.source});
        }
    }
    return out;
}

std::vector<tessel::parse::CustomExtractionRule> CrawlSettings::customExtractionRules() const {
    using Mode = tessel::parse::CustomExtractionMode;
    std::vector<tessel::parse::CustomExtractionRule> out;
    for (const ExtractionRule& rule : extractionRules) {
        if (rule.name.empty() || rule.selector.empty()) {
            continue;
        }
        // The engine's mode is a value built by factory functions, not a plain enum, so it is
        // translated case by case. innerText also stands if the stored value matches none of the
        // cases.
        Mode mode = Mode::innerText();
        switch (rule.mode) {
        case ExtractionRule::Mode::innerText: mode = Mode::innerText(); break;
        // The one mode that reads rule.attribute; text left in that field under another mode has
        // no effect.
        case ExtractionRule::Mode::attribute: mode = Mode::attribute(rule.attribute); break;
        case ExtractionRule::Mode::outerHTML: mode = Mode::outerHTML(); break;
        case ExtractionRule::Mode::matchCount: mode = Mode::matchCount(); break;
        }
        out.push_back({rule.name, rule.selector, std::move(mode), rule.maxMatches});
    }
    return out;
}

}  // namespace pelmora
