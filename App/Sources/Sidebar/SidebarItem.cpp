/*
 * Gives the comparison categories their raw and displayed texts and builds the selection values
 * that carry a payload. The case decides which payload field counts: a factory fills that one and
 * leaves the others at their defaults, and equality and hash read the same one, so equal items
 * hash alike.
 */
#include <Sidebar/SidebarItem.h>

namespace pelmora {

std::string_view rawValue(DiffCategory category) noexcept {
    switch (category) {
    case DiffCategory::missing: return "missing";
    case DiffCategory::added: return "added";
    case DiffCategory::changed: return "changed";
    case DiffCategory::redirects: return "redirects";
    }
    return "missing";
}

std::string_view title(DiffCategory category) noexcept {
    switch (category) {
    case DiffCategory::missing: return "Fehlend";
    case DiffCategory::added: return "Neu";
    case DiffCategory::changed: return "Geändert";
    case DiffCategory::redirects: return "Weiterleitungen";
    }
    return "Fehlend";
}

// Searches through rawValue, so both directions share one table. The match is case-sensitive:
// "added" is found, "Added" is not.
std::optional<DiffCategory> diffCategoryFromRaw(std::string_view raw) noexcept {
    for (const DiffCategory category : allDiffCategories) {
        if (rawValue(category) == raw) {
            return category;
        }
    }
    return std::nullopt;
}

SidebarItem SidebarItem::problem(std::string ruleID) {
    SidebarItem item(Case::problem);
    item.ruleID_ = std::move(ruleID);
    return item;
}

SidebarItem SidebarItem::diff(DiffCategory category) {
    SidebarItem item(Case::diff);
    item.category_ = category;
    return item;
}

SidebarItem SidebarItem::slice(tessel::store::URLStore::Filter filter) {
    SidebarItem item(Case::slice);
    item.filter_ = filter;
    return item;
}

bool operator==(const SidebarItem& a, const SidebarItem& b) noexcept {
    if (a.case_ != b.case_) {
        return false;
    }
    switch (a.case_) {
    case SidebarItem::Case::problem: return a.ruleID_ == b.ruleID_;
    case SidebarItem::Case::diff: return a.category_ == b.category_;
    case SidebarItem::Case::slice: return a.filter_ == b.filter_;
    // Cases without a payload are equal as soon as the cases match.
    default: return true;
    }
}

std::size_t SidebarItem::hash() const noexcept {
    std::size_t payload = 0;
    switch (case_) {
    case Case::problem: payload = std::hash<std::string>{}(ruleID_); break;
    case Case::diff: payload = std::hash<std::string_view>{}(rawValue(category_)); break;
    case Case::slice: payload = std::hash<tessel::store::URLStore::Filter>{}(filter_); break;
    default: return static_cast<std::size_t>(case_);
    }
    // boost-style combine: the case position first, then the payload.
    std::size_t seed = static_cast<std::size_t>(case_);
    // Mixing in the case keeps a rule and a filter with the same payload hash apart. For diff the
    // seed is 8, so the shifts contribute 512 and 2.
    seed ^= payload + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

}  // namespace pelmora
