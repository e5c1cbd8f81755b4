#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "ProcessLocale.h"
#include "TesselCore/PrintfFormat.h"

using tessel::core::FormatArgument;
using tessel::core::printfFormat;
using tessel::testing::ProcessLocale;

namespace {

struct Case {
    const char* name;
    std::string text;
    const char* expected;
};

}  // namespace

TEST(PrintfFormat, FormatsOfCellsAndReports) {
    const std::vector<Case> cases = {
        {"one decimal", printfFormat("%.1f", {2.5}), "2.5"},
        {"one decimal rounds the binary value", printfFormat("%.1f", {0.25}), "0.2"},
        {"percent sign", printfFormat("%.1f %%", {25.0}), "25.0 %"},
        {"no decimals with percent", printfFormat("%.0f %%", {99.5}), "100 %"},
        {"half to even like printf", printfFormat("%.0f", {2.5}), "2"},
        {"sixteen hex digits", printfFormat("%016llx", {std::uint64_t{31}}), "000000000000001f"},
        {"full 64-bit hex", printfFormat("%016llx", {~std::uint64_t{0}}), "ffffffffffffffff"},
        {"bytes with unit", printfFormat("%.2f %@", {1.5, "KB"}), "1.50 KB"},
        {"no grouping", printfFormat("%d", {1234567}), "1234567"},
        {"negative integer", printfFormat("%d", {-42}), "-42"},
        {"smallest integer", printfFormat("%lld", {INT64_MIN}), "-9223372036854775808"},
        {"width right", printfFormat("%5d|", {42}), "   42|"},
        {"width left", printfFormat("%-5d|", {42}), "42   |"},
        {"zero pad after sign", printfFormat("%06.1f", {-2.5}), "-002.5"},
        {"plus flag", printfFormat("%+d", {3}), "+3"},
        {"text precision", printfFormat("%.3s", {"abcdef"}), "abc"},
        {"star width", printfFormat("%*d", {4, 7}), "   7"},
        {"integer into %f", printfFormat("%.1f", {3}), "3.0"},
        {"negative zero", printfFormat("%.0f", {-0.0}), "-0"},
        {"infinity", printfFormat("%.1f", {std::numeric_limits<double>::infinity()}), "inf"},
        {"missing argument prints nothing", printfFormat("a%db", {}), "ab"},
        {"unknown conversion copied", printfFormat("%y%d", {5}), "%y5"},
        {"trailing percent copied", printfFormat("50%", {}), "50%"},
        {"upper hex", printfFormat("%X", {255u}), "FF"},
        {"scientific", printfFormat("%.2e", {12345.678}), "1.23e+04"},
        {"general", printfFormat("%g", {0.0001}), "0.0001"},
        {"huge width is cut", std::to_string(printfFormat("%99999d", {1}).size()), "4096"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(PrintfFormat, AgreesWithSnprintfInTheCLocale) {
    ProcessLocale locale("C");
    const std::vector<double> values = {0, 0.05, 0.15, 1.005, 2.675, 123.456, -7.25, 1e-7, 9.999e20};
    for (const char* format : {"%.1f", "%.0f", "%.3f", "%10.2f", "%-8.1f|", "%e", "%.3g", "%G"}) {
        for (double v : values) {
            char expected[128];
            std::snprintf(expected, sizeof expected, format, v);
            EXPECT_EQ(printfFormat(format, {v}), expected) << format << " " << v;
        }
    }
    for (const char* format : {"%d", "%5d", "%-5d|", "%05d", "%x", "%#x", "%o", "%#o", "%.3d", "%.0d|"}) {
        for (int v : {0, 1, -1, 255, 65535, -100000}) {
            char expected[64];
            std::snprintf(expected, sizeof expected, format, v);
            EXPECT_EQ(printfFormat(format, {v}), expected) << format << " " << v;
        }
    }
}

TEST(PrintfFormat, IgnoresAGermanProcessLocale) {
    ProcessLocale locale("de_DE.UTF-8");
    if (!locale.available()) GTEST_SKIP() << "de_DE.UTF-8 is not generated (Scripts/setup does it)";
    char native[32];
    std::snprintf(native, sizeof native, "%.1f", 2.5);
    EXPECT_STREQ(native, "2,5");  // the fault this formatter exists to avoid
    EXPECT_EQ(printfFormat("%.1f", {2.5}), "2.5");
    EXPECT_EQ(printfFormat("%d", {1234567}), "1234567");
}

TEST(PrintfFormat, AppendReusesTheBuffer) {
    std::string out = "x=";
    const FormatArgument arguments[] = {FormatArgument(1.25)};
    tessel::core::appendPrintf(out, "%.2f", arguments);
    EXPECT_EQ(out, "x=1.25");
}
