/*
 * Checks the language alternates of one page: first the grammar of the codes, then the issues
 * found in a whole set. Entries are grouped by lower-cased code, and the expected lists are
 * compared in full, so the order of issues and of the addresses inside them is part of the
 * contract. The same page address is used throughout, and the self-reference check depends on it.
 */
#include "TesselParse/HreflangValidator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessel::parse;
using Kind = HreflangIssueKind;

namespace {

const std::string pageURL = "https://shop.test/de/";

HreflangAlternate alt(std::string code, std::string url, bool inHead = true) {
    return {std::move(code), std::move(url), inHead};
}

}  // namespace

TEST(HreflangValidator, CodeGrammar) {
    // Accepted are two or three letters, then optionally a four-letter script and a region of two
    // letters or three digits, or x-default, all in any case.
    for (const char* valid : {"de", "deu", "de-DE", "zh-Hant", "zh-Hant-TW", "es-419", "x-default", "X-Default",
                              "EN-us", "sr-Latn"}) {
        EXPECT_TRUE(HreflangValidator::isValidCode(valid)) << valid;
    }
    // "de-1996" and "de-DE-x-private" fail because nothing beyond script and region is allowed;
    // "zh-Hant-TWN" fails because a region of three characters has to be digits.
    for (const char* invalid : {"en_US", "e", "en-", "en-US-", "", "-", "engl", "de-DE-x-private", "de-1996",
                                "zh-Hant-", "zh-Hant-TWN", "de-D1", "x-defaults", "12", "de--DE",
                                "\u00e9n", "en-\u00dcS"}) {
        EXPECT_FALSE(HreflangValidator::isValidCode(invalid)) << invalid;
    }
}

TEST(HreflangValidator, Table) {
    struct Case {
        const char* name;
        std::vector<HreflangAlternate> alternates;
        std::vector<HreflangIssue> expected;
    };
    const std::vector<Case> cases{
        {"empty list", {}, {}},
        {"complete set",
         {alt("de", pageURL), alt("en", "https://shop.test/en/"), alt("x-default", pageURL)},
         {}},
        {"single self-reference", {alt("de", pageURL)}, {{Kind::missingXDefault, std::nullopt, {}}}},
        {"same code and address twice",
         {alt("de", pageURL), alt("DE", pageURL)},
         {{Kind::missingXDefault, std::nullopt, {}}, {Kind::multipleEntries, "de", {pageURL}}}},
        {"one code, two addresses",
         {alt("de", pageURL), alt("DE", "https://shop.test/at/")},
         {{Kind::missingXDefault, std::nullopt, {}},
          {Kind::duplicateLanguageDifferentTargets, "de", {"https://shop.test/at/", pageURL}}}},
        {"invalid code keeps its spelling",
         {alt("en_GB", "https://shop.test/gb/"), alt("de", pageURL), alt("x-default", pageURL)},
         {{Kind::invalidCode, "en_GB", {"https://shop.test/gb/"}}}},
        {"two x-default entries",
         {alt("de", pageURL), alt("x-default", pageURL), alt("X-DEFAULT", pageURL)},
         {{Kind::duplicateXDefault, "x-default", {}}, {Kind::multipleEntries, "x-default", {pageURL}}}},
        {"self-reference ignores case and one trailing slash",
         {alt("de", "HTTPS://SHOP.TEST/DE"), alt("x-default", "https://shop.test/")},
         {}},
        {"two trailing slashes are not the page",
         {alt("de", "https://shop.test/de//"), alt("x-default", "https://shop.test/")},
         {{Kind::missingSelfReference, std::nullopt, {}}}},
        {"exact address comparison within a group",
         {alt("de", pageURL), alt("de", "HTTPS://shop.test/de/"), alt("x-default", pageURL)},
         {{Kind::duplicateLanguageDifferentTargets, "de", {"HTTPS://shop.test/de/", pageURL}}}},
        {"issue order",
         {alt("zz_1", "https://b.test/", false), alt("fr", "https://a.test/"), alt("fr", "https://a.test/"),
          alt("AA", "https://c.test/"), alt("aa", "https://d.test/")},
         {{Kind::invalidCode, "zz_1", {"https://b.test/"}},
          {Kind::outsideHead, "zz_1", {"https://b.test/"}},
          {Kind::missingSelfReference, std::nullopt, {}},
          {Kind::missingXDefault, std::nullopt, {}},
          {Kind::duplicateLanguageDifferentTargets, "aa", {"https://c.test/", "https://d.test/"}},
          {Kind::multipleEntries, "fr", {"https://a.test/"}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HreflangValidator::validate(c.alternates, pageURL), c.expected) << c.name;
    }
}

TEST(HreflangValidator, DuplicateTargetsAndRepeatsTogether) {
    // The conflict is reported once with both addresses, and each repeated address adds an issue
    // of its own, sorted although b.test came first. No self-reference is missing, because the
    // x-default entry points to the page.
    const auto issues = HreflangValidator::validate(
        {alt("en", "https://b.test/"), alt("en", "https://a.test/"), alt("en", "https://b.test/"),
         alt("en", "https://a.test/"), alt("x-default", pageURL)},
        pageURL);
    const std::vector<HreflangIssue> expected{
        {Kind::duplicateLanguageDifferentTargets, "en", {"https://a.test/", "https://b.test/"}},
        {Kind::multipleEntries, "en", {"https://a.test/"}},
        {Kind::multipleEntries, "en", {"https://b.test/"}},
    };
    EXPECT_EQ(issues, expected);
}
