// Ed25519 signatures of update archives (OpenSSL 3). An archive is accepted only when its
// signature, made over exactly the downloaded bytes, verifies against the public key the
// program carries in its metadata; nothing of it is written or unpacked before that.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pelmora::update_signature {

using PublicKey = std::array<std::uint8_t, 32>;

// Standard Base64 with padding, strictly: only the canonical text of some bytes is accepted
// (no line breaks, no missing or extra padding, no stray bits in the last character).
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

// The 32-byte raw public key of a Base64 text; nothing for any other text or length.
std::optional<PublicKey> publicKey(std::string_view base64);

// Whether `signatureBase64` decodes to a 64-byte Ed25519 signature of `bytes` under `key`.
bool verify(const PublicKey& key, std::span<const std::uint8_t> bytes, std::string_view signatureBase64);

}  // namespace pelmora::update_signature
