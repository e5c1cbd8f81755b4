#include "TesselCore/JSONFields.h"

#include "TesselCore/Describe.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessel::core {

JSONDecodingError JSONDecodingError::keyNotFound(std::string_view path) {
    return JSONDecodingError(describeCase("keyNotFound", path));
}
JSONDecodingError JSONDecodingError::valueNotFound(std::string_view path) {
    return JSONDecodingError(describeCase("valueNotFound", path));
}
JSONDecodingError JSONDecodingError::typeMismatch(std::string_view path) {
    return JSONDecodingError(describeCase("typeMismatch", path));
}
JSONDecodingError JSONDecodingError::dataCorrupted(std::string_view path) {
    return JSONDecodingError(describeCase("dataCorrupted", path));
}

JSONDecodingError JSONDecodingError::nestedTooDeep() {
    return JSONDecodingError("JSON ist tiefer als " + std::to_string(maxNestingDepth) + " Ebenen verschachtelt.");
}

namespace {

// The deepest nesting of objects and arrays in the text, counting brackets outside strings.
// Exact for valid JSON; for text that is not, exact up to the first error, which is as far as
// the parser builds a tree.
int nestingDepth(std::string_view bytes) noexcept {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Reads the text as a parser would but builds nothing: only the nesting is followed, in the
// parser's own bit stack (one bit a level), so a hostile answer of millions of levels costs a
// pass over its bytes and a few hundred KiB instead of a tree or a stack of pointers. Throws
// the parser's syntax error where the text breaks, else nestedTooDeep when some container lies
// deeper than the limit; text that is neither passes.
class DepthCheck {
public:
    static void run(std::string_view bytes) {
        DepthCheck check;
        (void)nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &check);
        if (check.tooDeep_) {
            throw JSONDecodingError::nestedTooDeep();
        }
    }

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(nlohmann::json::number_integer_t) { return true; }
    bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
    bool number_float(nlohmann::json::number_float_t, const nlohmann::json::string_t&) { return true; }
    bool string(nlohmann::json::string_t&) { return true; }
    bool binary(nlohmann::json::binary_t&) { return true; }
    bool key(nlohmann::json::string_t&) { return true; }
    bool start_object(std::size_t) { return open(); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return close(); }
    // The text goes on being read after the limit: a syntax error anywhere still wins.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

private:
    bool open() {
        if (++depth_ > maxNestingDepth) tooDeep_ = true;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    bool tooDeep_ = false;
};

}  // namespace

nlohmann::json parseUserJSON(std::string_view bytes) {
    // The parser with a callback scans the whole parent container each time an object ends
    // (to drop discarded values), which is quadratic in a long array of objects: a service
    // answer of 25,000 rows. Text that is shallow enough is parsed as it is; deeper text is
    // refused by the depth check before any tree exists.
    if (nestingDepth(bytes) > maxNestingDepth) {
        DepthCheck::run(bytes);
    }
    return nlohmann::json::parse(bytes.begin(), bytes.end());
}

const JSONShape* JSONShape::member(std::string_view name) const noexcept {
    const JSONShape* any = nullptr;
    for (const auto& [key, node] : members) {
        if (key == name) {
            return &node;
        }
        if (key == "*") {
            any = &node;
        }
    }
    return any;
}

namespace {

// Which shape node each open container follows while the parser runs. The parser reports the
// nesting depth with every event but leaves out the end events of dropped containers, so the
// stack is cut back to the reported depth at each event instead of popped at the ends.
class ShapeFilter {
public:
    explicit ShapeFilter(const JSONShape& root) : root_(root) {}

    bool tooDeep() const noexcept { return tooDeep_; }

    bool operator()(int depth, nlohmann::json::parse_event_t event, const nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (tooDeep_) {
            return false;
        }
        const auto level = static_cast<std::size_t>(depth);
        switch (event) {
            case Event::object_start:
            case Event::array_start: {
                if (depth >= maxNestingDepth) {
                    tooDeep_ = true;
                    return false;
                }
                frames_.resize(level);
                const JSONShape* node = &root_;
                if (level > 0) {
                    const Frame& parent = frames_[level - 1];
                    node = parent.isArray ? parent.node : parent.pendingMember;
                }
                frames_.push_back(Frame{node, event == Event::array_start, nullptr});
                return node != nullptr;
            }
            case Event::key: {
                frames_.resize(level);
                Frame& container = frames_[level - 1];
                const JSONShape* node = container.node;
                if (node != nullptr && !node->members.empty()) {
                    node = node->member(parsed.get_ref<const std::string&>());
                }
                container.pendingMember = node;
                return node != nullptr;
            }
            case Event::object_end:
            case Event::array_end:
            case Event::value: return true;
        }
        return true;
    }

private:
    struct Frame {
        const JSONShape* node;  // none inside a dropped value
        bool isArray;
        const JSONShape* pendingMember;  // the node of the member whose key came last
    };
    const JSONShape& root_;
    std::vector<Frame> frames_;
    bool tooDeep_ = false;
};

}  // namespace

nlohmann::json parseUserJSON(std::string_view bytes, const JSONShape& shape) {
    if (nestingDepth(bytes) > maxNestingDepth) {
        DepthCheck::run(bytes);
    }
    ShapeFilter filter(shape);
    const nlohmann::json::parser_callback_t callback = [&filter](int depth, nlohmann::json::parse_event_t event,
                                                                 nlohmann::json& parsed) {
        return filter(depth, event, parsed);
    };
    nlohmann::json parsed = nlohmann::json::parse(bytes.begin(), bytes.end(), callback);
    if (filter.tooDeep()) {
        throw JSONDecodingError::nestedTooDeep();
    }
    return parsed;
}

JSONFields::JSONFields(const nlohmann::json& value, std::string path) : value_(value), path_(std::move(path)) {
    if (!value_.is_object()) {
        throw JSONDecodingError::typeMismatch(path_);
    }
}

std::string JSONFields::childPath(std::string_view key) const {
    if (path_.empty()) {
        return std::string(key);
    }
    std::string out = path_;
    out += '.';
    out += key;
    return out;
}

std::string JSONFields::elementPath(std::string_view arrayPath, std::size_t index) {
    std::string out(arrayPath);
    out += '[';
    out += std::to_string(index);
    out += ']';
    return out;
}

const nlohmann::json& JSONFields::require(std::string_view key) const {
    const auto found = value_.find(key);
    if (found == value_.end()) {
        throw JSONDecodingError::keyNotFound(childPath(key));
    }
    if (found->is_null()) {
        throw JSONDecodingError::valueNotFound(childPath(key));
    }
    return *found;
}

bool JSONFields::requireBool(std::string_view key) const {
    const auto& value = require(key);
    if (!value.is_boolean()) {
        throw JSONDecodingError::typeMismatch(childPath(key));
    }
    return value.get<bool>();
}

std::optional<std::int64_t> JSONFields::wholeNumber(const nlohmann::json& value) noexcept {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is exactly representable; every double below it and at or above -2^63 fits.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(number) || std::trunc(number) != number || number >= limit || number < -limit) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

std::int64_t JSONFields::requireInt(std::string_view key) const {
    const auto& value = require(key);
    if (!value.is_number()) {
        throw JSONDecodingError::typeMismatch(childPath(key));
    }
    const auto number = wholeNumber(value);
    if (!number) {
        throw JSONDecodingError::dataCorrupted(childPath(key));
    }
    return *number;
}

bool JSONFields::has(std::string_view key) const {
    const auto found = value_.find(key);
    return found != value_.end() && !found->is_null();
}

std::optional<std::int64_t> JSONFields::optionalInt(std::string_view key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    return requireInt(key);
}

std::optional<double> JSONFields::optionalNumber(std::string_view key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    return requireNumber(key);
}

double JSONFields::requireNumber(std::string_view key) const {
    const auto& value = require(key);
    if (!value.is_number()) {
        throw JSONDecodingError::typeMismatch(childPath(key));
    }
    return value.get<double>();
}

std::optional<std::string> JSONFields::optionalString(std::string_view key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    return requireString(key);
}

const nlohmann::json* JSONFields::optionalArray(std::string_view key) const {
    if (!has(key)) {
        return nullptr;
    }
    return &requireArray(key);
}

const nlohmann::json* JSONFields::optionalObject(std::string_view key) const {
    if (!has(key)) {
        return nullptr;
    }
    return &requireObject(key);
}

std::string JSONFields::requireString(std::string_view key) const {
    const auto& value = require(key);
    if (!value.is_string()) {
        throw JSONDecodingError::typeMismatch(childPath(key));
    }
    return value.get<std::string>();
}

std::string JSONFields::requireUUID(std::string_view key) const {
    auto canonical = canonicalUUID(requireString(key));
    if (!canonical) {
        throw JSONDecodingError::dataCorrupted(childPath(key));
    }
    return std::move(*canonical);
}

const nlohmann::json& JSONFields::requireArray(std::string_view key) const {
    const auto& value = require(key);
    if (!value.is_array()) {
        throw JSONDecodingError::typeMismatch(childPath(key));
    }
    return value;
}

const nlohmann::json& JSONFields::requireObject(std::string_view key) const {
    const auto& value = require(key);
    if (!value.is_object()) {
        throw JSONDecodingError::typeMismatch(childPath(key));
    }
    return value;
}

std::optional<std::string> canonicalUUID(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        char& c = out[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return std::nullopt;
            }
        } else if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace tessel::core
