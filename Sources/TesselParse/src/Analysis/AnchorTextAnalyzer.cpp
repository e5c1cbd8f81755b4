/*
 * Judges the anchor texts of one page's links and finds texts that lead to different addresses.
 * Link texts and the generic list both pass through normalize, so they compare regardless of case,
 * spacing and composed or decomposed spelling. analyze makes one finding per anchor link, in link
 * order, and meanwhile groups the addresses by text for the inconsistency list.
 */
#include "TesselParse/AnchorTextAnalyzer.h"

#include <algorithm>
#include <map>

#include <TesselCore/Text.h>

namespace tessel::parse {

namespace text = tessel::core::text;

std::string AnchorTextAnalyzer::normalize(std::string_view input) {
    std::string joined;
    joined.reserve(input.size());
    bool pendingBlank = false;
    for (auto [scalar, offset] : text::ScalarRange(input)) {
        if (text::isWhiteSpace(scalar)) {
            // The blank is written only once another character follows, which drops leading and
            // trailing white space and collapses runs: "  Klicken   Sie " becomes "klicken sie".
            pendingBlank = !joined.empty();
            continue;
        }
        if (pendingBlank) {
            joined += ' ';
            pendingBlank = false;
        }
        text::appendUTF8(joined, scalar);
    }
    // Equality of texts is canonical equivalence: group and compare the composed form.
    return text::nfc(text::lowercased(joined));
}

AnchorTextAnalyzer::AnchorTextAnalyzer(const std::set<std::string>& genericTexts) {
    for (const auto& member : genericTexts) genericTexts_.insert(normalize(member));
}

const std::vector<std::string>& AnchorTextAnalyzer::standardGenericTexts() {
    static const std::vector<std::string> texts = {"hier", "mehr", "weiterlesen", "klicken sie hier"};
    return texts;
}

const AnchorTextAnalyzer& AnchorTextAnalyzer::standard() {
    static const AnchorTextAnalyzer analyzer(
        std::set<std::string>(standardGenericTexts().begin(), standardGenericTexts().end()));
    return analyzer;
}

AnchorTextAnalysisResult AnchorTextAnalyzer::analyze(const ExtractedPage& page) const {
    AnchorTextAnalysisResult result;
    // Keys are NFC, so byte order is the scalar order the inconsistency list is sorted by.
    std::map<std::string, std::vector<std::string>> targetsByText;
    for (const auto& link : page.links) {
        if (link.kind != LinkKind::anchor) continue;
        AnchorTextFinding finding;
        finding.url = link.url;
        finding.originalText = link.anchorText;
        finding.normalizedText = link.anchorText ? normalize(*link.anchorText) : std::string();
        // Missing and blank texts both end here and stay out of targetsByText, so links without
        // text to different pages raise no inconsistency.
        if (finding.normalizedText.empty()) {
            finding.isEmpty = true;
            finding.isImageOnly = link.flags.contains(LinkFlags::containsImage);
        } else {
            finding.isGeneric = !genericTexts_.empty() && genericTexts_.count(finding.normalizedText) != 0;
            targetsByText[finding.normalizedText].push_back(link.url);
        }
        result.findings.push_back(std::move(finding));
    }
    for (auto& [normalizedText, targets] : targetsByText) {
        // unique removes only equal neighbours, so sorting must come first. Targets b, a, b shrink
        // to a, b and are reported; a, a shrinks to one and is not.
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        if (targets.size() >= 2) result.inconsistentTargets.push_back({normalizedText, std::move(targets)});
    }
    return result;
}

}  // namespace tessel::parse
