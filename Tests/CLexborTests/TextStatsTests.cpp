#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "LayerFixture.h"
#include "textstats.h"

using layer_test::Extractor;
using layer_test::Page;

namespace {

tessel_textstats_t count(const std::string& text)
{
    tessel_textstats_t stats;
    tessel_textstats_reset(&stats);
    tessel_textstats_count(&stats, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0);
    return stats;
}

// The extractor counts its gathered text with the variant that may lower the bytes' case in
// place; it must count exactly as the read-only one and change nothing but ASCII case.
tessel_textstats_t countScratch(const std::string& text)
{
    std::string scratch = text;
    tessel_textstats_t stats;
    tessel_textstats_reset(&stats);
    tessel_textstats_count_scratch(&stats, reinterpret_cast<uint8_t*>(scratch.data()), scratch.size(), 0);
    for (size_t i = 0; i < text.size(); i++) {
        const char lower = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        EXPECT_TRUE(scratch[i] == text[i] || scratch[i] == lower) << "byte " << i;
    }
    return stats;
}

uint64_t hash(const std::string& word)
{
    return tessel_word_hash(reinterpret_cast<const uint8_t*>(word.data()), word.size());
}

uint32_t syllables_of(const std::string& word)
{
    return tessel_word_syllables(reinterpret_cast<const uint8_t*>(word.data()), word.size());
}

}  // namespace

struct SentenceCase {
    const char* text;
    uint32_t sentences;
};

void PrintTo(const SentenceCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class SentenceTable : public ::testing::TestWithParam<SentenceCase> {};

TEST_P(SentenceTable, CountsSentenceEnds)
{
    EXPECT_EQ(count(GetParam().text).sentence_count, GetParam().sentences) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Stats, SentenceTable,
                         ::testing::Values(SentenceCase{"z.B.", 0}, SentenceCase{"Ende.", 1},
                                           SentenceCase{"Wirklich?", 1}, SentenceCase{"Ja!", 1},
                                           SentenceCase{"Ende. Neu.", 2}, SentenceCase{"...", 0},
                                           SentenceCase{"a.b", 0}, SentenceCase{"Satz .", 1},
                                           SentenceCase{"ohne Ende", 0}));

struct SyllableCase {
    const char* word;
    uint32_t syllables;
};

void PrintTo(const SyllableCase& c, std::ostream* os) { *os << '"' << c.word << '"'; }

class SyllableTable : public ::testing::TestWithParam<SyllableCase> {};

TEST_P(SyllableTable, CountsVowelGroups)
{
    EXPECT_EQ(syllables_of(GetParam().word), GetParam().syllables) << GetParam().word;
}

INSTANTIATE_TEST_SUITE_P(
    Stats, SyllableTable,
    ::testing::Values(SyllableCase{"\xC3\xBC", 1},                  // "ü" alone
                      SyllableCase{"T\xC3\xBCr", 1},                // "Tür"
                      SyllableCase{"\xC3\x84rger", 2},              // "Ärger"
                      SyllableCase{"Sch\xC3\xB6nheit", 2},          // "Schönheit"
                      SyllableCase{"hmm", 1},                       // no vowel still counts one
                      SyllableCase{"Haus", 1}, SyllableCase{"Banane", 3}, SyllableCase{"YOGA", 2},
                      SyllableCase{"a\xC3\xA4", 1},                 // "aä": the 0xC3 byte does not break the group
                      SyllableCase{"\xC3\xA9t\xC3\xA9", 1},         // "été": é is no vowel here
                      SyllableCase{"x\xC3" "a", 1}));               // a stray 0xC3 before an ASCII vowel

TEST(TextStats, WordSplitAndBytes)
{
    tessel_textstats_t s = count("  Grüße\x01 aus\tBerlin\n\x7f ");
    EXPECT_EQ(s.word_count, 4u);  // 0x7F is above 0x20, so it is a word of its own
    EXPECT_EQ(s.text_bytes, 7u + 3u + 6u + 1u);
}

TEST(TextStats, WordHashFoldsAsciiCaseOnly)
{
    EXPECT_EQ(hash("Berlin"), hash("bERLIN"));
    EXPECT_NE(hash("\xC3\x84rger"), hash("\xC3\xA4rger"));  // Ärger vs ärger
    EXPECT_EQ(hash(""), 0x14650fb0739d0383ULL);
    // One step of the FNV-1a form over "a".
    EXPECT_EQ(hash("A"), (0x14650fb0739d0383ULL ^ 'a') * 0x100000001b3ULL);
}

TEST(TextStats, FingerprintIsTheMajorityOfWordHashBits)
{
    tessel_textstats_t one = count("alpha");
    EXPECT_EQ(tessel_textstats_page_fingerprint(&one), hash("alpha"));

    // Three words: each bit follows two of the three hashes (no bit OR).
    tessel_textstats_t three = count("alpha beta alpha");
    EXPECT_EQ(tessel_textstats_page_fingerprint(&three), hash("alpha"));

    // Two different words: a tie (counter 0) leaves the bit clear.
    tessel_textstats_t two = count("alpha beta");
    EXPECT_EQ(tessel_textstats_page_fingerprint(&two), hash("alpha") & hash("beta"));
}

TEST(TextStats, ContentAreaExcludesStandardRegions)
{
    Extractor ex;
    Page p = ex.run("<html><head></head><body><nav>one two</nav><header>three</header>"
                    "<main>four five six</main><footer>seven</footer><aside>eight</aside>nine</body></html>");
    EXPECT_EQ(p.raw.word_count, 9u);
    EXPECT_EQ(p.raw.content_area_word_count, 4u);

    Page content = ex.run("<main>four five six</main>nine");
    EXPECT_EQ(p.raw.content_area_simhash, content.raw.simhash);
    EXPECT_NE(p.raw.simhash, p.raw.content_area_simhash);
}

TEST(TextStats, DivLeftOpenInsideNavDoesNotKeepTheRegionOpen)
{
    Extractor ex;
    Page p = ex.run("<nav><div>menu</nav>after");
    EXPECT_EQ(p.raw.word_count, 2u);
    EXPECT_EQ(p.raw.content_area_word_count, 1u);
}

TEST(TextStats, LeavingFailsWhenAnExcludedEntryLiesAbove)
{
    Extractor ex;
    // </div> matches the div, but the aside above it is still open.
    Page p = ex.run("<nav><div><aside>a</div>b</aside>c</nav>d");
    EXPECT_EQ(p.raw.word_count, 4u);
    EXPECT_EQ(p.raw.content_area_word_count, 1u);
}

TEST(TextStats, OnlyExcludedRegionsGiveZeroContent)
{
    Extractor ex;
    Page p = ex.run("<nav>Start Produkte</nav><footer>Impressum Datenschutz</footer>");
    EXPECT_EQ(p.raw.word_count, 4u);
    EXPECT_NE(p.raw.simhash, 0u);
    EXPECT_EQ(p.raw.content_area_word_count, 0u);
    EXPECT_EQ(p.raw.content_area_simhash, 0u);
}

TEST(TextStats, PatternsMatchClassBeforeIdAndIgnoreCase)
{
    Extractor ex;
    const char* const tags[] = {"ASIDE"};
    const char* const patterns[] = {"NAV", "", nullptr};
    tessel_content_area_config_t config{tags, 1, patterns, 3};
    tessel_extractor_set_content_area_config(ex.handle(), &config);

    EXPECT_EQ(ex.run("<div class=\"main-navigation\">a b</div>c").raw.content_area_word_count, 1u);
    EXPECT_EQ(ex.run("<div class=\"x\" id=\"SideNav\">a b</div>c").raw.content_area_word_count, 1u);
    EXPECT_EQ(ex.run("<aside>a</aside><nav>b</nav>c").raw.content_area_word_count, 2u);
    EXPECT_EQ(ex.run("<div class>a</div>c").raw.content_area_word_count, 2u);
}

TEST(TextStats, EmptyConfigurationExcludesNothing)
{
    Extractor ex;
    tessel_content_area_config_t config{nullptr, 0, nullptr, 0};
    tessel_extractor_set_content_area_config(ex.handle(), &config);
    Page p = ex.run("<nav>a</nav><footer>b</footer>");
    EXPECT_EQ(p.raw.content_area_word_count, 2u);
    EXPECT_EQ(p.raw.content_area_simhash, p.raw.simhash);

    // A missing configuration brings the default back.
    tessel_extractor_set_content_area_config(ex.handle(), nullptr);
    EXPECT_EQ(ex.run("<nav>a</nav><footer>b</footer>").raw.content_area_word_count, 0u);
}

TEST(TextStats, CustomAndUnknownExcludedNamesNeverMatch)
{
    Extractor ex;
    const char* const tags[] = {"my-nav", "nosuchtag"};
    tessel_content_area_config_t config{tags, 2, nullptr, 0};
    tessel_extractor_set_content_area_config(ex.handle(), &config);
    EXPECT_EQ(ex.run("<my-nav>a</my-nav><nosuchtag>b</nosuchtag>").raw.content_area_word_count, 2u);
    // ... also after the custom name has been seen once.
    EXPECT_EQ(ex.run("<my-nav>a</my-nav>").raw.content_area_word_count, 1u);
}

// Excluded elements are looked up by their identifiers, from the first built-in one to the last:
// each configured alone leaves out its own text and no other element's.
TEST(TextStats, EachExcludedElementLeavesOutItsOwnTextOnly)
{
    const char* const names[] = {"a", "b", "div", "h1", "li", "main", "nav", "p", "section", "span", "table", "ul", "video", "xmp"};
    for (const char* name : names) {
        Extractor ex;
        tessel_content_area_config_t config{&name, 1, nullptr, 0};
        tessel_extractor_set_content_area_config(ex.handle(), &config);
        std::string html;
        for (const char* other : names) {
            if (std::strcmp(other, "xmp") == 0) continue;  // its content is no text
            html += std::string("<") + other + ">w</" + other + ">";
        }
        const uint32_t all = sizeof(names) / sizeof(names[0]) - 1;
        const uint32_t expected = std::strcmp(name, "xmp") == 0 ? all : all - 1;
        EXPECT_EQ(ex.run(html).raw.content_area_word_count, expected) << name;
    }
}

TEST(TextStats, VoidAndSelfClosingElementsAreNotPushed)
{
    Extractor ex;
    // A self-closing nav is not pushed, so its following text stays in the content area.
    EXPECT_EQ(ex.run("<nav/>a").raw.content_area_word_count, 1u);
    // Inside a region, a void element must not keep the region open after it ends.
    EXPECT_EQ(ex.run("<nav><br><img src=x>a</nav>b").raw.content_area_word_count, 1u);
}

TEST(TextStats, StackBeyond128EntriesIsNotTracked)
{
    Extractor ex;
    std::string html = "<nav>";
    for (int i = 0; i < 200; i++) html += "<div>";
    html += "deep";
    for (int i = 0; i < 200; i++) html += "</div>";
    html += "</nav>out";
    Page p = ex.run(html);
    EXPECT_EQ(p.raw.word_count, 2u);
    EXPECT_EQ(p.raw.content_area_word_count, 1u);
}

TEST(TextStats, ScriptWordsAreNotCounted)
{
    Extractor ex;
    Page p = ex.run("<p>eins zwei</p><script>var drei = 'vier';</script><style>.x{}</style>");
    EXPECT_EQ(p.raw.word_count, 2u);
    EXPECT_EQ(p.raw.syllable_count, 2u);
    EXPECT_EQ(p.raw.text_bytes, 8u);
}

namespace {

// The statistics of `text` word by word from the definitions, against the counting pass.
void expectAgreesWithTheWordRules(const std::string& text, const std::string& label)
{
    uint32_t words = 0, syllables = 0, sentences = 0, bytes = 0;
    tessel_bitcounts_t bits{};
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && static_cast<uint8_t>(text[i]) <= 0x20) i++;
        size_t start = i;
        while (i < text.size() && static_cast<uint8_t>(text[i]) > 0x20) i++;
        if (i == start) continue;
        std::string word = text.substr(start, i - start);
        words++;
        bytes += static_cast<uint32_t>(word.size());
        syllables += syllables_of(word);
        char last = word.back();
        if (last == '!' || last == '?' || (last == '.' && word.find('.') == word.size() - 1)) sentences++;
        tessel_bitcounts_add(&bits, hash(word));
    }
    for (bool scratch : {false, true}) {
        tessel_textstats_t s = scratch ? countScratch(text) : count(text);
        const std::string where = label + (scratch ? " (scratch)" : "");
        ASSERT_EQ(s.word_count, words) << where;
        ASSERT_EQ(s.text_bytes, bytes) << where;
        ASSERT_EQ(s.syllable_count, syllables) << where;
        ASSERT_EQ(s.sentence_count, sentences) << where;
        ASSERT_EQ(tessel_textstats_page_fingerprint(&s), tessel_bitcounts_fold(&bits)) << where;
        ASSERT_EQ(tessel_textstats_content_fingerprint(&s), tessel_bitcounts_fold(&bits)) << where;
        for (unsigned bit = 0; bit < 64; bit++) {
            ASSERT_EQ(tessel_bitcounts_counter(&s.content_bits, bit), tessel_bitcounts_counter(&bits, bit)) << where;
        }
    }
}

std::string byteSoup(uint32_t& seed, const uint8_t* alphabet, size_t alphabetSize, size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; i++) {
        seed = seed * 1664525u + 1013904223u;
        text += static_cast<char>(alphabet[(seed >> 24) % alphabetSize]);
    }
    return text;
}

}  // namespace

// The counting pass classifies bytes with the base instruction set or, where the processor has
// it, with AVX2: both must give the same statistics, so the block tests run on each.
class TextStatsBlocks : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (tessel_textstats_use_avx2(GetParam()) != GetParam()) GTEST_SKIP() << "no AVX2 on this processor";
    }
    void TearDown() override { tessel_textstats_use_avx2(true); }  // the default: AVX2 where there is one
};

INSTANTIATE_TEST_SUITE_P(Classifier, TextStatsBlocks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "AVX2" : "Base"; });

// The counting pass works on blocks of bytes with carries between them; it must agree with
// the word-by-word definitions on arbitrary byte soup.
TEST_P(TextStatsBlocks, SinglePassAgreesWithTheWordRules)
{
    const uint8_t alphabet[] = {'a', 'E', 'y', 'b', 'Z', '.', '!', '?', 0xC3, 0x84, 0xA4, 0xBC, 0x9F, 0xA9, ' ', '\n', 0x01, 0x7F};
    uint32_t seed = 99;
    for (int round = 0; round < 300; round++) {
        size_t length = 1 + ((seed = seed * 1664525u + 1013904223u) >> 26);
        expectAgreesWithTheWordRules(byteSoup(seed, alphabet, sizeof(alphabet), length), std::to_string(round));
    }
}

// Long texts, so words, vowel groups through 0xC3 runs and words without vowels cross the
// 64-byte blocks; separators and letters at the edges of the byte comparisons (0x00, 0x20,
// 0x21, 0x7F, 0x80, 0xFF); mostly-letter soups for words longer than a block.
TEST_P(TextStatsBlocks, BlocksAgreeWithTheWordRulesAcrossTheirEdges)
{
    const uint8_t mixed[] = {'a', 'O', 'u', 'Y', 'k', 'T', '.', '!', '?', 0xC3, 0xC3, 0x84, 0x96, 0x9C, 0xA4,
                             0xB6, 0xBC, 0xA9, ' ', ' ', '\t', 0x00, 0x20, 0x21, 0x7F, 0x80, 0xFF, '1'};
    const uint8_t letters[] = {'b', 'c', 'd', 'x', 0xC3, 0xC3, 0x9F, 'a', '.', '-', ' '};
    uint32_t seed = 7;
    for (int round = 0; round < 400; round++) {
        size_t length = 1 + ((seed = seed * 1664525u + 1013904223u) >> 22);  // up to 1024
        bool longWords = round % 3 == 0;
        std::string text = longWords ? byteSoup(seed, letters, sizeof(letters), length)
                                     : byteSoup(seed, mixed, sizeof(mixed), length);
        expectAgreesWithTheWordRules(text, std::to_string(round));
    }
    // Edges placed on purpose: a word ending on a block's last byte or its first, a 0xC3 run
    // across the edge after a vowel, a vowel-less word over three blocks, text ending in a word
    // at a block's end.
    const std::string cases[] = {
        std::string(63, 'k') + " a",
        std::string(64, 'k') + " a",
        std::string(65, 'k') + " a",
        std::string(62, ' ') + "a\xC3\xC3\xC3\xA4" "e b",
        std::string(63, ' ') + "\xC3\xA4",
        std::string(150, 'x') + " " + std::string(40, 'y') + "e.",
        std::string(127, 'z'),
        std::string(128, 'z'),
        std::string(128, 'a'),
        std::string(60, ' ') + "hmm. ja!",
    };
    for (const std::string& text : cases) expectAgreesWithTheWordRules(text, text);
}

// Every byte value, so that no byte is taken for a vowel, an umlaut's part, a dot or a sentence end
// that is none (the classes come from per-nibble tables on AVX2).
TEST_P(TextStatsBlocks, EveryByteValueFallsInItsClass)
{
    uint8_t all[256];
    for (unsigned b = 0; b < 256; b++) all[b] = static_cast<uint8_t>(b);
    uint32_t seed = 31337;
    for (int round = 0; round < 200; round++) {
        size_t length = 1 + ((seed = seed * 1664525u + 1013904223u) >> 23);  // up to 512
        expectAgreesWithTheWordRules(byteSoup(seed, all, sizeof(all), length), std::to_string(round));
    }
    // Each byte value between letters and after a vowel, with and without 0xC3 before it.
    for (unsigned b = 0; b < 256; b++) {
        const char c = static_cast<char>(b);
        expectAgreesWithTheWordRules(std::string("ka") + c + "t b" + c + ". \xC3" + c + "x " + c + "!", std::to_string(b));
    }
}

// Words reach the fingerprint of their region; several calls add up like one.
TEST_P(TextStatsBlocks, CallsAddUpPerRegion)
{
    const std::string inside = "alpha beta gamma delta " + std::string(100, 'q') + " epsilon";
    const std::string outside = "menu home contact";
    tessel_textstats_t s;
    tessel_textstats_reset(&s);
    for (int i = 0; i < 300; i++) {
        tessel_textstats_count(&s, reinterpret_cast<const uint8_t*>(inside.data()), inside.size(), 0);
        tessel_textstats_count(&s, reinterpret_cast<const uint8_t*>(outside.data()), outside.size(), 1);
    }
    std::string all;
    std::string content;
    for (int i = 0; i < 300; i++) {
        content += inside + " ";
        all += inside + " " + outside + " ";
    }
    tessel_textstats_t whole = count(all);
    tessel_textstats_t contentOnly = count(content);
    EXPECT_EQ(s.word_count, whole.word_count);
    EXPECT_EQ(s.content_area_word_count, contentOnly.word_count);
    EXPECT_EQ(s.syllable_count, whole.syllable_count);
    EXPECT_EQ(tessel_textstats_page_fingerprint(&s), tessel_textstats_page_fingerprint(&whole));
    EXPECT_EQ(tessel_textstats_content_fingerprint(&s), tessel_textstats_page_fingerprint(&contentOnly));
}

TEST_P(TextStatsBlocks, CountersSurviveManyWords)
{
    // More words than a byte lane holds: the lanes must move to the totals in time.
    std::string text;
    for (int i = 0; i < 1000; i++) text += "alpha ";
    for (int i = 0; i < 999; i++) text += "beta ";
    tessel_textstats_t s = count(text);
    for (unsigned bit = 0; bit < 64; bit++) {
        int64_t a = (hash("alpha") >> bit) & 1 ? 1 : -1;
        int64_t b = (hash("beta") >> bit) & 1 ? 1 : -1;
        EXPECT_EQ(tessel_bitcounts_counter(&s.content_bits, bit), 1000 * a + 999 * b);
    }
    EXPECT_EQ(tessel_textstats_page_fingerprint(&s), hash("alpha"));
}

// The extractor gathers a page's text tokens and counts them together; the statistics must be
// those of counting every token on its own in its region. Tokens end in the middle of what
// would otherwise be one word, a vowel group or an umlaut (0xC3 at one token's end, its tail at
// the next one's start), after a dot; some are long enough to be counted without gathering, and
// there is more small text than one gathering holds.
TEST_P(TextStatsBlocks, GatheredTokensCountAsEachOnItsOwn)
{
    const uint8_t alphabet[] = {'a', 'E', 'y', 'b', 'Z', '.', '!', '?', 0xC3, 0x84, 0xA4, 0xBC, 0xA9, ' ', '\n', '1'};
    uint32_t seed = 4242;
    tessel_textstats_t expected;
    tessel_textstats_reset(&expected);
    std::string html = "<html><head><title>t</title></head><body>";
    for (int token = 0; token < 3000; token++) {
        seed = seed * 1664525u + 1013904223u;
        size_t length = token % 500 == 7 ? 5000 + (seed >> 20) : 1 + (seed >> 27);
        std::string text = byteSoup(seed, alphabet, sizeof(alphabet), length);
        const bool outside = token % 5 == 3;
        html += outside ? "<nav>" + text + "</nav>" : "<span>" + text + "</span>";
        tessel_textstats_count(&expected, reinterpret_cast<const uint8_t*>(text.data()), text.size(), outside ? 1 : 0);
    }
    html += "</body></html>";
    ASSERT_GT(html.size(), 3u * 16384u);

    Extractor ex;
    Page p = ex.run(html);
    ASSERT_EQ(p.code, 0);
    EXPECT_EQ(p.raw.word_count, expected.word_count);
    EXPECT_EQ(p.raw.content_area_word_count, expected.content_area_word_count);
    EXPECT_EQ(p.raw.text_bytes, expected.text_bytes);
    EXPECT_EQ(p.raw.syllable_count, expected.syllable_count);
    EXPECT_EQ(p.raw.sentence_count, expected.sentence_count);
    EXPECT_EQ(p.raw.simhash, tessel_textstats_page_fingerprint(&expected));
    EXPECT_EQ(p.raw.content_area_simhash, tessel_textstats_content_fingerprint(&expected));
}
