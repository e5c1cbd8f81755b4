/*
 * Checks the phrase counter, which lower-cases and splits each document into words, slides a
 * window of the chosen size over them and counts every phrase by documents and by occurrences.
 * Options takes the window size, the minimum number of documents and the limit on results, in that
 * order. Results are sorted by document count before the limit cuts them.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "TesselParse/NGramAnalysis.h"

using namespace tessel::parse;
using Options = NGramAnalysis::Options;

TEST(NGramAnalysis, ShortOrEmptyInputYieldsNothing) {
    EXPECT_TRUE(NGramAnalysis::analyze({}, Options(2, 1, 10)).empty());
    // Windows do not reach across documents, so two documents of one word each form no pair.
    EXPECT_TRUE(NGramAnalysis::analyze({"eins", "zwei"}, Options(2, 1, 10)).empty());
}

TEST(NGramAnalysis, StopWordOnlyWindowsAreSkipped) {
    // A window is dropped only if all its words are stop words; "die katze" stays because of its
    // second word.
    EXPECT_TRUE(NGramAnalysis::analyze({"und die"}, Options(2, 1, 10)).empty());
    auto result = NGramAnalysis::analyze({"die Katze"}, Options(2, 1, 10));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0], (NGram{"die katze", 1, 1}));
}

TEST(NGramAnalysis, CountsDocumentsAndOccurrencesSeparately) {
    auto once = NGramAnalysis::analyze({"jetzt kaufen, jetzt kaufen. Jetzt kaufen"}, Options(2, 1, 10));
    ASSERT_FALSE(once.empty());
    EXPECT_EQ(once[0], (NGram{"jetzt kaufen", 1, 3}));
    // The minimum applies to documents, not occurrences: three hits in one document do not reach
    // 2.
    EXPECT_TRUE(NGramAnalysis::analyze({"jetzt kaufen jetzt kaufen jetzt kaufen"}, Options(2, 2, 10)).empty());
}

TEST(NGramAnalysis, CaseAndPunctuationDoNotMatter) {
    auto result = NGramAnalysis::analyze({"Jetzt kaufen!", "jetzt, KAUFEN"}, Options(2, 2, 10));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0], (NGram{"jetzt kaufen", 2, 2}));
}

TEST(NGramAnalysis, OrderIsDocumentCountThenPhrase) {
    // Windows overlap, so "apfel baum apfel baum" holds "apfel baum" twice and "baum apfel" once.
    // Over two documents that makes 4 and 2 occurrences.
    std::vector<std::string> docs = {
        "zebra streifen", "zebra streifen", "zebra streifen",
        "apfel baum apfel baum", "apfel baum apfel baum",
        "mango saft", "mango saft",
    };
    auto result = NGramAnalysis::analyze(docs, Options(2, 2, 10));
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[0], (NGram{"zebra streifen", 3, 3}));  // three documents beat four occurrences
    EXPECT_EQ(result[1], (NGram{"apfel baum", 2, 4}));      // equal documents: alphabetical
    EXPECT_EQ(result[2], (NGram{"baum apfel", 2, 2}));
    EXPECT_EQ(result[3], (NGram{"mango saft", 2, 2}));
}

TEST(NGramAnalysis, OptionsHaveFloors) {
    Options options(1, 0, 0);
    EXPECT_EQ(options.size, 2);
    EXPECT_EQ(options.minimumDocuments, 1);
    EXPECT_EQ(options.limit, 1);
    // Three words give two pairs, and the limit, raised from 0 to 1, keeps one of them.
    auto result = NGramAnalysis::analyze({"alpha beta gamma"}, options);
    EXPECT_EQ(result.size(), 1u);  // limit 1
}

TEST(NGramAnalysis, WordsSplitOnNonLettersAndKeepCombiningMarks) {
    // Hyphens and apostrophes split; digits and letters of other scripts form words; a
    // decomposed accent joins its letter and equals the precomposed spelling.
    auto list = NGramAnalysis::words("Web-Shop's 24h Größe Cafe\u0301 ΚΑΛΗ");
    std::vector<std::string> expected = {"web", "shop", "s", "24h", "größe", "caf\u00e9", "καλη"};
    EXPECT_EQ(list, expected);
    auto result = NGramAnalysis::analyze({"Cafe\u0301 Paris", "caf\u00e9 paris"}, Options(2, 2, 10));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].documentCount, 2);
}

TEST(NGramAnalysis, SeveralSizesAtOnceMatchEachAlone) {
    // Titles with a number of their own, as a site's pages have: the phrases with the number
    // occur in one document (twice in the first), so they count only with a minimum of one.
    const std::vector<std::string> docs = {
        "Rote Jacke 17 rote Jacke 17", "Rote Jacke 18", "Blaue Jacke 19 | Laden", "Blaue Jacke 20 | Laden",
        "der die das", "Rote Jacke"};
    // The mix of sizes, minimums and limits shows that counting them together does not let one
    // setting affect another's result.
    const std::vector<Options> each{Options(2, 2, 10), Options(3, 2, 10), Options(2, 1, 20), Options(3, 1, 3)};
    const auto together = NGramAnalysis::analyze(docs, each);
    ASSERT_EQ(together.size(), each.size());
    for (std::size_t i = 0; i < each.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(together[i], NGramAnalysis::analyze(docs, each[i]));
    }
    // "rote jacke" occurs twice in the first document and once each in the second and the last: 3
    // documents, 4 occurrences.
    EXPECT_EQ(together[0], (std::vector<NGram>{{"rote jacke", 3, 4}, {"blaue jacke", 2, 2}}))
        << "a phrase with a word of one document never recurs";
    // Every window of three words outside the stop-word title contains a number found in one
    // document only, so none reaches the minimum of 2.
    EXPECT_EQ(together[1], (std::vector<NGram>{}));
    EXPECT_NE(std::ranges::find(together[2], NGram{"jacke 17", 1, 2}), together[2].end())
        << "with a minimum of one the phrases of a single document are counted in full";
    // Eight different phrases of three words qualify with a minimum of one, and the limit cuts
    // them to 3.
    EXPECT_EQ(together[3].size(), 3u);
}
