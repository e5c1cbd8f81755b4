// The German wording of the findings whose text depends on a flag set or on several fields
// (image flags and scaling, custom extraction and search results, structured-data issues,
// security headers), and the two row predicates that the problem rules and the inspector
// share, so that a row the sidebar counts is the row the inspector marks.
//
// Pure functions of their arguments: the texts depend on which flags are set, never on their
// bit values. Separators are fixed: " — " (U+2014) and "×" (U+00D7); numbers are plain digits.
// (The reports word image flags their own way, in TesselExport.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselStore/PageFindingsModel.h>
#include <TesselStore/URLTypes.h>

namespace pelmora {

struct FindingsText {
    FindingsText() = delete;

    // One text per flag set, in this order: "Hintergrundbild", "alt fehlt", "alt ist leer",
    // "alt sieht wie ein Dateiname aus", "alt ist zu lang (> 100 Zeichen)", "Breite fehlt",
    // "Höhe fehlt". hasSrcset has no text.
    static std::vector<std::string> imageFlags(tessel::store::ImageFlags flags);
    // "falsch skaliert (herunterskaliert|hochskaliert) — NW×NH wird RW×RH angezeigt", or
    // nothing when the image is drawn at a fitting size or a size is unknown (0).
    static std::optional<std::string> imageSizeIssue(const tessel::store::ImageSize& size);
    // "<name> (<Schnipsel|Selektor|Suche>" and the outcome: ") — scheiterte",
    // ") — Regel ungültig, lief nie", ") — Muster als katastrophal rückverfolgend abgelehnt",
    // ")" or ") — <n> Treffer".
    static std::string customFinding(std::string_view name, std::int64_t matchCount,
                                     tessel::store::CustomFindingFlags flags);
    // The kind's text, then type, property and feature where not empty, joined by " — ".
    static std::string structuredDataIssue(tessel::store::StructuredDataIssueKind kind, std::string_view type,
                                           std::string_view property, std::string_view feature);
    // One text per flag set, in flag order.
    static std::vector<std::string> securityHeaderFindings(tessel::store::SecurityHeaderFlags flags);
};

// The row's alternates, each taken as in the head, draw any issue of the hreflang validator
// against `pageURL`; false for no alternates (the validator is not asked).
bool rowHasHreflangIssue(const std::vector<tessel::store::HreflangInput>& alternates, std::string_view pageURL);

// Any of the row's images lacks its alt text (altMissing or altEmpty). Images that have alt
// text never count, whatever else their flags say.
bool rowHasImageWithoutAlt(const std::vector<tessel::store::ImageFindingInput>& images);

}  // namespace pelmora
