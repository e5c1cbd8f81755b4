/*
 * Converts raw bytes and impact names into the enumerations used for page findings. The strict
 * functions share one range check and return nullopt for a byte outside the enumeration. The
 * stored variants call the strict ones and put a fixed kind in place of nullopt, so reading a
 * stored byte always yields some kind. Nothing here keeps state, so the functions can be called in
 * any order.
 */
#include "TesselStore/PageFindingsModel.h"

#include <TesselCore/Text.h>

namespace tessel::store {

namespace {

// The cast gives a named value only if the enumerators are numbered from 0 without gaps and N is
// their count. With N = 3, raw 2 converts and raw 3 gives nullopt.
template <class Kind, std::size_t N>
std::optional<Kind> kindFromRaw(std::uint8_t raw) noexcept {
    if (raw >= N) return std::nullopt;
    return static_cast<Kind>(raw);
}

}  // namespace

std::optional<HeadIssueKind> headIssueKindFromRaw(std::uint8_t raw) noexcept {
    return kindFromRaw<HeadIssueKind, allHeadIssueKinds.size()>(raw);
}
std::optional<UncrawlableLinkKind> uncrawlableLinkKindFromRaw(std::uint8_t raw) noexcept {
    return kindFromRaw<UncrawlableLinkKind, allUncrawlableLinkKinds.size()>(raw);
}
std::optional<FormIssueKind> formIssueKindFromRaw(std::uint8_t raw) noexcept {
    return kindFromRaw<FormIssueKind, allFormIssueKinds.size()>(raw);
}
std::optional<StructuredDataIssueKind> structuredDataIssueKindFromRaw(std::uint8_t raw) noexcept {
    return kindFromRaw<StructuredDataIssueKind, allStructuredDataIssueKinds.size()>(raw);
}
std::optional<AccessibilityIssueKind> accessibilityIssueKindFromRaw(std::uint8_t raw) noexcept {
    return kindFromRaw<AccessibilityIssueKind, allAccessibilityIssueKinds.size()>(raw);
}
std::optional<ContentQualityIssueKind> contentQualityIssueKindFromRaw(std::uint8_t raw) noexcept {
    return kindFromRaw<ContentQualityIssueKind, allContentQualityIssueKinds.size()>(raw);
}
std::optional<AxeImpact> axeImpactFromRaw(std::uint8_t raw) noexcept {
    return kindFromRaw<AxeImpact, allAxeImpacts.size()>(raw);
}

// The result does not show whether the fallback was used. A caller that must notice an
// out-of-range byte needs headIssueKindFromRaw instead; the same holds for the other pairs below.
HeadIssueKind headIssueKindFromStored(std::uint8_t raw) noexcept {
    return headIssueKindFromRaw(raw).value_or(HeadIssueKind::invalidElement);
}
UncrawlableLinkKind uncrawlableLinkKindFromStored(std::uint8_t raw) noexcept {
    return uncrawlableLinkKindFromRaw(raw).value_or(UncrawlableLinkKind::hrefOnNonAnchor);
}
FormIssueKind formIssueKindFromStored(std::uint8_t raw) noexcept {
    return formIssueKindFromRaw(raw).value_or(FormIssueKind::httpAction);
}
StructuredDataIssueKind structuredDataIssueKindFromStored(std::uint8_t raw) noexcept {
    return structuredDataIssueKindFromRaw(raw).value_or(StructuredDataIssueKind::parseError);
}
AccessibilityIssueKind accessibilityIssueKindFromStored(std::uint8_t raw) noexcept {
    return accessibilityIssueKindFromRaw(raw).value_or(AccessibilityIssueKind::missingLanguage);
}
ContentQualityIssueKind contentQualityIssueKindFromStored(std::uint8_t raw) noexcept {
    return contentQualityIssueKindFromRaw(raw).value_or(ContentQualityIssueKind::lowContent);
}
AxeImpact axeImpactFromStored(std::uint8_t raw) noexcept {
    return axeImpactFromRaw(raw).value_or(AxeImpact::minor);
}

// Case is ignored, so "Serious" and "serious" agree. Text that matches none of the three names,
// the empty text included, counts as minor.
AxeImpact axeImpactFromString(std::string_view text) {
    const std::string lower = core::text::lowercased(text);
    if (lower == "critical") return AxeImpact::critical;
    if (lower == "serious") return AxeImpact::serious;
    if (lower == "moderate") return AxeImpact::moderate;
    return AxeImpact::minor;
}

}  // namespace tessel::store
