#include <gtest/gtest.h>

#include "TesselParse/NGramAnalysis.h"

using namespace tessel::parse;
using Options = NGramAnalysis::Options;

TEST(NGramAnalysis, ShortOrEmptyInputYieldsNothing) {
    EXPECT_TRUE(NGramAnalysis::analyze({}, Options(2, 1, 10)).empty());
    EXPECT_TRUE(NGramAnalysis::analyze({"eins", "zwei"}, Options(2, 1, 10)).empty());
}

TEST(NGramAnalysis, StopWordOnlyWindowsAreSkipped) {
    EXPECT_TRUE(NGramAnalysis::analyze({"und die"}, Options(2, 1, 10)).empty());
    auto result = NGramAnalysis::analyze({"die Katze"}, Options(2, 1, 10));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0], (NGram{"die katze", 1, 1}));
}

TEST(NGramAnalysis, CountsDocumentsAndOccurrencesSeparately) {
    auto once = NGramAnalysis::analyze({"jetzt kaufen, jetzt kaufen. Jetzt kaufen"}, Options(2, 1, 10));
    ASSERT_FALSE(once.empty());
    EXPECT_EQ(once[0], (NGram{"jetzt kaufen", 1, 3}));
    EXPECT_TRUE(NGramAnalysis::analyze({"jetzt kaufen jetzt kaufen jetzt kaufen"}, Options(2, 2, 10)).empty());
}

TEST(NGramAnalysis, CaseAndPunctuationDoNotMatter) {
    auto result = NGramAnalysis::analyze({"Jetzt kaufen!", "jetzt, KAUFEN"}, Options(2, 2, 10));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0], (NGram{"jetzt kaufen", 2, 2}));
}

TEST(NGramAnalysis, OrderIsDocumentCountThenPhrase) {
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
