// The fifteen families of `PageFindings`. Each names the list of `PageFindingsRow` it stores
// (`input`), its child columns (members, listed in child order in `columns`), how one item is
// put into them and how item i is read back. `put` is run three times per appended row: to
// size the blob texts, to intern the pooled texts, and to write; so an item's pooled texts are
// interned and written in the same order by construction.
//
// put(column, value): a plain column takes its element type; a text column takes a
// `std::string_view` or an optional text (nothing and "" are stored as no text); a pool column
// takes a `std::string` (always interned), an optional text (nothing is no id) or `EmptyAsNone`.
// get: `get.text(column, i)` / `get.optionalText(…)` for text columns, `get.pooled(column, i)`
// ("" for no id) / `get.optionalPooled(…)` for pool columns.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>

#include "TesselStore/PageFindingsModel.h"
#include "TesselStore/detail/FindingsFamily.h"

namespace tessel::store::detail {

// Holds the value as given, with no notion of an absent one. Enums, flag sets and counts therefore
// have to be reduced to the element type in each family's put and rebuilt in its get.
template <class T>
using Plain = GrowableColumn<T>;
using Text = FindingsTextColumn;
// The pool is part of the column's type, so the declaration alone decides which pool a text goes
// to. Columns that name the same pool, such as loadingID and formatID of ImageFamily, have the
// same type and can be swapped by mistake without a compile error.
template <FindingsPool P>
using Pooled = FindingsPoolColumn<P>;

// One hreflang annotation per item: the tag goes through a pool, while the address is written to
// the text column as it comes.
struct HreflangFamily : FindingsFamily<HreflangFamily> {
    static constexpr auto input = &PageFindingsRow::hreflang;
    Pooled<FindingsPool::hreflangTagPool> tagID;
    Text url;
    // Has to stand below the columns, because the initializer of a static member sees only names
    // declared above it. The tuple's type is deduced from the list, so reordering the entries
    // changes both that type and the child order.
    static constexpr std::tuple columns{&HreflangFamily::tagID, &HreflangFamily::url};

    // The family arrives as a deduced type instead of through this, so one body serves every pass
    // and compiles for a const or a mutable family, whichever the caller hands in.
    template <class F, class Put>
    static void put(F& f, const HreflangInput& x, Put& put) {
        put(f.tagID, x.hreflang);
        // The explicit view picks the form a text column accepts for a text that is not optional.
        put(f.url, std::string_view(x.url));
    }
    template <class Get>
    HreflangInput get(std::size_t i, const Get& get) const {
        // The braces fill HreflangInput by position, so this order follows the input struct and
        // not necessarily the column list.
        return {get.pooled(tagID, i), get.text(url, i)};
    }
};

struct HeadIssueFamily : FindingsFamily<HeadIssueFamily> {
    static constexpr auto input = &PageFindingsRow::headIssues;
    Plain<std::uint8_t> kind;
    Pooled<FindingsPool::tagNamePool> tagID;
    static constexpr std::tuple columns{&HeadIssueFamily::kind, &HeadIssueFamily::tagID};

    template <class F, class Put>
    static void put(F& f, const HeadIssueInput& x, Put& put) {
        put(f.kind, static_cast<std::uint8_t>(x.kind));
        // A missing tag name becomes no id and is read back through optionalPooled as nothing, so
        // absence survives the round trip.
        put(f.tagID, x.tagName);
    }
    template <class Get>
    HeadIssueInput get(std::size_t i, const Get& get) const {
        // The byte goes back through a decoding function instead of a plain cast. The cast in put
        // and that function must agree on the numbering, so renumbering the enum changes the
        // meaning of rows already stored.
        return {headIssueKindFromStored(kind[i]), get.optionalPooled(tagID, i)};
    }
};

// Combines all three column sorts: a kind byte, a pooled tag name and a free text. Tag names use
// the same pool as those of HeadIssueFamily.
struct UncrawlableFamily : FindingsFamily<UncrawlableFamily> {
    static constexpr auto input = &PageFindingsRow::uncrawlableLinks;
    Plain<std::uint8_t> kind;
    Pooled<FindingsPool::tagNamePool> tagID;
    Text value;
    static constexpr std::tuple columns{&UncrawlableFamily::kind, &UncrawlableFamily::tagID,
                                        &UncrawlableFamily::value};

    template <class F, class Put>
    static void put(F& f, const UncrawlableLinkInput& x, Put& put) {
        put(f.kind, static_cast<std::uint8_t>(x.kind));
        put(f.tagID, x.tagName);
        // An empty value and a missing one are both stored as no text, so get cannot tell them
        // apart.
        put(f.value, x.value);
    }
    template <class Get>
    UncrawlableLinkInput get(std::size_t i, const Get& get) const {
        return {uncrawlableLinkKindFromStored(kind[i]), get.optionalPooled(tagID, i), get.optionalText(value, i)};
    }
};

struct FormIssueFamily : FindingsFamily<FormIssueFamily> {
    static constexpr auto input = &PageFindingsRow::formIssues;
    Plain<std::uint8_t> kind;
    Text action;
    static constexpr std::tuple columns{&FormIssueFamily::kind, &FormIssueFamily::action};

    template <class F, class Put>
    static void put(F& f, const FormIssueInput& x, Put& put) {
        put(f.kind, static_cast<std::uint8_t>(x.kind));
        // As with other optional texts, an action of "" and no action at all end up as the same
        // stored state.
        put(f.action, x.action);
    }
    template <class Get>
    FormIssueInput get(std::size_t i, const Get& get) const {
        return {formIssueKindFromStored(kind[i]), get.optionalText(action, i)};
    }
};

struct InsecureResourceFamily : FindingsFamily<InsecureResourceFamily> {
    static constexpr auto input = &PageFindingsRow::insecureResources;
    Plain<std::uint8_t> kind;
    Text url;
    static constexpr std::tuple columns{&InsecureResourceFamily::kind, &InsecureResourceFamily::url};

    template <class F, class Put>
    static void put(F& f, const InsecureResourceInput& x, Put& put) {
        put(f.kind, static_cast<std::uint8_t>(x.kind));
        put(f.url, std::string_view(x.url));
    }
    template <class Get>
    InsecureResourceInput get(std::size_t i, const Get& get) const {
        // The kind is decoded by LinkGraph and not by a function of the findings model, so the
        // byte written in put has to stay in step with the link graph's numbering.
        return {LinkGraph::kindFromStored(kind[i]), get.text(url, i)};
    }
};

// The widest family, with eight columns per image. Two of them draw on the same pool, and four
// hold sizes of the same 16-bit type, so the compiler will not notice if two of either group trade
// places.
struct ImageFamily : FindingsFamily<ImageFamily> {
    static constexpr auto input = &PageFindingsRow::images;
    Plain<std::uint8_t> flags;
    Text src;
    Pooled<FindingsPool::imageAttrPool> loadingID;
    Pooled<FindingsPool::imageAttrPool> formatID;
    Plain<std::uint16_t> naturalWidth;
    Plain<std::uint16_t> naturalHeight;
    Plain<std::uint16_t> renderedWidth;
    Plain<std::uint16_t> renderedHeight;
    static constexpr std::tuple columns{&ImageFamily::flags,        &ImageFamily::src,
                                        &ImageFamily::loadingID,    &ImageFamily::formatID,
                                        &ImageFamily::naturalWidth, &ImageFamily::naturalHeight,
                                        &ImageFamily::renderedWidth, &ImageFamily::renderedHeight};

    template <class F, class Put>
    static void put(F& f, const ImageFindingInput& x, Put& put) {
        put(f.flags, x.flags.rawValue);
        put(f.src, x.src);
        // Within an item, loading is interned before format. Each pass runs this same body, so the
        // order cannot drift between interning and writing.
        put(f.loadingID, x.loading);
        put(f.formatID, x.format);
        put(f.naturalWidth, x.size.naturalWidth);
        put(f.naturalHeight, x.size.naturalHeight);
        put(f.renderedWidth, x.size.renderedWidth);
        put(f.renderedHeight, x.size.renderedHeight);
    }
    template <class Get>
    ImageFindingInput get(std::size_t i, const Get& get) const {
        // The source text comes first here although flags is the first column, because the order
        // is that of ImageFindingInput. The four sizes are grouped into an ImageSize in the same
        // natural-then-rendered, width-then-height order that put uses.
        return {get.optionalText(src, i), ImageFlags(flags[i]), get.optionalPooled(loadingID, i),
                get.optionalPooled(formatID, i),
                ImageSize{naturalWidth[i], naturalHeight[i], renderedWidth[i], renderedHeight[i]}};
    }
};

// The item is a bare string instead of a struct, so put and get handle the text directly.
struct PDFLinkFamily : FindingsFamily<PDFLinkFamily> {
    static constexpr auto input = &PageFindingsRow::pdfLinks;
    Text url;
    static constexpr std::tuple columns{&PDFLinkFamily::url};

    template <class F, class Put>
    static void put(F& f, const std::string& x, Put& put) {
        put(f.url, std::string_view(x));
    }
    template <class Get>
    std::string get(std::size_t i, const Get& get) const {
        return get.text(url, i);
    }
};

struct CookieFamily : FindingsFamily<CookieFamily> {
    static constexpr auto input = &PageFindingsRow::cookies;
    Pooled<FindingsPool::cookieAttrPool> nameID;
    Pooled<FindingsPool::cookieAttrPool> sameSiteID;
    Plain<std::uint8_t> flags;
    static constexpr std::tuple columns{&CookieFamily::nameID, &CookieFamily::sameSiteID, &CookieFamily::flags};

    template <class F, class Put>
    static void put(F& f, const CookieFindingInput& x, Put& put) {
        // The name is always interned, even when empty, whereas an absent sameSite takes no id.
        // That is why get reads the first with pooled and the second with optionalPooled.
        put(f.nameID, x.name);
        put(f.sameSiteID, x.sameSite);
        put(f.flags, x.flags.rawValue);
    }
    template <class Get>
    CookieFindingInput get(std::size_t i, const Get& get) const {
        return {get.pooled(nameID, i), get.optionalPooled(sameSiteID, i), CookieFlags(flags[i])};
    }
};

struct CustomFamily : FindingsFamily<CustomFamily> {
    static constexpr auto input = &PageFindingsRow::customFindings;
    Pooled<FindingsPool::customNamePool> nameID;
    Text value;
    Plain<std::uint32_t> matchCount;
    Plain<std::uint8_t> flags;
    static constexpr std::tuple columns{&CustomFamily::nameID, &CustomFamily::value, &CustomFamily::matchCount,
                                        &CustomFamily::flags};

    template <class F, class Put>
    static void put(F& f, const CustomFindingInput& x, Put& put) {
        put(f.nameID, x.name);
        put(f.value, x.value);
        // Clamping happens in 64 bits before the narrowing cast: -3 is stored as 0 and
        // 5,000,000,000 as 4,294,967,295. With the cast alone, 4,294,967,296 would wrap round to
        // 0. The explicit template argument is needed because the three arguments differ in type.
        put(f.matchCount, static_cast<std::uint32_t>(std::clamp<std::int64_t>(
                              x.matchCount, 0, std::numeric_limits<std::uint32_t>::max())));
        put(f.flags, x.flags.rawValue);
    }
    template <class Get>
    CustomFindingInput get(std::size_t i, const Get& get) const {
        // Widening back is exact, but a count of 4,294,967,295 may stand for a larger one that was
        // cut off in put.
        return {get.pooled(nameID, i), get.optionalText(value, i), static_cast<std::int64_t>(matchCount[i]),
                CustomFindingFlags(flags[i])};
    }
};

// Type, property and feature all use the schema name pool, which StructuredTypeFamily names as
// well.
struct StructuredDataFamily : FindingsFamily<StructuredDataFamily> {
    static constexpr auto input = &PageFindingsRow::structuredData;
    Plain<std::uint8_t> kind;
    Pooled<FindingsPool::schemaNamePool> typeID;
    Pooled<FindingsPool::schemaNamePool> propertyID;
    Pooled<FindingsPool::schemaNamePool> featureID;
    static constexpr std::tuple columns{&StructuredDataFamily::kind, &StructuredDataFamily::typeID,
                                        &StructuredDataFamily::propertyID, &StructuredDataFamily::featureID};

    template <class F, class Put>
    static void put(F& f, const StructuredDataInput& x, Put& put) {
        put(f.kind, static_cast<std::uint8_t>(x.kind));
        // These texts use "" for absence, so EmptyAsNone keeps empty strings out of the pool.
        // Since pooled returns "" for no id, get still yields the same value that was put in.
        put(f.typeID, EmptyAsNone{x.type});
        put(f.propertyID, EmptyAsNone{x.property});
        put(f.featureID, EmptyAsNone{x.feature});
    }
    template <class Get>
    StructuredDataInput get(std::size_t i, const Get& get) const {
        return {structuredDataIssueKindFromStored(kind[i]), get.pooled(typeID, i), get.pooled(propertyID, i),
                get.pooled(featureID, i)};
    }
};

struct StructuredTypeFamily : FindingsFamily<StructuredTypeFamily> {
    static constexpr auto input = &PageFindingsRow::structuredTypes;
    Pooled<FindingsPool::schemaNamePool> typeID;
    static constexpr std::tuple columns{&StructuredTypeFamily::typeID};

    template <class F, class Put>
    static void put(F& f, const std::string& x, Put& put) {
        // Passed as a plain string, so an empty type name is interned here, unlike in
        // StructuredDataFamily. Both read back as "".
        put(f.typeID, x);
    }
    template <class Get>
    std::string get(std::size_t i, const Get& get) const {
        return get.pooled(typeID, i);
    }
};

struct AccessibilityFamily : FindingsFamily<AccessibilityFamily> {
    static constexpr auto input = &PageFindingsRow::accessibility;
    Plain<std::uint8_t> kind;
    Text element;
    static constexpr std::tuple columns{&AccessibilityFamily::kind, &AccessibilityFamily::element};

    template <class F, class Put>
    static void put(F& f, const AccessibilityInput& x, Put& put) {
        put(f.kind, static_cast<std::uint8_t>(x.kind));
        // The element is not optional, so get uses text and returns a plain string instead of an
        // optional.
        put(f.element, std::string_view(x.element));
    }
    template <class Get>
    AccessibilityInput get(std::size_t i, const Get& get) const {
        return {accessibilityIssueKindFromStored(kind[i]), get.text(element, i)};
    }
};

struct MisspellingFamily : FindingsFamily<MisspellingFamily> {
    static constexpr auto input = &PageFindingsRow::misspellings;
    Pooled<FindingsPool::misspelledWordPool> wordID;
    Plain<std::uint16_t> count;
    static constexpr std::tuple columns{&MisspellingFamily::wordID, &MisspellingFamily::count};

    template <class F, class Put>
    static void put(F& f, const MisspellingInput& x, Put& put) {
        put(f.wordID, x.word);
        // Counts saturate at the column's limit: 70,000 is stored as 65,535, where a bare cast
        // would leave 4,464. Negative counts become 0.
        put(f.count, static_cast<std::uint16_t>(std::clamp<std::int64_t>(x.count, 0, 65'535)));
    }
    template <class Get>
    MisspellingInput get(std::size_t i, const Get& get) const {
        return {get.pooled(wordID, i), static_cast<std::int64_t>(count[i])};
    }
};

// The only family with a single plain column, so it adds nothing to the text blobs or the pools.
struct ContentQualityFamily : FindingsFamily<ContentQualityFamily> {
    static constexpr auto input = &PageFindingsRow::contentQuality;
    Plain<std::uint8_t> kind;
    static constexpr std::tuple columns{&ContentQualityFamily::kind};

    template <class F, class Put>
    static void put(F& f, const ContentQualityInput& x, Put& put) {
        put(f.kind, static_cast<std::uint8_t>(x.kind));
    }
    // Returns the bare kind and not a ContentQualityInput, so the type read differs from the type
    // put. The reader stays unnamed because no text is looked up.
    template <class Get>
    ContentQualityIssueKind get(std::size_t i, const Get&) const {
        return contentQualityIssueKindFromStored(kind[i]);
    }
};

// The rule name is pooled, so a violation row itself holds just an id and an impact byte.
struct AxeFamily : FindingsFamily<AxeFamily> {
    static constexpr auto input = &PageFindingsRow::axeViolations;
    Pooled<FindingsPool::axeRulePool> ruleID;
    Plain<std::uint8_t> impact;
    static constexpr std::tuple columns{&AxeFamily::ruleID, &AxeFamily::impact};

    template <class F, class Put>
    static void put(F& f, const AxeViolationInput& x, Put& put) {
        put(f.ruleID, x.rule);
        put(f.impact, static_cast<std::uint8_t>(x.impact));
    }
    template <class Get>
    AxeViolationInput get(std::size_t i, const Get& get) const {
        // The impact byte is turned back by axeImpactFromStored, which has to match the enum
        // values cast in put.
        return {get.pooled(ruleID, i), axeImpactFromStored(impact[i])};
    }
};

}  // namespace tessel::store::detail
