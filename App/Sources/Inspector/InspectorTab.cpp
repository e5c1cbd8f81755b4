/*
 * Maps the inspector's tabs to stored keys and visible names, and keys back to tabs. The way back
 * compares against rawValue, so each key is written in one place.
 */
#include <Inspector/InspectorTab.h>

namespace pelmora {

std::string_view rawValue(InspectorTab tab) noexcept {
    switch (tab) {
    case InspectorTab::uebersicht: return "uebersicht";
    case InspectorTab::befunde: return "befunde";
    case InspectorTab::inhalt: return "inhalt";
    case InspectorTab::technik: return "technik";
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return "uebersicht";
}

// Searches allInspectorTabs, so a tab left out of that array is never found by its key.
std::optional<InspectorTab> inspectorTab(std::string_view raw) noexcept {
    for (const InspectorTab tab : allInspectorTabs) {
        if (rawValue(tab) == raw) return tab;
    }
    return std::nullopt;
}

QString label(InspectorTab tab) {
    switch (tab) {
    case InspectorTab::uebersicht: return QStringLiteral("Übersicht");
    case InspectorTab::befunde: return QStringLiteral("Befunde");
    case InspectorTab::inhalt: return QStringLiteral("Inhalt");
    case InspectorTab::technik: return QStringLiteral("Technik");
    }
    return {};
}

}  // namespace pelmora
