#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "TesselCore/Random.h"

using tessel::core::HexCase;
using tessel::core::randomHex;
using tessel::core::randomUUIDText;

namespace {

bool isHex(char c, HexCase letters) {
    if (c >= '0' && c <= '9') return true;
    return letters == HexCase::upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f');
}

}  // namespace

TEST(RandomUUIDText, VersionFourLayoutInRequestedCase) {
    for (const HexCase letters : {HexCase::lower, HexCase::upper}) {
        std::set<std::string> seen;
        for (int round = 0; round < 64; ++round) {
            const std::string id = randomUUIDText(letters);
            ASSERT_EQ(id.size(), 36u);
            for (std::size_t i = 0; i < id.size(); ++i) {
                if (i == 8 || i == 13 || i == 18 || i == 23) {
                    EXPECT_EQ(id[i], '-') << id;
                } else {
                    EXPECT_TRUE(isHex(id[i], letters)) << id;
                }
            }
            EXPECT_EQ(id[14], '4') << id;
            EXPECT_NE(std::string(letters == HexCase::upper ? "89AB" : "89ab").find(id[19]), std::string::npos) << id;
            seen.insert(id);
        }
        EXPECT_EQ(seen.size(), 64u);
    }
}

TEST(RandomHex, TwoDigitsPerByteInRequestedCase) {
    EXPECT_EQ(randomHex(0, HexCase::lower), "");
    for (const HexCase letters : {HexCase::lower, HexCase::upper}) {
        const std::string text = randomHex(6, letters);
        ASSERT_EQ(text.size(), 12u);
        for (const char c : text) EXPECT_TRUE(isHex(c, letters)) << text;
    }
    EXPECT_NE(randomHex(16, HexCase::lower), randomHex(16, HexCase::lower));
}
