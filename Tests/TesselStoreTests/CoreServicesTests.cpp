// What the store relies on of the URL and text foundation: a row's URL rebuilt from stored
// fields without normalising, its key, and the pool's serialised form inside snapshots.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TesselCore/InternPool.h"
#include "TesselCore/NormalizedURL.h"
#include "TesselCore/SipHash13.h"
#include "TesselCore/URLNormalizer.h"

namespace tessel::store {
namespace {

TEST(CoreServices, NormalizedURLRebuiltFromItsFiveFields) {
    const core::NormalizedURL normalized =
        core::URLNormalizer::normalize("HTTPS://Shop.Example.test:8443/a/b?z=1&a=2", core::NormalizationPolicy::crawl());
    // Rebuilt field by field, as a reader of stored records does; nothing is normalised again.
    const core::NormalizedURL rebuilt{normalized.scheme, normalized.host, normalized.port, normalized.path,
                                      normalized.query};
    EXPECT_EQ(rebuilt, normalized);
    EXPECT_EQ(rebuilt.key(), normalized.key());
    EXPECT_EQ(rebuilt.key(), core::SipHash13::hash(rebuilt.absoluteString()));

    const core::NormalizedURL raw{"https", "Not.Lowered", std::nullopt, "/x/../y", std::string("b=1&a=2")};
    EXPECT_EQ(raw.absoluteString(), "https://Not.Lowered/x/../y?b=1&a=2");
}

TEST(CoreServices, PoolFormAsEmbeddedInSnapshots) {
    core::InternPool pool(1'048'576);
    EXPECT_EQ(pool.intern(std::string_view("ab")).rawValue, 0u);
    EXPECT_EQ(pool.intern(std::string_view("c")).rawValue, 1u);
    EXPECT_EQ(pool.intern(std::string_view("ab")).rawValue, 0u);
    const std::vector<std::uint8_t> expected{2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                                             2, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'c'};
    EXPECT_EQ(pool.serialized(), expected);
    const auto back = core::InternPool::fromSerialized(expected);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->string(core::InternID{1}), "c");
    EXPECT_EQ(back->string(core::InternID::none), std::nullopt);
    EXPECT_FALSE(core::InternPool::fromSerialized(std::span(expected).first(7)).has_value());
    EXPECT_EQ(core::InternPool().serialized(), std::vector<std::uint8_t>(8, 0));
}

}  // namespace
}  // namespace tessel::store
