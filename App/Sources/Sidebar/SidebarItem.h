// What the user can select in the main window's sidebar, and the four categories of a crawl
// comparison. Values: equal when case and the case's own payload are equal; the hash combines
// the case's position (0 for overview … 9 for slice) with the payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <TesselStore/URLStoreSelection.h>

namespace pelmora {

enum class DiffCategory : std::uint8_t { missing, added, changed, redirects };

inline constexpr std::array<DiffCategory, 4> allDiffCategories{DiffCategory::missing, DiffCategory::added,
                                                               DiffCategory::changed, DiffCategory::redirects};

std::string_view rawValue(DiffCategory category) noexcept;
// What the sidebar, the comparison pane and the comparison check call a category: "Fehlend",
// "Neu", "Geändert", "Weiterleitungen".
std::string_view title(DiffCategory category) noexcept;
// Exactly the four raw values; anything else gives nothing.
std::optional<DiffCategory> diffCategoryFromRaw(std::string_view raw) noexcept;

class SidebarItem {
public:
    enum class Case : std::uint8_t {
        overview,
        allURLs,
        structure,
        duplicates,
        semantic,
        sitemap,
        reports,
        problem,  // payload: a rule identifier
        diff,     // payload: a comparison category
        slice,    // payload: a store filter
    };

    static SidebarItem overview() { return SidebarItem(Case::overview); }
    static SidebarItem allURLs() { return SidebarItem(Case::allURLs); }
    static SidebarItem structure() { return SidebarItem(Case::structure); }
    static SidebarItem duplicates() { return SidebarItem(Case::duplicates); }
    static SidebarItem semantic() { return SidebarItem(Case::semantic); }
    static SidebarItem sitemap() { return SidebarItem(Case::sitemap); }
    static SidebarItem reports() { return SidebarItem(Case::reports); }
    static SidebarItem problem(std::string ruleID);
    static SidebarItem diff(DiffCategory category);
    static SidebarItem slice(tessel::store::URLStore::Filter filter);

    Case kind() const noexcept { return case_; }
    // The payloads; meaningful only for their own case.
    const std::string& ruleID() const noexcept { return ruleID_; }
    DiffCategory category() const noexcept { return category_; }
    const tessel::store::URLStore::Filter& filter() const noexcept { return filter_; }

    friend bool operator==(const SidebarItem& a, const SidebarItem& b) noexcept;

    std::size_t hash() const noexcept;

private:
    explicit SidebarItem(Case itemCase) : case_(itemCase) {}

    Case case_;
    std::string ruleID_;
    DiffCategory category_ = DiffCategory::missing;
    tessel::store::URLStore::Filter filter_ = tessel::store::URLStore::Filter::all();
};

}  // namespace pelmora

template <>
struct std::hash<pelmora::SidebarItem> {
    std::size_t operator()(const pelmora::SidebarItem& item) const noexcept { return item.hash(); }
};

template <>
struct std::hash<pelmora::DiffCategory> {
    std::size_t operator()(pelmora::DiffCategory category) const noexcept {
        return std::hash<std::string_view>{}(pelmora::rawValue(category));
    }
};
