/*
 * Checks the figures behind reports and load control: latency buckets and percentiles,
 * readability, page weight, byte texts, process load, and the decision to give freed memory back.
 * Most tests run a table of inputs against exact results, with rows placed on both sides of a
 * threshold. The load sampler gets its two clocks as functions, so the test sets time by hand.
 * Resident memory is the exception, as it is measured on the running process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "TesselCore/LatencyHistogram.h"
#include "TesselCore/PageMetrics.h"
#include "TesselCore/ProcessMetrics.h"

using namespace tessel::core;

TEST(LatencyHistogram, BucketsFollowSixteenPerDoubling) {
    struct Case { double ms; int bucket; };
    // The bucket is 16 * log2(ms) rounded down: 3 ms gives 25.36, so 25, and 65536 ms gives 16 *
    // 16 = 256. Values under 1 ms, negative ones and NaN go to 0, and 1e9 would be 478 but is held
    // at the last bucket, 271.
    const Case cases[] = {{0.5, 0},  {1, 0},     {2, 16},     {3, 25},
                          {65536, 256}, {1e9, 271}, {std::nan(""), 0}, {-4, 0},
                          {std::numeric_limits<double>::infinity(), 271}};
    for (const auto& c : cases) EXPECT_EQ(LatencyHistogram::bucketIndex(c.ms), c.bucket) << c.ms;
}

TEST(LatencyHistogram, PercentilesAreBucketEdges) {
    LatencyHistogram empty;
    EXPECT_EQ(empty.percentile(0.5), 0);
    EXPECT_EQ(empty.meanMS(), 0);

    LatencyHistogram h;
    for (double v : {1.0, 2.0, 3.0, 100.0}) h.record(v);
    EXPECT_DOUBLE_EQ(h.percentile(0.5), 2.0);
    // The 95th percentile falls on the fourth sample. 100 ms lies in bucket 106, as 16 * log2(100)
    // is 106.3, and the answer is that bucket's lower edge, about 98.7, not the sample itself.
    EXPECT_DOUBLE_EQ(h.percentile(0.95), std::exp2(106.0 / 16.0));
    EXPECT_DOUBLE_EQ(h.percentile(0), 1.0);  // edge of the lowest non-empty bucket
    EXPECT_DOUBLE_EQ(h.percentile(2.0), 100.0);  // beyond every bucket: the maximum
    // The mean comes from the samples and not from bucket edges: 106 / 4 = 26.5.
    EXPECT_DOUBLE_EQ(h.meanMS(), 26.5);
    EXPECT_EQ(h.maxMS, 100.0);
}

TEST(LatencyHistogram, MergeEqualsRecordingEverything) {
    LatencyHistogram a, b, all;
    // Seven samples are split four and three; after the merge the histogram must equal the one
    // that recorded them all.
    for (double v : {0.3, 5.0, 17.5, 900.0}) { a.record(v); all.record(v); }
    for (double v : {2.0, 1e6, 44.0}) { b.record(v); all.record(v); }
    a.merge(b);
    EXPECT_EQ(a, all);
}

TEST(PageMetrics, FleschBothVariants) {
    // 100 words in 10 sentences with 150 syllables are 10 words per sentence and 1.5 syllables per
    // word. English: 206.835 - 1.015 * 10 - 84.6 * 1.5 = 69.785. German: 180 - 10 - 58.5 * 1.5 =
    // 82.25. A zero in one of the three counts gives no score.
    auto en = PageMetrics::flesch(100, 10, 150, PageMetrics::FleschVariant::english);
    auto de = PageMetrics::flesch(100, 10, 150, PageMetrics::FleschVariant::german);
    ASSERT_TRUE(en && de);
    EXPECT_NEAR(*en, 69.785, 1e-9);
    EXPECT_NEAR(*de, 82.25, 1e-9);
    EXPECT_EQ(PageMetrics::readabilityLabel(*en), "Mittel");
    EXPECT_EQ(PageMetrics::readabilityLabel(*de), "Leicht");
    EXPECT_FALSE(PageMetrics::flesch(0, 10, 150, PageMetrics::FleschVariant::german));
    EXPECT_FALSE(PageMetrics::flesch(100, 0, 150, PageMetrics::FleschVariant::german));
    EXPECT_FALSE(PageMetrics::flesch(100, 10, 0, PageMetrics::FleschVariant::english));
}

TEST(PageMetrics, ReadabilityThresholdsAreInclusive) {
    using L = PageMetrics::ReadabilityLevel;
    struct Case { double score; L level; };
    // A score on a threshold belongs to the easier level. NaN fails every comparison and so ends
    // in the hardest level, as do negative scores.
    const Case cases[] = {{90, L::veryEasy},  {89.99, L::easy},      {80, L::easy},
                          {70, L::fairlyEasy}, {60, L::standard},   {50, L::fairlyDifficult},
                          {30, L::difficult},  {29.999, L::veryDifficult}, {std::nan(""), L::veryDifficult},
                          {-20, L::veryDifficult}, {130, L::veryEasy}};
    for (const auto& c : cases) EXPECT_EQ(PageMetrics::readabilityLevel(c.score), c.level) << c.score;
}

TEST(PageMetrics, LanguageCodesChooseTheVariant) {
    using V = PageMetrics::FleschVariant;
    struct Case { const char* code; V variant; };
    // "de" counts in either case when the code ends there or goes on with - or _. So "deu" and
    // "de." are not German, and whatever is not German is treated as English.
    const Case cases[] = {{"de", V::german}, {"DE", V::german}, {"de-CH", V::german}, {"de_AT", V::german},
                          {"en", V::english}, {"deu", V::english}, {"d", V::english}, {"", V::english},
                          {"de.", V::english}};
    for (const auto& c : cases) EXPECT_EQ(PageMetrics::fleschVariant(c.code), c.variant) << c.code;

    const uint8_t bytes[] = {'x', 'D', 'e', '-', 'C', 'H'};
    // The numbers are start and length: 1 and 5 select "De-CH" out of the six bytes. A range that
    // leaves the buffer, such as 5 + 2 = 7, falls back to English without an error.
    EXPECT_EQ(PageMetrics::fleschVariant(bytes, 1, 5), V::german);
    EXPECT_EQ(PageMetrics::fleschVariant(bytes, 1, 1), V::english);   // length below 2
    EXPECT_EQ(PageMetrics::fleschVariant(bytes, 5, 2), V::english);   // runs past the buffer
    EXPECT_EQ(PageMetrics::fleschVariant(bytes, 99, 2), V::english);
    EXPECT_EQ(PageMetrics::fleschVariant(bytes, 0, 2), V::english);
}

TEST(PageMetrics, RatioAndCarbon) {
    EXPECT_NEAR(*PageMetrics::co2Milligrams(int64_t{1} << 30), 358020.0, 1e-6);
    EXPECT_FALSE(PageMetrics::co2Milligrams(0));
    EXPECT_DOUBLE_EQ(*PageMetrics::textToCodeRatio(2500, 10000), 25.0);
    EXPECT_FALSE(PageMetrics::textToCodeRatio(2500, 0));
}

TEST(GreenHostStatus, RawValuesAndLabels) {
    // Each status must survive the way to its raw text and back. Reading is strict: neither
    // another case nor the spelling "gray" is accepted.
    for (auto status : allGreenHostStatuses) EXPECT_EQ(greenHostStatus(rawValue(status)), status);
    EXPECT_EQ(label(GreenHostStatus::green), "Grün");
    EXPECT_EQ(label(GreenHostStatus::grey), "Grau");
    EXPECT_EQ(label(GreenHostStatus::unknown), "Unbekannt");
    EXPECT_FALSE(greenHostStatus("Green"));
    EXPECT_FALSE(greenHostStatus("gray"));
    EXPECT_EQ(TesselVersion::line, "tessel 1.0.4");
}

TEST(FormatBytes, BinaryStepsUpToGigabytes) {
    struct Case { uint64_t bytes; const char* text; };
    // Below ten units two decimals are shown, from ten on none. The choice is made before
    // rounding: 10239 bytes are 9.999 KB and print as "10.00 KB", while 10240 print as "10 KB". GB
    // is the largest unit, so 2^41 bytes become 2048 GB.
    const Case cases[] = {{0, "0 B"},          {1023, "1023 B"},         {1024, "1.00 KB"},
                          {1536, "1.50 KB"},   {10240, "10 KB"},         {uint64_t{5} << 30, "5.00 GB"},
                          {uint64_t{1} << 41, "2048 GB"}, {10239, "10.00 KB"}};
    for (const auto& c : cases) EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;
}

TEST(ProcessLoadSampler, SameInstantGivesZeroAndLoadIsMeasured) {
    double now = 100.0;
    double cpu = 5.0;
    // The sampler takes its first reading of both clocks here, at time 100 and CPU 5.
    ProcessLoadSampler sampler([&] { return now; }, [&] { return cpu; });
    cpu = 7.0;
    EXPECT_EQ(sampler.sample().cpuPercent, 0.0);  // no time passed
    now = 102.0;
    cpu = 8.0;
    // One CPU second in two seconds of time is 50 percent. The sample before, though it returned
    // 0, had moved the baseline to CPU 7; from 5 it would be 150.
    EXPECT_DOUBLE_EQ(sampler.sample().cpuPercent, 50.0);
    now = 101.0;  // a clock going backwards never yields a figure
    EXPECT_EQ(sampler.sample().cpuPercent, 0.0);
    now = 105.0;
    cpu = 1.0;  // CPU time going backwards
    EXPECT_EQ(sampler.sample().cpuPercent, 0.0);
}

TEST(ProcessMetrics, ResidentMemoryGrowsWhenTouched) {
    uint64_t before = ProcessMetrics::residentBytes();
    EXPECT_GT(before, 0u);
    const size_t size = 100u << 20;
    std::unique_ptr<char[]> block(new char[size]);
    // Writing is what makes the pages resident; after new alone the system need not have backed
    // them with memory.
    std::memset(block.get(), 1, size);
    uint64_t after = ProcessMetrics::residentBytes();
    EXPECT_GT(after, before + (size / 2));
    EXPECT_EQ(block[size - 1], 1);
    EXPECT_GE(ProcessMetrics::cpuSeconds(), 0.0);
}

TEST(FreedPages, GoBackOnlyWhenTheyOutgrowWhatIsReusedSoon) {
    constexpr uint64_t MB = 1 << 20;
    struct Case { uint64_t active, freed; bool release; };
    // Pages are released when the freed amount is greater than both 6 MB and a sixteenth of the
    // active heap. For 160 MB active the limit is 10 MB, so 10 stays and 11 goes; for 40 MB a
    // sixteenth is 2.5 and the floor of 6 decides.
    const Case cases[] = {
        {0, 0, false},
        {40 * MB, 5 * MB, false},     // a crawl's churn on a small heap
        {40 * MB, 6 * MB, false},     // the floor itself stays
        {40 * MB, 7 * MB, true},
        {4 * MB, 7 * MB, true},       // a heap that shrank to almost nothing
        {160 * MB, 10 * MB, false},   // a sixteenth of a large heap stays
        {160 * MB, 11 * MB, true},
        {100 * MB, 12 * MB, true},    // a large crawl near its peak
        {46 * MB, 36 * MB, true},     // a drained queue's pages
    };
    for (const auto& c : cases) {
        EXPECT_EQ(freedPagesWorthReleasing({c.active, c.freed}), c.release) << c.active / MB << " MB active, "
                                                                            << c.freed / MB << " MB freed";
    }
}

TEST(FreedPages, StayWhileTheRunningWorkTakesThemAgain) {
    constexpr uint64_t MB = 1 << 20;
    struct Case { uint64_t active, freed, reusedSoon; bool release; };
    // The amount soon reused is a third lower bound, and the largest of the three decides. With
    // 400 MB active and 12 MB reused, the sixteenth, 25 MB, is the limit: 20 stays and 26 goes.
    const Case cases[] = {
        {40 * MB, 10 * MB, 12 * MB, false},  // sixteen workers' churn stays
        {40 * MB, 12 * MB, 12 * MB, false},
        {40 * MB, 13 * MB, 12 * MB, true},   // beyond it: the heap shrank
        {40 * MB, 7 * MB, 1 * MB, true},     // less than the floor asked: the floor holds
        {40 * MB, 6 * MB, 0, false},
        {400 * MB, 20 * MB, 12 * MB, false},  // a sixteenth of a large heap still stays
        {400 * MB, 26 * MB, 12 * MB, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(freedPagesWorthReleasing({c.active, c.freed}, c.reusedSoon), c.release)
            << c.active / MB << " MB active, " << c.freed / MB << " MB freed, " << c.reusedSoon / MB << " MB reused";
    }
}
