/*
 * Translates finding kinds to their fixed texts and back. The switch in rawValue() is the single
 * table; the reverse lookup searches it through the list of all kinds, so a new kind must be added
 * to both.
 */
#include <Inspector/InspectorFindingKind.h>

namespace pelmora {

// Some texts differ from the enumerator: pdfLinks gives "pdflinks". The views point to string
// literals and stay valid. A value outside the enum falls through to an empty view.
std::string_view rawValue(InspectorFindingKind kind) noexcept {
    switch (kind) {
    case InspectorFindingKind::forms: return "forms";
    case InspectorFindingKind::resources: return "resources";
    case InspectorFindingKind::security: return "security";
    case InspectorFindingKind::head: return "head";
    case InspectorFindingKind::hreflang: return "hreflang";
    case InspectorFindingKind::uncrawlable: return "uncrawlable";
    case InspectorFindingKind::pagination: return "pagination";
    case InspectorFindingKind::spelling: return "spelling";
    case InspectorFindingKind::a11y: return "a11y";
    case InspectorFindingKind::contentQuality: return "content-quality";
    case InspectorFindingKind::axe: return "axe";
    case InspectorFindingKind::structuredTypes: return "structured-types";
    case InspectorFindingKind::structured: return "structured";
    case InspectorFindingKind::custom: return "custom";
    case InspectorFindingKind::cookies: return "cookies";
    case InspectorFindingKind::pdfLinks: return "pdflinks";
    case InspectorFindingKind::images: return "images";
    }
    return {};
}

// Compares each kind's text in turn, so "pdflinks" is found but "pdfLinks" is not.
std::optional<InspectorFindingKind> inspectorFindingKind(std::string_view raw) noexcept {
    for (const InspectorFindingKind kind : allInspectorFindingKinds) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace pelmora
