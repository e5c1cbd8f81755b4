/*
 * Turns stored flags, sizes and issue kinds into German phrases and answers two yes-or-no
 * questions about a row. Flag sets are worded by walking a fixed table and testing each flag, so
 * the table's order is the order of the output. The other texts are put together from a lead
 * phrase and optional parts with shared separators. Nothing is kept between calls.
 */
#include <ProblemRules/FindingsText.h>

#include <array>
#include <utility>

#include <TesselParse/HreflangValidator.h>
#include <TesselParse/ImageDimensions.h>

namespace pelmora {

using tessel::store::CustomFindingFlags;
using tessel::store::ImageFlags;
using tessel::store::SecurityHeaderFlags;
using tessel::store::StructuredDataIssueKind;

namespace {

// A std::string and not a character array, because the functions below write ")" + dash, and two
// plain literals cannot be added.
const std::string dash = " \u2014 ";
const std::string times = "\u00D7";

// The display order of the image texts, which is not the order of the bits.
const std::array<std::pair<ImageFlags, const char*>, 7> imageTexts{{
    {ImageFlags::backgroundImage, "Hintergrundbild"},
    {ImageFlags::altMissing, "alt fehlt"},
    {ImageFlags::altEmpty, "alt ist leer"},
    {ImageFlags::altLooksLikeFilename, "alt sieht wie ein Dateiname aus"},
    {ImageFlags::altTooLong, "alt ist zu lang (> 100 Zeichen)"},
    {ImageFlags::widthMissing, "Breite fehlt"},
    {ImageFlags::heightMissing, "Höhe fehlt"},
}};

// The order here is the order of the returned texts. A flag without an entry yields no text, so a
// new flag needs a line here and a matching array size.
const std::array<std::pair<SecurityHeaderFlags, const char*>, 9> securityTexts{{
    {SecurityHeaderFlags::missingHSTS, "Strict-Transport-Security fehlt"},
    {SecurityHeaderFlags::hstsMaxAgeZero, "Strict-Transport-Security mit max-age=0"},
    {SecurityHeaderFlags::missingContentTypeOptions, "X-Content-Type-Options fehlt"},
    {SecurityHeaderFlags::invalidContentTypeOptions, "X-Content-Type-Options ungültig"},
    {SecurityHeaderFlags::missingCSP, "Content-Security-Policy fehlt"},
    {SecurityHeaderFlags::missingClickjackingProtection, "Kein Clickjacking-Schutz (X-Frame-Options/CSP frame-ancestors)"},
    {SecurityHeaderFlags::invalidFrameOptions, "X-Frame-Options ungültig"},
    {SecurityHeaderFlags::missingReferrerPolicy, "Referrer-Policy fehlt"},
    {SecurityHeaderFlags::invalidReferrerPolicy, "Referrer-Policy ungültig"},
}};

// There is no default branch, so a compiler that checks switches can point out a kind without a
// text. A value outside the listed kinds leaves the switch and gives the empty text.
const char* structuredKindText(StructuredDataIssueKind kind) {
    switch (kind) {
    case StructuredDataIssueKind::parseError: return "Kein gültiges JSON — der Block wird komplett verworfen";
    case StructuredDataIssueKind::missingContext: return "@context fehlt oder zeigt nicht auf schema.org";
    case StructuredDataIssueKind::missingType: return "@type fehlt";
    case StructuredDataIssueKind::unknownType: return "Unbekannter Typ";
    case StructuredDataIssueKind::unknownProperty: return "Unbekannte Eigenschaft";
    case StructuredDataIssueKind::rangeViolation: return "Werttyp passt nicht zur Eigenschaft";
    case StructuredDataIssueKind::missingRequired: return "Pflichtangabe fehlt oder ist leer";
    case StructuredDataIssueKind::missingRecommended: return "Empfehlung fehlt";
    }
    return "";
}

}  // namespace

// An empty flag set gives an empty list. With altMissing and widthMissing set, the result is "alt
// fehlt", "Breite fehlt", whatever their bit positions.
std::vector<std::string> FindingsText::imageFlags(ImageFlags flags) {
    std::vector<std::string> texts;
    for (const auto& [flag, text] : imageTexts) {
        if (flags.contains(flag)) {
            texts.emplace_back(text);
        }
    }
    return texts;
}

// The decision is left to ImageDimensions; this function only words it. If 1200×800 drawn at
// 600×400 is judged downscaled, the text is "falsch skaliert (herunterskaliert) — 1200×800 wird
// 600×400 angezeigt".
std::optional<std::string> FindingsText::imageSizeIssue(const tessel::store::ImageSize& size) {
    using tessel::parse::ImageDimensions;
    const auto issue =
        ImageDimensions::sizeIssue(size.naturalWidth, size.naturalHeight, size.renderedWidth, size.renderedHeight);
    if (!issue) {
        return std::nullopt;
    }
    // Every issue other than downscaled is worded as upscaled, so a further kind of issue would
    // need its own branch here.
    const char* direction = *issue == ImageDimensions::SizeIssue::downscaled ? "herunterskaliert" : "hochskaliert";
    return std::string("falsch skaliert (") + direction + ")" + dash + std::to_string(size.naturalWidth) + times +
           std::to_string(size.naturalHeight) + " wird " + std::to_string(size.renderedWidth) + times +
           std::to_string(size.renderedHeight) + " angezeigt";
}

// The source word is chosen by precedence: snippet, then extraction, then search when neither flag
// is set. For the name "Preis", 3 matches and fromExtraction alone, the text is "Preis (Selektor)
// — 3 Treffer".
std::string FindingsText::customFinding(std::string_view name, std::int64_t matchCount, CustomFindingFlags flags) {
    const bool snippet = flags.contains(CustomFindingFlags::fromSnippet);
    const char* source = snippet ? "Schnipsel" : flags.contains(CustomFindingFlags::fromExtraction) ? "Selektor" : "Suche";
    std::string text = std::string(name) + " (" + source;
    // The order of these branches matters: an invalid rule wins over a rejected pattern, and both
    // win over the count. The match count is therefore shown only for rules that are neither, and
    // never for a snippet. Each branch closes the parenthesis opened above.
    if (flags.contains(CustomFindingFlags::invalidRule)) {
        text += snippet ? ")" + dash + "scheiterte" : ")" + dash + "Regel ungültig, lief nie";
    } else if (flags.contains(CustomFindingFlags::rejectedAsUnsafe)) {
        text += ")" + dash + "Muster als katastrophal rückverfolgend abgelehnt";
    } else if (snippet) {
        text += ")";
    } else {
        text += ")" + dash + std::to_string(matchCount) + " Treffer";
    }
    return text;
}

std::string FindingsText::structuredDataIssue(StructuredDataIssueKind kind, std::string_view type,
                                              std::string_view property, std::string_view feature) {
    std::string text = structuredKindText(kind);
    // The separator is added with its part, so an empty part leaves no stray dash. missingRequired
    // with "Product", "name" and no feature gives "Pflichtangabe fehlt oder ist leer — Product —
    // name".
    for (const std::string_view part : {type, property, feature}) {
        if (!part.empty()) {
            text += dash;
            text += part;
        }
    }
    return text;
}

std::vector<std::string> FindingsText::securityHeaderFindings(SecurityHeaderFlags flags) {
    std::vector<std::string> texts;
    for (const auto& [flag, text] : securityTexts) {
        if (flags.contains(flag)) {
            texts.emplace_back(text);
        }
    }
    return texts;
}

// The alternates are rebuilt in the validator's own type, in their stored order, and a single
// reported issue is enough for true.
bool rowHasHreflangIssue(const std::vector<tessel::store::HreflangInput>& alternates, std::string_view pageURL) {
    if (alternates.empty()) {
        return false;
    }
    std::vector<tessel::parse::HreflangAlternate> inHead;
    inHead.reserve(alternates.size());
    for (const auto& alternate : alternates) {
        inHead.push_back({alternate.hreflang, alternate.url, true});
    }
    return !tessel::parse::HreflangValidator::validate(inHead, pageURL).empty();
}

// Stops at the first image that matches; a row without images gives false.
bool rowHasImageWithoutAlt(const std::vector<tessel::store::ImageFindingInput>& images) {
    // Each flag on its own: contains() of the two together would ask for both at once.
    for (const auto& image : images) {
        if (image.flags.contains(ImageFlags::altMissing) || image.flags.contains(ImageFlags::altEmpty)) {
            return true;
        }
    }
    return false;
}

}  // namespace pelmora
