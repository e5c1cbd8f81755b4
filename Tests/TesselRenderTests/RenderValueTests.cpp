/*
 * Pins down the plain values around a render: pool configuration, errors and the records for
 * snippets and subresources. None of it needs a browser. Errors and records are compared by
 * meaning, so equal durations in other units and canonically equivalent Unicode texts count as the
 * same. The JSON tests send records through nlohmann's conversions and back, where bad input must
 * surface as DecodingError.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <TesselRender/RenderError.h>
#include <TesselRender/RenderPoolConfiguration.h>
#include <TesselRender/RenderResult.h>

using namespace tessel::render;

TEST(RenderPoolConfiguration, PoolSizeBelowOneBecomesOne) {
    const struct {
        std::int64_t given;
        std::int64_t kept;
    } cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {16, 16}};
    for (const auto& c : cases) {
        // The constructor raises the size, so code that reads poolSize gets at least 1: -3 and 0
        // become 1, while 16 stays.
        const RenderPoolConfiguration configuration(c.given, RenderBudget::defaultBudget(), "ua");
        EXPECT_EQ(configuration.poolSize, c.kept) << c.given;
    }
}

TEST(RenderPoolConfiguration, DefaultUserAgentNamesTheBotInformationAddress) {
    EXPECT_EQ(RenderPoolConfiguration::defaultUserAgent,
              "Pelmora/0.1 (+https://pelmora.example/bot; Rendering-Modus)");
}

TEST(RenderError, TextFormIsCaseNameWithPayload) {
    EXPECT_EQ(RenderError::poolShutDown().description(), "poolShutDown");
    EXPECT_EQ(RenderError::webKitUnavailable().description(), "webKitUnavailable");
    // A text payload is put in quotes and its own quotes are escaped, so the form stays
    // unambiguous.
    EXPECT_EQ(RenderError::rendererUnavailable("Verbindung \"weg\"").description(),
              "rendererUnavailable(\"Verbindung \\\"weg\\\"\")");
    EXPECT_EQ(RenderError::rendererHung(ExactDuration::fromSeconds(4)).description(), "rendererHung(4.0 seconds)");
    EXPECT_STREQ(RenderError::poolShutDown().what(), "poolShutDown");
}

TEST(RenderError, EqualByCaseAndPayload) {
    EXPECT_EQ(RenderError::rendererHung(ExactDuration::fromSeconds(4)),
              RenderError::rendererHung(ExactDuration::fromMilliseconds(4000)));
    EXPECT_NE(RenderError::rendererHung(ExactDuration::fromSeconds(4)),
              RenderError::rendererHung(ExactDuration::fromSeconds(5)));
    EXPECT_NE(RenderError::rendererUnavailable("a"), RenderError::rendererUnavailable("b"));
    // The first text holds é as one code point, the second as e plus the combining accent U+0301.
    // Their bytes differ, so a bytewise comparison would fail here.
    EXPECT_EQ(RenderError::rendererUnavailable("caf\u00e9"), RenderError::rendererUnavailable("cafe\u0301"));
    EXPECT_NE(RenderError::poolShutDown(), RenderError::webKitUnavailable());
    // An empty payload does not make an error equal to a case without one.
    EXPECT_NE(RenderError::rendererUnavailable(""), RenderError::poolShutDown());
}

TEST(RenderRecords, EqualityComparesTextsByCanonicalEquivalence) {
    EXPECT_EQ((RenderSnippet{"caf\u00e9", "1"}), (RenderSnippet{"cafe\u0301", "1"}));
    EXPECT_NE((RenderSnippetResult{"a", "1", std::nullopt}), (RenderSnippetResult{"a", std::nullopt, std::nullopt}));
    EXPECT_EQ((RenderSnippetResult{"a", std::nullopt, std::nullopt}),
              (RenderSnippetResult{"a", std::nullopt, std::nullopt}));
    const RenderedSubresource nan{"/a.js", "script", 10, std::numeric_limits<double>::quiet_NaN()};
    // Durations compare as floating-point numbers do, so a record holding NaN is unequal even to
    // itself.
    EXPECT_FALSE(nan == nan);
    EXPECT_EQ((RenderedSubresource{"/a.js", "script", 10, 2.5}), (RenderedSubresource{"/a.js", "script", 10, 2.5}));
}

TEST(RenderRecords, KeyedCodingWritesOptionalKeysOnlyWhenPresent) {
    const nlohmann::json bare = RenderSnippetResult{"n", std::nullopt, std::nullopt};
    // An absent optional leaves its key out; it is not written as null.
    EXPECT_EQ(bare, (nlohmann::json{{"name", "n"}}));
    const nlohmann::json full = RenderSnippetResult{"n", "v", "e"};
    EXPECT_EQ(full, (nlohmann::json{{"name", "n"}, {"value", "v"}, {"errorMessage", "e"}}));
    EXPECT_EQ(full.get<RenderSnippetResult>(), (RenderSnippetResult{"n", "v", "e"}));

    const nlohmann::json subresource = RenderedSubresource{"/x.css", "link", -1, 0.5};
    EXPECT_EQ(subresource.get<RenderedSubresource>(), (RenderedSubresource{"/x.css", "link", -1, 0.5}));
    // First a missing key, then a value of the wrong type; both must give the module's own
    // exception, not one from the JSON library.
    EXPECT_THROW((nlohmann::json{{"name", "n"}}).get<RenderSnippet>(), DecodingError);
    EXPECT_THROW((nlohmann::json{{"name", 1}, {"source", ""}}).get<RenderSnippet>(), DecodingError);
}
