// Judges the visible texts of a page's ordinary links: empty anchors, image-only anchors,
// generic wording ("hier", "weiterlesen") and one text pointing to several targets.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TesselParse/ExtractedPage.h"

namespace tessel::parse {

struct AnchorTextFinding {
    std::string url;
    std::optional<std::string> originalText;
    std::string normalizedText;
    bool isEmpty = false;
    bool isImageOnly = false;
    bool isGeneric = false;
    bool operator==(const AnchorTextFinding&) const = default;
};

struct AnchorTextInconsistency {
    std::string normalizedText;
    std::vector<std::string> targets;  // distinct, ascending, two or more
    bool operator==(const AnchorTextInconsistency&) const = default;
};

struct AnchorTextAnalysisResult {
    std::vector<AnchorTextFinding> findings;
    std::vector<AnchorTextInconsistency> inconsistentTargets;
    bool operator==(const AnchorTextAnalysisResult&) const = default;
};

class AnchorTextAnalyzer {
public:
    // Normalises every member; texts that normalise alike collapse into one.
    explicit AnchorTextAnalyzer(const std::set<std::string>& genericTexts);

    static const std::vector<std::string>& standardGenericTexts();
    // Shared analyzer over the normalised standard texts, built once.
    static const AnchorTextAnalyzer& standard();

    // White space collapsed to single blanks, trimmed, lower-cased, composed (NFC).
    static std::string normalize(std::string_view text);

    const std::set<std::string>& genericTexts() const { return genericTexts_; }

    AnchorTextAnalysisResult analyze(const ExtractedPage& page) const;

private:
    std::set<std::string> genericTexts_;  // normalised
};

}  // namespace tessel::parse
