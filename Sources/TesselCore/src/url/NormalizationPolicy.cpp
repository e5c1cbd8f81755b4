/*
 * Builds the two preset URL normalisation policies and the hash that lets a policy serve as a key.
 * Both presets start from the same tracking parameter names; diff() removes trailing slashes where
 * crawl() preserves them, and sets the last two flags, which crawl() leaves off. Each object is a
 * function-local static, built on first use and shared by reference afterwards.
 */
#include "TesselCore/NormalizationPolicy.h"

namespace tessel::core {

const NormalizationPolicy::NameSet& NormalizationPolicy::trackingParameters() {
    static const NameSet names{
        "utm_source", "utm_medium", "utm_campaign", "utm_term", "utm_content", "utm_id",
        "utm_source_platform", "utm_creative_format", "gclid", "gbraid", "wbraid", "dclid",
        "gclsrc", "fbclid", "msclkid", "twclid", "ttclid", "igshid", "mc_cid", "mc_eid",
        "_ga", "_gl", "yclid", "ref", "referrer", "sessionid", "session_id", "sid",
        "phpsessid", "jsessionid",
    };
    return names;
}

const NormalizationPolicy& NormalizationPolicy::crawl() {
    static const NormalizationPolicy policy{trackingParameters(), true, false, TrailingSlash::preserve, false, false};
    return policy;
}

const NormalizationPolicy& NormalizationPolicy::diff() {
    static const NormalizationPolicy policy{trackingParameters(), true, false, TrailingSlash::remove, true, true};
    return policy;
}

}  // namespace tessel::core

std::size_t std::hash<tessel::core::NormalizationPolicy>::operator()(
    const tessel::core::NormalizationPolicy& policy) const noexcept {
    std::size_t seed = 0;
    // The running seed is part of each step, so the order of the calls affects the result. Equal
    // policies must hash equally, so a field belongs here only if equality compares it too.
    auto combine = [&seed](std::size_t v) { seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    // The set is ordered, so hashing in iteration order is consistent with set equality.
    for (const auto& name : policy.strippedQueryParameters) combine(std::hash<std::string>{}(name));
    combine(policy.strippedQueryParameters.size());
    combine(policy.sortQueryParameters);
    combine(policy.stripAllQueryParameters);
    combine(static_cast<std::size_t>(policy.trailingSlash));
    combine(policy.ignoreWWW);
    combine(policy.ignoreScheme);
    return seed;
}
