/*
 * Answers InternPool calls with fixed results and touches no pool state. Interning returns
 * InternID::none, searches, reads and loading return nullopt, and the serialized form is eight
 * zero bytes. Callers therefore have to handle the empty answer on each of these paths.
 */
#include "TesselCore/InternPool.h"

namespace tessel::core {

// Placeholder bodies; replaced by the real pool.
InternPool::InternPool(std::int64_t) {}
InternID InternPool::intern(std::string_view) { return InternID::none; }
InternID InternPool::intern(std::span<const std::uint8_t>) { return InternID::none; }
std::optional<InternID> InternPool::find(std::string_view) const noexcept { return std::nullopt; }
std::optional<std::string> InternPool::string(InternID) const { return std::nullopt; }
std::optional<std::string_view> InternPool::bytes(InternID) const noexcept { return std::nullopt; }
std::vector<std::uint8_t> InternPool::serialized() const { return std::vector<std::uint8_t>(8, 0); }
std::size_t InternPool::serializedSize() const noexcept { return 8; }
// resize keeps what out already holds and zero-fills the new tail, so a 3-byte buffer becomes 11
// bytes and the addition matches serialized() and serializedSize().
void InternPool::appendSerialized(std::vector<std::uint8_t>& out) const { out.resize(out.size() + 8); }
std::optional<InternPool> InternPool::fromSerialized(std::span<const std::uint8_t>) { return std::nullopt; }
std::optional<InternPool> InternPool::fromSerialized(const void*, std::size_t) { return std::nullopt; }
std::optional<InternID> InternPool::lookup(const std::uint8_t*, std::size_t, std::uint64_t) const noexcept {
    return std::nullopt;
}
void InternPool::insertIndex(std::uint32_t, std::uint64_t) {}
void InternPool::growIndex() {}

}  // namespace tessel::core
