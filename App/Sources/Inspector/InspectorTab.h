// The inspector's four tabs in picker order, with their stored raw values and labels.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelmora {

enum class InspectorTab : std::uint8_t { uebersicht, befunde, inhalt, technik };

inline constexpr std::array<InspectorTab, 4> allInspectorTabs{InspectorTab::uebersicht, InspectorTab::befunde,
                                                               InspectorTab::inhalt, InspectorTab::technik};

// "uebersicht", "befunde", "inhalt", "technik".
std::string_view rawValue(InspectorTab tab) noexcept;
// The tab of a raw value (compared exactly); nothing for any other text.
std::optional<InspectorTab> inspectorTab(std::string_view raw) noexcept;
// "Übersicht", "Befunde", "Inhalt", "Technik".
QString label(InspectorTab tab);

}  // namespace pelmora
