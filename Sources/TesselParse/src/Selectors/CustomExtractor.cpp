/*
 * Runs named selector rules over page bytes through a C extraction layer and turns what it finds
 * into C++ values. setRules keeps the rules here and also hands them to the layer; extract then
 * pairs the layer's items with the kept rules by index, so both sides must hold the same rules in
 * the same order. Before setRules, after an empty rule set, or on a moved-from object, extract
 * answers an empty list.
 */
#include "TesselParse/CustomExtractor.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <CLexbor/tessel_dom.h>

#include <TesselCore/Text.h>

namespace tessel::parse {

CustomExtractor::CustomExtractor() : handle_(tessel_dom_extractor_new()) {
    if (handle_ == nullptr) throw ExtractionError::extractorUnavailable();
}

CustomExtractor::~CustomExtractor() { tessel_dom_extractor_free(handle_); }

// Leaves other with a null handle, so the layer's handle has one owner and is freed once.
CustomExtractor::CustomExtractor(CustomExtractor&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), rules_(std::move(other.rules_)) {}

CustomExtractor& CustomExtractor::operator=(CustomExtractor&& other) noexcept {
    // Without this check a self-move would free the handle and then keep using it.
    if (this != &other) {
        tessel_dom_extractor_free(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        rules_ = std::move(other.rules_);
    }
    return *this;
}

void CustomExtractor::setRules(std::vector<CustomExtractionRule> rules) {
    rules_ = std::move(rules);
    if (rules_.empty()) {
        (void)tessel_dom_set_rules(handle_, nullptr, 0);
        return;
    }
    // The layer copies what it keeps, so the texts only need to live through the call.
    std::vector<tessel_dom_rule_t> layerRules;
    layerRules.reserve(rules_.size());
    for (const CustomExtractionRule& rule : rules_) {
        tessel_dom_rule_t layerRule{};
        // These pointers borrow from rules_, which must not change before the call below.
        layerRule.name = rule.name.c_str();
        layerRule.selector = rule.selector.c_str();
        // Cast by number, so Kind must keep the values of the layer's enum.
        layerRule.mode = static_cast<tessel_dom_extract_mode_t>(rule.mode.kind);
        layerRule.attribute =
            rule.mode.kind == CustomExtractionMode::Kind::attribute ? rule.mode.attributeName.c_str() : nullptr;
        // Clamped before narrowing: 0 and -3 become 1, while a plain cast would turn -3 into
        // 4294967293.
        layerRule.max_matches = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
            rule.maxMatches, 1, std::numeric_limits<std::uint32_t>::max()));
        layerRules.push_back(layerRule);
    }
    // A failing call leaves the layer without rules; extraction then answers an empty list,
    // which is all the crawl can do with rules the layer could not take.
    (void)tessel_dom_set_rules(handle_, layerRules.data(), static_cast<std::uint32_t>(layerRules.size()));
}

std::vector<CustomExtractionResult> CustomExtractor::extract(std::span<const std::uint8_t> bytes) {
    std::vector<CustomExtractionResult> results;
    if (rules_.empty() || handle_ == nullptr) return results;
    tessel_dom_result_t layerResult{};
    if (tessel_dom_extract(handle_, bytes.data(), bytes.size(), &layerResult) != TESSEL_OK) return results;
    if (layerResult.items == nullptr || layerResult.item_count == 0) return results;

    const auto* arena = reinterpret_cast<const char*>(tessel_dom_extractor_text(handle_));
    // Bounds the index for both arrays, should the layer return more or fewer items than there are
    // rules.
    std::size_t count = std::min<std::size_t>(layerResult.item_count, rules_.size());
    results.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const tessel_dom_item_t& item = layerResult.items[i];
        CustomExtractionResult result;
        result.name = rules_[i].name;
        result.matchCount = item.match_count;
        result.invalidSelector = item.invalid_selector != 0;
        result.matches.reserve(item.value_count);
        for (std::uint32_t v = 0; v < item.value_count; ++v) {
            const tessel_str_t& slot = item.values[v];
            CustomExtractionMatch match;
            // An empty slot still yields a match with an empty value, so matches keeps one entry
            // per layer value.
            if (slot.length != 0 && arena != nullptr) {
                match.value = core::text::decodeUTF8Lossy(std::string_view(arena + slot.offset, slot.length));
            }
            result.matches.push_back(std::move(match));
        }
        results.push_back(std::move(result));
    }
    return results;
}

std::uint64_t CustomExtractor::documentsBuilt() const noexcept {
    return tessel_dom_extractor_documents_built(handle_);
}

}  // namespace tessel::parse
