/*
 * Decodes Base64 keys and signatures and checks Ed25519 signatures with OpenSSL. publicKey turns a
 * key text into the array that verify takes, and both rely on the strict decodeBase64. A malformed
 * text and a failed OpenSSL call alike end as nullopt or false, so the result does not tell the
 * reasons apart.
 */
#include <Updates/UpdateSignature.h>

#include <QByteArray>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace pelmora::update_signature {

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    const QByteArray encoded(text.data(), static_cast<qsizetype>(text.size()));
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // Qt forgives a few forms (missing padding, bits past the last byte); only the canonical
    // text of the decoded bytes is taken.
    if (decoded.decoded.toBase64() != encoded) return std::nullopt;
    return std::vector<std::uint8_t>(decoded.decoded.begin(), decoded.decoded.end());
}

std::optional<PublicKey> publicKey(std::string_view base64) {
    const auto bytes = decodeBase64(base64);
    // A 32-byte key is 44 characters of Base64. Checking the length first means the copy below
    // fills the array exactly.
    if (!bytes || bytes->size() != PublicKey().size()) return std::nullopt;
    PublicKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

bool verify(const PublicKey& key, std::span<const std::uint8_t> bytes, std::string_view signatureBase64) {
    const auto signature = decodeBase64(signatureBase64);
    if (!signature || signature->size() != 64) return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    if (!pkey) return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context) return false;
    // Ed25519 hashes internally: no digest, the whole message in one call.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means a match. OpenSSL returns 0 for a mismatch and may return a negative value for
    // other errors, which a plain truth test would take for success.
    return EVP_DigestVerify(context.get(), signature->data(), signature->size(), bytes.data(), bytes.size()) == 1;
}

}  // namespace pelmora::update_signature
