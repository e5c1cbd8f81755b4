#include <gtest/gtest.h>

#include "TesselCore/SipHash13.h"

TEST(SipHash13, Placeholder) { EXPECT_EQ(tessel::core::SipHash13::hash(""), tessel::core::SipHash13::hashBuffer(nullptr, 0)); }
