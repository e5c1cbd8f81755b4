/*
 * Covers exact durations, their form on the wire and the render budget built on them. A duration
 * is a pair of whole seconds and attoseconds, with 10^18 attoseconds to the second, so conversions
 * can be compared for equality without rounding. The budget tests move a manual clock by hand and
 * never wait.
 */
#include <gtest/gtest.h>

#include <TesselNet/Clock.h>
#include <TesselRender/ExactDuration.h>
#include <TesselRender/RenderBudget.h>
#include <TesselRender/RenderWire.h>

using namespace tessel::render;
using RenderWire::WireDuration;

TEST(WireDuration, EightAndOneAndAHalfSecondsSplitExactly) {
    EXPECT_EQ(WireDuration::from(RenderBudget::defaultBudget().duration), (WireDuration{8, 0}));
    const ExactDuration oneAndAHalf = ExactDuration::fromMilliseconds(1500);
    EXPECT_EQ(WireDuration::from(oneAndAHalf), (WireDuration{1, 500'000'000'000'000'000}));
}

TEST(WireDuration, PairsRoundTripExactly) {
    // The attoseconds count upwards from the seconds even below zero, so the last pair, -2 and
    // half a second, means -1.5 seconds.
    const struct {
        const char* name;
        std::int64_t seconds;
        std::int64_t attoseconds;
    } cases[] = {
        {"zero", 0, 0},
        {"one attosecond", 0, 1},
        {"nine point three seconds", 9, 300'000'000'000'000'000},
        {"a million seconds", 1'000'000, 0},
        {"a million seconds and the last attosecond", 1'000'000, 999'999'999'999'999'999},
        {"the largest whole seconds", INT64_MAX, 0},
        {"below zero", -2, 500'000'000'000'000'000},
    };
    for (const auto& c : cases) {
        const WireDuration wire{c.seconds, c.attoseconds};
        const ExactDuration d = wire.duration();
        EXPECT_EQ(d.seconds, c.seconds) << c.name;
        EXPECT_EQ(d.attoseconds, c.attoseconds) << c.name;
        EXPECT_EQ(WireDuration::from(d), wire) << c.name;
    }
}

TEST(ExactDuration, AttosecondsOutsideOneSecondCarryIntoTheSeconds) {
    EXPECT_EQ(ExactDuration::normalized(1, 1'500'000'000'000'000'000), (ExactDuration{2, 500'000'000'000'000'000}));
    // One attosecond below zero borrows a whole second: -1 second plus 10^18 - 1 attoseconds. The
    // fraction thus stays between 0 and 10^18 - 1.
    EXPECT_EQ(ExactDuration::normalized(0, -1), (ExactDuration{-1, 999'999'999'999'999'999}));
    EXPECT_EQ(ExactDuration::fromNanoseconds(std::chrono::nanoseconds(-1'500'000'000)),
              (ExactDuration{-2, 500'000'000'000'000'000}));
}

TEST(ExactDuration, DescriptionIsDecimalSecondsIndependentOfTheLocale) {
    // Trailing zeros are cut, but one decimal always remains, as in "4.0". In normalised form -250
    // ms is -1 second plus 0.75, so the text cannot simply print the two fields one after the
    // other.
    const struct {
        ExactDuration value;
        const char* text;
    } cases[] = {
        {ExactDuration::fromSeconds(4), "4.0 seconds"},
        {ExactDuration::fromMilliseconds(1500), "1.5 seconds"},
        {ExactDuration{0, 1}, "0.000000000000000001 seconds"},
        {ExactDuration::fromMilliseconds(-250), "-0.25 seconds"},
        {ExactDuration::fromSeconds(1'000'000), "1000000.0 seconds"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.description(), c.text);
}

TEST(RenderBudget, ExhaustedFromTheMomentTheDurationHasPassed) {
    tessel::net::ManualClock clock;
    const auto start = clock.now();
    const RenderBudget budget{ExactDuration::fromSeconds(2)};
    EXPECT_FALSE(budget.isExhausted(start, clock));
    // This stops one nanosecond short of two seconds. The next step lands exactly on the limit,
    // which already counts as exhausted.
    clock.advance(std::chrono::nanoseconds(1'999'999'999));
    EXPECT_FALSE(budget.isExhausted(start, clock));
    clock.advance(std::chrono::nanoseconds(1));
    EXPECT_TRUE(budget.isExhausted(start, clock));
    clock.advance(std::chrono::seconds(5));
    EXPECT_TRUE(budget.isExhausted(start, clock));
}

TEST(RenderBudget, EqualityAndHashingFollowTheDuration) {
    EXPECT_EQ(RenderBudget::defaultBudget(), RenderBudget{ExactDuration::fromMilliseconds(8000)});
    EXPECT_NE(RenderBudget::defaultBudget(), RenderBudget{ExactDuration::fromSeconds(7)});
    // 8000 ms and the default budget are equal, so their hashes must be equal too, or lookups in
    // unordered containers would miss.
    EXPECT_EQ(std::hash<RenderBudget>{}(RenderBudget::defaultBudget()),
              std::hash<RenderBudget>{}(RenderBudget{ExactDuration::fromMilliseconds(8000)}));
}
