/*
 * Checks structured data against a schema vocabulary and a table of rich-result rules, and returns
 * the nodes together with an issue list and a status for each feature that applies. JSON-LD texts
 * are first parsed into nodes; ready-made nodes enter directly, and both routes meet in the
 * three-argument analyze. That one runs validate on each node in turn, and validate writes into a
 * single Working object which lives only for the call, so the validator itself stays const.
 * Afterwards the per-feature states in Working are turned into statuses. Positions in
 * RichResults::all() tie the feature mask, the state array and the statuses together.
 */
#include "TesselSchema/StructuredDataValidator.h"

#include <array>
#include <charconv>
#include <set>
#include <system_error>
#include <unordered_map>

#include "TesselSchema/JSONLD.h"

namespace tessel::schema {

namespace {

// Length of the per-call state array. A position in RichResults::all() serves both as an index
// into that array and as a bit number in a 32-bit mask, so positions must stay below 32.
constexpr std::size_t ruleCapacity = 32;

// Optional "+" or "-", then ASCII digits only, within the signed 64-bit range.
bool isStrictInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // Catches the empty text and a lone sign. It also guarantees that text.front() below has a
    // character to read.
    if (digits.empty()) return false;
    // Because only one sign was removed, "+-5" fails here on its "-".
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    // from_chars takes a leading "-" but no "+".
    std::string_view number = text.front() == '+' ? text.substr(1) : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Both conditions matter: a value beyond the 64-bit range, such as "9223372036854775808", sets
    // an error, and the end pointer proves that nothing was left unread.
    return error == std::errc() && end == number.data() + number.size();
}

// The whole text is a floating-point number (decimal or exponent form, "inf", "nan"); an
// optional leading "+" is accepted. Too large or too small still counts as a number.
bool isFloatingPoint(std::string_view text) {
    std::string_view number = text;
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
        // from_chars accepts a "-" of its own, so without this test "+-5" would pass as a number.
        if (!number.empty() && number.front() == '-') return false;
    }
    if (number.empty()) return false;
    double value = 0;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    // Trailing characters disqualify the text: "12px" stops at "p", short of the end. This is
    // tested before the error code, so an out-of-range number must also span the whole text.
    if (end != number.data() + number.size()) return false;
    return error == std::errc() || error == std::errc::result_out_of_range;
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view candidate : names) {
        if (name == candidate) return true;
    }
    return false;
}

// A value that is neither a list nor decided by its shape alone.
bool scalarMatches(const JSONLDValue& value, std::string_view dataType) {
    switch (value.kind()) {
        case JSONLDValue::Kind::object: {
            // A reference or a wrapped value passes for every data type, without a look at what
            // "@id" or "@value" holds. Any other object passes only as Text.
            return dataType == "Text" || value.member("@id") != nullptr || value.member("@value") != nullptr;
        }
        // Null fits every data type, so it never causes a range violation.
        case JSONLDValue::Kind::null: return true;
        case JSONLDValue::Kind::array: return true;  // handled by the caller
        case JSONLDValue::Kind::boolean:
        case JSONLDValue::Kind::number:
        case JSONLDValue::Kind::string: break;
    }
    if (dataType == "Integer") {
        // A JSON number is judged by its isInteger flag, while a string such as "42" has to pass
        // the strict digit test.
        if (const auto* number = value.asNumber()) return number->isInteger;
        if (const auto* text = value.asString()) return isStrictInteger(*text);
        return false;
    }
    if (dataType == "Number" || dataType == "Float") {
        if (value.isNumber()) return true;
        if (const auto* text = value.asString()) return isFloatingPoint(*text);
        return false;
    }
    // Only a real JSON boolean counts; the string "true" does not match.
    if (dataType == "Boolean") return value.isBool();
    // For these types only the kind of value is tested, not its format: any string passes as a
    // Date or URL, and a bare number fails even for Text.
    if (isOneOf(dataType, {"Text", "URL", "PronounceableText", "CssSelectorType", "XPathType", "Date", "DateTime",
                           "Time"})) {
        return value.isString();
    }
    // Data types not named above accept any boolean, number or string, so a new vocabulary type
    // raises no violations until it gets a branch here.
    return true;
}

// What one feature has gathered over all nodes of a call. The sets merge repeats, so two nodes
// that both lack "name" give one entry here but two issues. Their views point at strings in the
// rule table, which must outlive the state.
struct RuleState {
    bool present = false;
    std::set<std::string_view> missingRequired;
    std::set<std::string_view> missingRecommended;
};

// A property that is present but empty counts as missing, just like an absent one.
bool lacks(const SchemaNode& node, std::string_view property) {
    auto found = node.properties.find(property);
    return found == node.properties.end() || found->second.isEmpty();
}

SchemaIssue issue(SchemaIssueSeverity severity, SchemaIssueKind kind, std::string type, std::string property,
                  std::optional<std::string> feature, std::string detail) {
    return SchemaIssue{severity, kind, std::move(type), std::move(property), std::move(feature), std::move(detail)};
}

// Position of a feature name in RichResults::all().
const std::unordered_map<std::string_view, std::size_t>& positionsByFeature() {
    // Built once, on first use, with the thread-safe initialisation of a local static. The keys
    // are views of the feature names in the rule table, so that table must stay in place. Should a
    // name occur twice, emplace keeps its first position.
    static const std::unordered_map<std::string_view, std::size_t> positions = [] {
        std::unordered_map<std::string_view, std::size_t> result;
        const auto& table = RichResults::all();
        for (std::size_t k = 0; k < table.size(); ++k) result.emplace(table[k].feature, k);
        return result;
    }();
    return positions;
}

}  // namespace

// Collects the results of one analyze call. A fresh object for each call keeps concurrent calls on
// the shared const validator from mixing their findings.
struct StructuredDataValidator::Working {
    std::vector<SchemaIssue> issues;
    std::array<RuleState, ruleCapacity> rules;
};

StructuredDataValidator::StructuredDataValidator(SchemaVocabulary vocabulary, std::vector<RichResult> richResults)
    : vocabulary_(std::move(vocabulary)), richResults_(std::move(richResults)) {
    static_assert(ruleCapacity >= 31);
}

const StructuredDataValidator& StructuredDataValidator::shared() {
    static const StructuredDataValidator validator(SchemaVocabulary::shared(), RichResults::all());
    return validator;
}

StructuredDataAnalysis StructuredDataValidator::analyze(const std::vector<std::string>& jsonLDBlocks) const {
    std::vector<SchemaIssue> issues;
    std::vector<SchemaNode> nodes;
    for (const std::string& text : jsonLDBlocks) {
        JSONLDBlock block;
        try {
            block = JSONLD::parse(text);
        } catch (const JSONLDError& error) {
            // A block that cannot be parsed becomes an issue and is left out; the remaining blocks
            // are still analysed.
            issues.push_back(issue(SchemaIssueSeverity::error, SchemaIssueKind::parseError, {}, {}, std::nullopt,
                                   error.message()));
            continue;
        }
        // A block without nodes is skipped before the context tests, so it does not produce a
        // context issue.
        if (block.nodes.empty()) continue;
        // At most one context issue arises per block. Its nodes are validated all the same.
        if (!block.hasContext) {
            issues.push_back(issue(SchemaIssueSeverity::error, SchemaIssueKind::missingContext, {}, {}, std::nullopt,
                                   "@context fehlt"));
        } else if (!block.hasSchemaOrgContext) {
            issues.push_back(issue(SchemaIssueSeverity::error, SchemaIssueKind::missingContext, {}, {}, std::nullopt,
                                   "@context zeigt nicht auf schema.org"));
        }
        for (SchemaNode& node : block.nodes) nodes.push_back(std::move(node));
    }
    return analyze(std::move(nodes), SchemaFormat::jsonLD, std::move(issues));
}

StructuredDataAnalysis StructuredDataValidator::analyze(std::vector<SchemaNode> nodes, SchemaFormat format) const {
    return analyze(std::move(nodes), format, {});
}

StructuredDataAnalysis StructuredDataValidator::analyze(std::vector<SchemaNode> nodes, SchemaFormat format,
                                                        std::vector<SchemaIssue> extraIssues) const {
    Working working;
    // Issues found while parsing come first in the result, ahead of those found in the nodes.
    working.issues = std::move(extraIssues);
    for (const SchemaNode& node : nodes) validate(node, working);

    std::vector<RichResultStatus> statuses;
    const auto& positions = positionsByFeature();
    // The states are stored by position in RichResults::all(), whereas this loop follows the
    // validator's own rule list. Looking the position up by feature name lets that list differ in
    // order or length; a feature unknown to the table is passed over.
    for (const RichResult& rule : richResults_) {
        auto found = positions.find(rule.feature);
        if (found == positions.end()) continue;
        const RuleState& state = working.rules[found->second];
        if (!state.present) continue;
        // The views are copied into owned strings here. Since they come from ordered sets, both
        // lists are sorted and free of duplicates.
        statuses.push_back(RichResultStatus{
            rule.feature,
            true,
            std::vector<std::string>(state.missingRequired.begin(), state.missingRequired.end()),
            std::vector<std::string>(state.missingRecommended.begin(), state.missingRecommended.end()),
        });
    }
    // The nodes may be moved only now, after validate has finished reading them.
    return StructuredDataAnalysis{format, std::move(nodes), std::move(working.issues), std::move(statuses)};
}

void StructuredDataValidator::validate(const SchemaNode& node, Working& working) const {
    auto& issues = working.issues;
    // Without a type there is nothing to check properties against, so validation ends here. Only a
    // top-level node is reported; a nested one stays silent.
    if (node.types.empty()) {
        if (node.isTopLevel) {
            issues.push_back(issue(SchemaIssueSeverity::error, SchemaIssueKind::missingType, {}, {}, std::nullopt,
                                   "kein @type"));
        }
        return;
    }

    for (const std::string& type : node.types) {
        if (type.empty() || vocabulary_.isKnownType(type)) continue;
        issues.push_back(issue(SchemaIssueSeverity::error, SchemaIssueKind::unknownType, type, {}, std::nullopt,
                               type + " ist kein Schema.org-Typ"));
    }

    // Property and feature issues name just the first type, even when the node has several.
    const std::string& firstType = node.types.front();
    for (const auto& [property, value] : node.properties) {
        // An unknown property gets this one issue only, as the range test sits in the else branch.
        if (!vocabulary_.isKnownProperty(property)) {
            issues.push_back(issue(SchemaIssueSeverity::error, SchemaIssueKind::unknownProperty, firstType, property,
                                   std::nullopt, property + " ist keine Schema.org-Eigenschaft"));
        } else if (std::optional<std::string> message = rangeViolation(property, value)) {
            issues.push_back(issue(SchemaIssueSeverity::error, SchemaIssueKind::rangeViolation, firstType, property,
                                   std::nullopt, std::move(*message)));
        }
    }

    const auto& entityTable = RichResults::entityRequiredProperties();
    // These requirements depend on the type alone and carry no feature. A node with two listed
    // types that share a required property gets one issue for each type.
    for (const std::string& type : node.types) {
        auto found = entityTable.find(type);
        if (found == entityTable.end()) continue;
        for (const std::string& property : found->second) {
            if (!lacks(node, property)) continue;
            issues.push_back(issue(SchemaIssueSeverity::error, SchemaIssueKind::missingRequired, type, property,
                                   std::nullopt, "Pflichtangabe von " + type + " fehlt oder ist leer"));
        }
    }

    const std::uint32_t mask = RichResults::featureMask(node.types);
    if (mask == 0) return;
    const auto& table = RichResults::all();
    for (std::size_t k = 0; k < table.size(); ++k) {
        // Bit k stands for position k of the table: a mask of 5 selects positions 0 and 2.
        if (!(mask & (std::uint32_t{1} << k))) continue;
        const RichResult& rule = table[k];
        RuleState& state = working.rules[k];
        // Set even when nothing is missing, so a complete node still yields a status, with empty
        // lists. Further nodes for the same feature add their gaps to the same state.
        state.present = true;
        for (const std::string& property : rule.required) {
            if (!lacks(node, property)) continue;
            state.missingRequired.insert(property);
            issues.push_back(issue(SchemaIssueSeverity::error, SchemaIssueKind::missingRequired, firstType, property,
                                   rule.feature, "Pflichtangabe für " + rule.feature + " fehlt"));
        }
        for (const std::string& property : rule.recommended) {
            if (!lacks(node, property)) continue;
            state.missingRecommended.insert(property);
            issues.push_back(issue(SchemaIssueSeverity::warning, SchemaIssueKind::missingRecommended, firstType,
                                   property, rule.feature, "Empfehlung für " + rule.feature + " fehlt"));
        }
    }
}

std::optional<std::string> StructuredDataValidator::rangeViolation(std::string_view property,
                                                                   const JSONLDValue& value) const {
    const std::vector<std::string>& ranges = vocabulary_.ranges(property);
    // Without known ranges there is nothing to compare, so any value is accepted.
    if (ranges.empty()) return std::nullopt;
    std::vector<std::string_view> dataRanges;
    dataRanges.reserve(ranges.size());
    for (const std::string& range : ranges) {
        // A range that is a class of items means the property may hold an item: not checked.
        if (!vocabulary_.isDataType(range)) return std::nullopt;
        dataRanges.emplace_back(range);
    }
    if (matches(value, dataRanges)) return std::nullopt;
    // For the ranges Number and Text and the value true, this builds "erwartet Number/Text, Wert
    // ist ein Boolescher Wert".
    std::string message = "erwartet ";
    for (std::size_t k = 0; k < dataRanges.size(); ++k) {
        if (k > 0) message += '/';
        message += dataRanges[k];
    }
    message += ", Wert ist ";
    message += kindWord(value);
    return message;
}

bool StructuredDataValidator::matches(const JSONLDValue& value, const std::vector<std::string_view>& dataRanges) {
    // A list has to fit one data type as a whole. With Integer and Text allowed, [1, "a"] fails:
    // "a" is no Integer and 1 is no Text.
    for (std::string_view dataType : dataRanges) {
        if (valueMatches(value, dataType)) return true;
    }
    return false;
}

bool StructuredDataValidator::valueMatches(const JSONLDValue& value, std::string_view dataType) {
    if (!value.isArray()) return scalarMatches(value, dataType);
    // Depth-first over nested lists with an explicit stack: every element, in order, must match;
    // an empty list matches.
    struct Frame {
        const JSONLDValue::Array* array;
        std::size_t next;
    };
    std::vector<Frame> stack{{value.asArray(), 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.array->size()) {
            stack.pop_back();
            continue;
        }
        // The index advances before the push below, because push_back may reallocate the stack and
        // leave top dangling. For [1, [2, "x"], 3] and Integer, 1 and 2 pass and "x" ends the
        // check before 3 is reached.
        const JSONLDValue& element = (*top.array)[top.next++];
        if (const JSONLDValue::Array* inner = element.asArray()) {
            stack.push_back({inner, 0});
        } else if (!scalarMatches(element, dataType)) {
            return false;
        }
    }
    return true;
}

std::string_view StructuredDataValidator::kindWord(const JSONLDValue& value) noexcept {
    switch (value.kind()) {
        case JSONLDValue::Kind::number: return "eine Zahl";
        case JSONLDValue::Kind::string: return "Text";
        case JSONLDValue::Kind::array: return "eine Liste";
        case JSONLDValue::Kind::object: return "ein Objekt";
        case JSONLDValue::Kind::null: return "null";
        case JSONLDValue::Kind::boolean: return "ein Boolescher Wert";
    }
    return "null";
}

}  // namespace tessel::schema
