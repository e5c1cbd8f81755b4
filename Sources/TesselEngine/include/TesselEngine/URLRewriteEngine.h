// Ordered rewrite rules (pattern and replacement template) over a URL's absolute string,
// compiled once per crawl and shared read-only by every worker.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <TesselCore/NormalizedURL.h>

#include "TesselEngine/UserPattern.h"

namespace tessel::engine {

struct URLRewriteRule {
    std::string pattern;      // ICU regular expression, searched unanchored
    std::string replacement;  // ICU template: $0 whole match, $1-$9 groups, backslash literal

    friend bool operator==(const URLRewriteRule&, const URLRewriteRule&) = default;
};

class URLRewriteEngine {
public:
    struct BrokenRewrite {
        URLRewriteRule rule;  // the rule that broke the URL
        std::string input;    // text the rule was applied to
        std::string output;   // text the rule produced

        friend bool operator==(const BrokenRewrite&, const BrokenRewrite&) = default;
    };

    struct Outcome {
        enum class Kind : std::uint8_t { unchanged, rewritten, broken };
        struct Unchanged {
            core::NormalizedURL url;
            friend bool operator==(const Unchanged&, const Unchanged&) = default;
        };
        struct Rewritten {
            core::NormalizedURL from;
            core::NormalizedURL to;
            friend bool operator==(const Rewritten&, const Rewritten&) = default;
        };
        std::variant<Unchanged, Rewritten, BrokenRewrite> value;

        static Outcome unchanged(core::NormalizedURL url) { return {Unchanged{std::move(url)}}; }
        static Outcome rewritten(core::NormalizedURL from, core::NormalizedURL to) {
            return {Rewritten{std::move(from), std::move(to)}};
        }
        static Outcome broken(BrokenRewrite broken) { return {std::move(broken)}; }

        Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
        // The URL to use: the input when unchanged, `to` when rewritten, none when broken.
        std::optional<core::NormalizedURL> usableURL() const;
        const BrokenRewrite* brokenRewrite() const noexcept { return std::get_if<BrokenRewrite>(&value); }

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    struct DryRunEntry {
        std::string input;               // the sample as typed
        std::optional<Outcome> outcome;  // none when the sample is no valid URL

        friend bool operator==(const DryRunEntry&, const DryRunEntry&) = default;
    };

    URLRewriteEngine() = default;
    // Never fails: a pattern that does not compile keeps its place without an expression.
    explicit URLRewriteEngine(const std::vector<URLRewriteRule>& rules);

    static URLRewriteEngine empty() { return {}; }

    bool isEmpty() const noexcept { return rules_.empty(); }
    std::size_t ruleCount() const noexcept { return rules_.size(); }

    // A pattern that hits its time limit breaks the URL like one that does not compile.
    Outcome apply(const core::NormalizedURL& url) const;
    // Every input through the rules as apply does, except that a rule whose pattern has hit its
    // time limit breaks the later inputs without running again. A stop request or the deadline
    // ends the run between two inputs: the entries of the inputs done so far are returned.
    std::vector<DryRunEntry> dryRun(const std::vector<std::string>& inputs, std::stop_token stop = {},
                                    std::optional<std::chrono::steady_clock::time_point> deadline = {}) const;

    // Rule patterns that hit their time limit since the last call, each reported once per engine.
    std::vector<std::string> takeTimedOutPatterns() const;

private:
    struct CompiledRule {
        URLRewriteRule rule;
        std::shared_ptr<const UserPattern> expression;  // null: the pattern did not compile
    };
    std::vector<CompiledRule> rules_;

    Outcome applyRules(const core::NormalizedURL& url, bool skipTimedOut) const;
};

}  // namespace tessel::engine
