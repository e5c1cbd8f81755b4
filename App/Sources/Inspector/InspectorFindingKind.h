// The 17 kinds of finding the inspector groups a row's findings by, in display order. The raw
// value is a kind's stable text wherever a string identity is needed (a detail group, a
// finding sheet, the set of expanded groups a view keeps).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelmora {

enum class InspectorFindingKind : std::uint8_t {
    forms,
    resources,
    security,
    head,
    hreflang,
    uncrawlable,
    pagination,
    spelling,
    a11y,
    contentQuality,
    axe,
    structuredTypes,
    structured,
    custom,
    cookies,
    pdfLinks,
    images,
};

inline constexpr std::array<InspectorFindingKind, 17> allInspectorFindingKinds{
    InspectorFindingKind::forms,          InspectorFindingKind::resources,   InspectorFindingKind::security,
    InspectorFindingKind::head,           InspectorFindingKind::hreflang,    InspectorFindingKind::uncrawlable,
    InspectorFindingKind::pagination,     InspectorFindingKind::spelling,    InspectorFindingKind::a11y,
    InspectorFindingKind::contentQuality, InspectorFindingKind::axe,         InspectorFindingKind::structuredTypes,
    InspectorFindingKind::structured,     InspectorFindingKind::custom,      InspectorFindingKind::cookies,
    InspectorFindingKind::pdfLinks,       InspectorFindingKind::images,
};

// "forms", "resources", …, "content-quality", "structured-types", "pdflinks", "images".
std::string_view rawValue(InspectorFindingKind kind) noexcept;
// The kind of a raw value (compared exactly); nothing for any other text.
std::optional<InspectorFindingKind> inspectorFindingKind(std::string_view raw) noexcept;

}  // namespace pelmora
