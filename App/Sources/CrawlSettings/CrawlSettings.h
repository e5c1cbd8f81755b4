// Everything a user can set about a crawl, as one plain value record: copied freely (every edit
// of the settings sheet writes a whole new record), compared field by field (rule ids included)
// and written as JSON under each field's own name. The record validates and clamps nothing and
// holds no passwords: those live only in the user's secret store (FormLoginSecretStore).
//
// Two JSON readings: `fromJSON` is strict (every key, every type, no partial result);
// `decoded` lays the stored top-level keys over a default record first, so settings written
// before a field existed keep what they hold and take the defaults for the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <TesselCore/NormalizedURL.h>
#include <TesselEngine/CrawlScope.h>
#include <TesselEngine/FormLogin.h>
#include <TesselEngine/JavaScriptSnippet.h>
#include <TesselEngine/URLRewriteEngine.h>
#include <TesselNet/HTTPAuthentication.h>
#include <TesselParse/CustomExtractor.h>
#include <TesselParse/CustomSearch.h>
#include <TesselStore/Segmentation.h>

namespace pelmora {

class JSONWriter;

// A fresh random rule identity: a version 4 UUID in upper-case text form.
std::string newRuleID();

struct CrawlSettings {
    enum class RenderingModeSetting : std::uint8_t { off, always, whenSparse };

    struct PathLimit {
        std::string id = newRuleID();
        std::string pathPrefix;
        std::int64_t maxURLs = 1000;

        friend bool operator==(const PathLimit&, const PathLimit&) = default;
    };

    struct RewriteRule {
        std::string id = newRuleID();
        std::string pattern;
        std::string replacement;

        friend bool operator==(const RewriteRule&, const RewriteRule&) = default;
    };

    struct SearchRule {
        std::string id = newRuleID();
        std::string name;
        std::string pattern;
        bool caseInsensitive = false;
        std::int64_t maxMatches = 5;

        friend bool operator==(const SearchRule&, const SearchRule&) = default;
    };

    struct ExtractionRule {
        enum class Mode : std::uint8_t { innerText, attribute, outerHTML, matchCount };

        std::string id = newRuleID();
        std::string name;
        std::string selector;
        Mode mode = Mode::innerText;
        std::string attribute;  // used by the mode `attribute` only
        std::int64_t maxMatches = 20;

        friend bool operator==(const ExtractionRule&, const ExtractionRule&) = default;
    };

    struct SnippetRule {
        std::string id = newRuleID();
        std::string name;
        std::string source;

        friend bool operator==(const SnippetRule&, const SnippetRule&) = default;
    };

    struct SegmentRule {
        std::string id = newRuleID();
        std::string name;
        std::string pathPrefix;

        friend bool operator==(const SegmentRule&, const SegmentRule&) = default;
    };

    // The login form; its password is kept under `actionURL` in the secret store.
    struct FormLoginSettings {
        bool enabled = false;
        std::string loginPageURL;
        std::string actionURL;
        std::string usernameField = "username";
        std::string username;
        std::string passwordField = "password";
        bool includesHiddenFields = true;

        friend bool operator==(const FormLoginSettings&, const FormLoginSettings&) = default;
    };

    // Server authentication; both passwords are kept in the secret store.
    struct HTTPAuthSettings {
        bool enabled = false;
        std::string username;
        std::string clientCertificatePath;

        friend bool operator==(const HTTPAuthSettings&, const HTTPAuthSettings&) = default;
    };

    // The 39 fields, in declaration order; each field's JSON key is its name.
    bool includeSubdomains = false;
    std::vector<std::string> pathPrefixes;
    std::vector<std::string> includePatterns;
    std::vector<std::string> excludePatterns;
    std::int64_t maxDepth = 16;
    bool fetchesAssets = true;
    std::optional<std::int64_t> maxFolderDepth;
    std::optional<std::int64_t> maxQueryParameters;
    std::optional<std::int64_t> maxURLsPerClickDepth;
    std::optional<std::int64_t> maxURLsPerSubdomain;
    std::optional<std::int64_t> maxLinksPerPage;
    std::optional<std::int64_t> maxPageSizeBytes;
    std::vector<PathLimit> pathLimits;
    bool robotsEnabled = false;
    std::string robotsProductToken = "Pelmora";
    std::string robotsTestText;
    std::string robotsTestPath = "/";
    std::vector<RewriteRule> rewriteRules;
    std::string rewriteDryRunSamples;
    RenderingModeSetting renderingMode = RenderingModeSetting::off;
    std::int64_t renderingSparseMaxLinks = standardSparseMaxLinks();
    std::int64_t renderingSparseMaxWords = standardSparseMaxWords();
    bool linkGraphEnabled = true;
    bool seedsFromSitemaps = true;
    std::vector<std::string> explicitSitemapURLs;
    std::vector<SearchRule> searchRules;
    std::vector<ExtractionRule> extractionRules;
    std::vector<SnippetRule> snippetRules;
    bool validatesStructuredData = true;
    bool checksAccessibility = true;
    bool checksAccessibilityAxe = false;
    bool checksImageSizes = false;
    std::string spellCheckLanguage = "de";
    std::string screenshotDirectory;
    std::string warcPath;
    std::vector<SegmentRule> segments;
    FormLoginSettings formLogin;
    HTTPAuthSettings httpAuth;
    std::int64_t politenessDelayMS = 100;

    // The shared default record, built once on first use (thread-safe).
    static const CrawlSettings& defaults();

    friend bool operator==(const CrawlSettings&, const CrawlSettings&) = default;

    // ---- JSON ----------------------------------------------------------------------------------
    // Writes the record as one object, the keys of every object in ascending order.
    void write(JSONWriter& writer) const;
    // The stored preference and the profiles: no white space.
    std::string compactJSON() const;
    // Files for the user: indented, the keys of every object sorted.
    std::string exportJSON() const;
    // Strict reading; throws JSONDecodingError.
    static CrawlSettings fromJSON(const nlohmann::json& value);
    // Tolerant reading of JSON bytes; throws JSONDecodingError, or nlohmann's parse error for
    // bytes that are not JSON or a bare scalar.
    static CrawlSettings decoded(std::string_view bytes);

    // The entries of a multi-line editor: split at line feeds (a CR LF pair counts as one line
    // end), trimmed of tabs and space separators, empty pieces dropped.
    static std::vector<std::string> lines(std::string_view text);

    // ---- Engine terms (rows that are not filled in are left out, nothing is trimmed) -----------
    tessel::engine::CrawlLimits crawlLimits() const;
    std::vector<tessel::engine::URLRewriteRule> urlRewriteRules() const;
    std::vector<tessel::core::NormalizedURL> normalizedExplicitSitemapURLs() const;
    std::vector<tessel::parse::CustomSearchQuery> customSearchQueries() const;
    // The password origins stay empty: the live source fills them from its start addresses.
    tessel::net::HTTPAuthentication engineHTTPAuthentication(const std::optional<std::string>& password,
                                                             const std::optional<std::string>& certificatePassword) const;
    std::optional<tessel::engine::FormLogin> engineFormLogin(const std::optional<std::string>& password) const;
    std::vector<tessel::store::Segmentation::Rule> segmentationRules() const;
    std::vector<tessel::engine::JavaScriptSnippet> customJavaScriptSnippets() const;
    std::vector<tessel::parse::CustomExtractionRule> customExtractionRules() const;

private:
    static std::int64_t standardSparseMaxLinks() noexcept;
    static std::int64_t standardSparseMaxWords() noexcept;
};

std::string_view rawValue(CrawlSettings::RenderingModeSetting mode) noexcept;
std::optional<CrawlSettings::RenderingModeSetting> renderingModeFromRaw(std::string_view raw) noexcept;
std::string_view rawValue(CrawlSettings::ExtractionRule::Mode mode) noexcept;
std::optional<CrawlSettings::ExtractionRule::Mode> extractionModeFromRaw(std::string_view raw) noexcept;

}  // namespace pelmora
