/*
 * Pins the raw values, labels and lookups of FetchFailure and HTTPVersion, and the bits and set
 * operations of the flag types. The raw value tests walk a table beside the type's own list of
 * cases, so position, number and label are checked together. The numbers are written out by hand,
 * which makes a reordered or renumbered case fail here. The tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

#include "TesselStore/URLTypes.h"

namespace tessel::store {
namespace {

TEST(FetchFailure, RawValuesAndGermanLabels) {
    struct Case {
        std::uint8_t raw;
        FetchFailure failure;
        std::string label;
        std::string shortLabel;
    };
    // Rows stand in raw value order, because the loop compares row i with entry i of
    // allFetchFailures.
    const Case cases[] = {
        {0, FetchFailure::none, "", ""},
        {1, FetchFailure::timeout, "Zeitüberschreitung", "Zeitlimit"},
        {2, FetchFailure::connectionFailed, "Verbindung fehlgeschlagen", "keine Verbindung"},
        {3, FetchFailure::tooManyBytes, "Antwort zu gross", "zu gross"},
        {4, FetchFailure::cancelled, "Abgebrochen", "abgebrochen"},
        {5, FetchFailure::other, "Anderer Netzwerkfehler", "Netzfehler"},
    };
    // Ends the test on a mismatch, since the loop would read past the end of a shorter list.
    ASSERT_EQ(allFetchFailures.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(allFetchFailures[i], c.failure);
        EXPECT_EQ(static_cast<std::uint8_t>(c.failure), c.raw);
        EXPECT_EQ(fetchFailureFromRaw(c.raw), c.failure);
        EXPECT_EQ(label(c.failure), c.label);
        EXPECT_EQ(shortLabel(c.failure), c.shortLabel);
    }
    // 6 is the first number after the last case; it gives nullopt and does not fall back to other.
    EXPECT_EQ(fetchFailureFromRaw(6), std::nullopt);
    EXPECT_EQ(fetchFailureFromRaw(255), std::nullopt);
}

TEST(HTTPVersion, FromProtocolName) {
    struct Case {
        std::optional<std::string> name;
        HTTPVersion expected;
    };
    // Letter case is ignored, as H2 and HTTP/3 show, but http/2 and a name with a trailing space
    // give unknown, just as an absent or empty name does.
    const Case cases[] = {
        {"H2", HTTPVersion::http2},          {"h2c", HTTPVersion::http2},     {"http/2", HTTPVersion::unknown},
        {std::nullopt, HTTPVersion::unknown}, {"", HTTPVersion::unknown},     {"HTTP/1.0", HTTPVersion::http1_0},
        {"http/1.1", HTTPVersion::http1_1},  {"h3", HTTPVersion::http3},      {"HTTP/3", HTTPVersion::http3},
        {"http/1.1 ", HTTPVersion::unknown}, {"spdy/3", HTTPVersion::unknown},
    };
    for (const Case& c : cases) {
        // The view borrows the string held in the table, which outlives the call.
        const auto name = c.name ? std::optional<std::string_view>(*c.name) : std::nullopt;
        EXPECT_EQ(httpVersionFromProtocolName(name), c.expected) << c.name.value_or("(absent)");
    }
}

TEST(HTTPVersion, RawValuesAndLabels) {
    const std::string labels[] = {"", "HTTP/1.0", "HTTP/1.1", "HTTP/2", "HTTP/3"};
    ASSERT_EQ(allHTTPVersions.size(), 5u);
    for (std::uint8_t raw = 0; raw < 5; ++raw) {
        ASSERT_EQ(httpVersionFromRaw(raw), allHTTPVersions[raw]);
        EXPECT_EQ(static_cast<std::uint8_t>(allHTTPVersions[raw]), raw);
        EXPECT_EQ(label(allHTTPVersions[raw]), labels[raw]);
    }
    EXPECT_EQ(httpVersionFromRaw(5), std::nullopt);
}

TEST(URLFlags, BitsAndSetOperations) {
    EXPECT_EQ(URLFlags::isHTML.rawValue, 0x0001);
    EXPECT_EQ(URLFlags::orphan.rawValue, 0x0040);
    EXPECT_EQ(URLFlags::plainHTTP.rawValue, 0x0080);
    EXPECT_EQ(URLFlags::rendered.rawValue, 0x0400);
    EXPECT_EQ(SecurityHeaderFlags::missingHSTS.rawValue, 0x0001);
    EXPECT_EQ(SecurityHeaderFlags::invalidReferrerPolicy.rawValue, 0x0100);

    // isHTML is given twice but sets its bit once: 0x0001 | 0x0002 = 0x0003.
    URLFlags flags{URLFlags::isHTML, URLFlags::noindex, URLFlags::isHTML};
    EXPECT_EQ(flags.rawValue, 0x0003);
    EXPECT_TRUE(flags.contains(URLFlags::noindex));
    EXPECT_TRUE(flags.contains(URLFlags{URLFlags::isHTML, URLFlags::noindex}));
    EXPECT_FALSE(flags.contains(URLFlags{URLFlags::isHTML, URLFlags::external}));
    flags.insert(URLFlags::external);
    flags.remove(URLFlags::isHTML);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(flags, (URLFlags{URLFlags::noindex, URLFlags::external}));
    EXPECT_EQ((flags & URLFlags::external), URLFlags::external);
    EXPECT_EQ((flags ^ URLFlags::external), URLFlags::noindex);
    EXPECT_EQ((URLFlags::noindex | URLFlags::pdfSearchable).rawValue, 0x0202);
    EXPECT_TRUE(URLFlags{}.isEmpty());
    EXPECT_TRUE(URLFlags{}.contains(URLFlags{}));

    // The two equal ids collapse into one entry, and none counts as an ordinary key, so two
    // remain.
    std::unordered_set<URLID> ids{URLID{1}, URLID{1}, URLID::none};
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_LT(URLID{2}, URLID::none);
    EXPECT_EQ(URLID::none.rawValue, 0xFFFF'FFFFu);
}

}  // namespace
}  // namespace tessel::store
