// A heuristic reader of ICU's pattern syntax that finds the two shapes behind most
// catastrophic backtracking: a repeated group whose body can itself repeat ambiguously,
// such as (a+)+ or (\w+\s?)+, and a repeated group with overlapping alternatives, such as
// (a|ab)*. It is a first line only; the time limit of the search catches what slips by.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/Text.h>
#include "TesselParse/CustomSearch.h"

namespace tessel::parse {

namespace {

enum class Quantifier : std::uint8_t { none, optional, boundedMandatory, unboundedOptional, unboundedMandatory };

struct Atom {
    bool group = false;
    std::vector<std::vector<Atom>> alternatives;  // only for groups
    Quantifier quantifier = Quantifier::none;
    std::string source;  // the characters from the atom's start through its quantifier
    // Derived once the atom is read, from its parts.
    bool canMatchEmpty = false;
    bool hasAmbiguousAlternative = false;  // a group with an ambiguously repeatable alternative
    bool dangerous = false;
};

void classify(Atom& atom);

using Alternatives = std::vector<std::vector<Atom>>;

// Deeper nesting than this is not followed; such a pattern goes to the compiler unjudged.
constexpr std::size_t maxDepth = 200;

class Reader {
public:
    explicit Reader(std::string_view pattern) : characters_(core::text::graphemeClusters(pattern)) {}

    std::optional<Alternatives> parse() { return alternatives(false, 0); }

private:
    bool atEnd() const { return position_ >= characters_.size(); }
    std::string_view current() const { return characters_[position_]; }

    std::optional<Alternatives> alternatives(bool inGroup, std::size_t depth) {
        if (depth > maxDepth) return std::nullopt;
        Alternatives result(1);
        while (true) {
            if (atEnd()) {
                if (inGroup) return std::nullopt;
                return result;
            }
            std::string_view c = current();
            if (c == "|") {
                ++position_;
                result.emplace_back();
                continue;
            }
            if (c == ")") {
                if (!inGroup) return std::nullopt;
                ++position_;
                return result;
            }
            std::optional<Atom> next = atom(depth);
            if (!next) return std::nullopt;
            result.back().push_back(std::move(*next));
        }
    }

    std::optional<Atom> atom(std::size_t depth) {
        std::size_t start = position_;
        Atom result;
        std::string_view c = current();
        if (c == "(") {
            ++position_;
            if (!atEnd() && current() == "?") {
                while (!atEnd() && current() != ":" && current() != ")" && current() != "=" && current() != "!" &&
                       current() != "<") {
                    ++position_;
                }
                if (atEnd()) return std::nullopt;
                if (current() != ")") ++position_;
            }
            std::optional<Alternatives> inner = alternatives(true, depth + 1);
            if (!inner) return std::nullopt;
            result.group = true;
            result.alternatives = std::move(*inner);
        } else if (c == "[") {
            ++position_;
            if (!atEnd() && current() == "^") ++position_;
            if (!atEnd() && current() == "]") ++position_;
            bool closed = false;
            while (!atEnd()) {
                if (current() == "\\") {
                    position_ = std::min(position_ + 2, characters_.size());
                    continue;
                }
                if (current() == "]") {
                    ++position_;
                    closed = true;
                    break;
                }
                ++position_;
            }
            if (!closed) return std::nullopt;
        } else if (c == "\\") {
            position_ = std::min(position_ + 2, characters_.size());
        } else {
            ++position_;
        }
        result.quantifier = quantifier();
        for (std::size_t i = start; i < position_; ++i) result.source += characters_[i];
        classify(result);
        return result;
    }

    Quantifier quantifier() {
        if (atEnd()) return Quantifier::none;
        Quantifier result = Quantifier::none;
        std::string_view c = current();
        if (c == "+") {
            result = Quantifier::unboundedMandatory;
            ++position_;
        } else if (c == "*") {
            result = Quantifier::unboundedOptional;
            ++position_;
        } else if (c == "?") {
            result = Quantifier::optional;
            ++position_;
        } else if (c == "{") {
            std::size_t close = position_ + 1;
            while (close < characters_.size() && characters_[close] != "}") ++close;
            if (close >= characters_.size()) return Quantifier::none;  // the "{" is read as an atom
            std::string text;
            for (std::size_t i = position_ + 1; i < close; ++i) text += characters_[i];
            std::size_t comma = text.find(',');
            std::int64_t minimum = core::text::parseStrictInteger(std::string_view(text).substr(0, comma)).value_or(0);
            bool unbounded = comma != std::string::npos && comma + 1 == text.size();
            if (unbounded) {
                result = minimum < 1 ? Quantifier::unboundedOptional : Quantifier::unboundedMandatory;
            } else {
                result = minimum < 1 ? Quantifier::optional : Quantifier::boundedMandatory;
            }
            position_ = close + 1;
        } else {
            return Quantifier::none;
        }
        if (!atEnd() && (current() == "?" || current() == "+")) ++position_;  // lazy or possessive
        return result;
    }

    std::vector<std::string_view> characters_;
    std::size_t position_ = 0;
};

bool isUnbounded(Quantifier quantifier) {
    return quantifier == Quantifier::unboundedOptional || quantifier == Quantifier::unboundedMandatory;
}

// Whether one of the sequence's atoms can repeat on its own while all the others can
// match nothing, so that a repetition around the sequence splits the same input many ways.
bool ambiguouslyRepeatable(const std::vector<Atom>& sequence) {
    std::size_t mandatory = 0;
    for (const Atom& atom : sequence) {
        if (!atom.canMatchEmpty) ++mandatory;
    }
    if (mandatory >= 2) return false;
    for (const Atom& atom : sequence) {
        if (!isUnbounded(atom.quantifier) && !atom.hasAmbiguousAlternative) continue;
        if (mandatory - (atom.canMatchEmpty ? 0 : 1) == 0) return true;
    }
    return false;
}

// Whether one non-empty alternative begins with another (equal ones included), counted
// in whole characters under canonical equivalence. Sorted composed forms put every string
// right before the strings it is a byte prefix of, so only those runs are compared.
bool alternativesOverlap(const Alternatives& alternatives) {
    std::vector<std::string> sources;
    for (const std::vector<Atom>& alternative : alternatives) {
        std::string source;
        for (const Atom& atom : alternative) source += atom.source;
        if (!source.empty()) sources.push_back(core::text::nfc(source));
    }
    std::sort(sources.begin(), sources.end());
    for (std::size_t i = 0; i + 1 < sources.size(); ++i) {
        const std::string& shorter = sources[i];
        for (std::size_t j = i + 1; j < sources.size() && sources[j].starts_with(shorter); ++j) {
            if (core::text::isGraphemeBoundary(sources[j], shorter.size())) return true;
        }
    }
    return false;
}

// Fills the derived facts of a freshly read atom from those of its parts.
void classify(Atom& atom) {
    atom.canMatchEmpty = atom.quantifier == Quantifier::optional || atom.quantifier == Quantifier::unboundedOptional;
    if (!atom.group) return;
    bool innerDanger = false;
    for (const std::vector<Atom>& alternative : atom.alternatives) {
        bool allEmpty = true;
        for (const Atom& inner : alternative) {
            allEmpty = allEmpty && inner.canMatchEmpty;
            innerDanger = innerDanger || inner.dangerous;
        }
        if (allEmpty) atom.canMatchEmpty = true;
        if (!atom.hasAmbiguousAlternative && ambiguouslyRepeatable(alternative)) atom.hasAmbiguousAlternative = true;
    }
    bool repeated = isUnbounded(atom.quantifier);
    atom.dangerous = innerDanger || (repeated && atom.hasAmbiguousAlternative) ||
                     (repeated && atom.alternatives.size() >= 2 && alternativesOverlap(atom.alternatives));
}

}  // namespace

bool CatastrophicPatternDetector::looksCatastrophic(std::string_view pattern) {
    std::optional<Alternatives> parsed = Reader(pattern).parse();
    if (!parsed) return false;
    for (const std::vector<Atom>& alternative : *parsed) {
        for (const Atom& atom : alternative) {
            if (atom.dangerous) return true;
        }
    }
    return false;
}

}  // namespace tessel::parse
