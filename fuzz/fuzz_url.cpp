// Drives the URL normaliser (all three entry points, under several policies) and the intern
// pool reader with arbitrary bytes. Every normalised result must satisfy the value's invariants,
// hold a host the transport can hand on unchanged, and normalise again to itself.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "TesselCore/InternPool.h"
#include "TesselCore/SipHash13.h"
#include "TesselCore/URLNormalizer.h"

using tessel::core::InternID;
using tessel::core::InternPool;
using tessel::core::NormalizationPolicy;
using tessel::core::NormalizedURL;
using tessel::core::URLNormalizer;

namespace {

const NormalizationPolicy& policyFor(std::uint8_t selector) {
    static const NormalizationPolicy add{NormalizationPolicy::trackingParameters(), true, false,
                                         NormalizationPolicy::TrailingSlash::add, false, false};
    static const NormalizationPolicy stripAll{{}, false, true, NormalizationPolicy::TrailingSlash::preserve, true,
                                              false};
    switch (selector % 4) {
        case 0: return NormalizationPolicy::crawl();
        case 1: return NormalizationPolicy::diff();
        case 2: return add;
        default: return stripAll;
    }
}

void require(bool condition) {
    if (!condition) std::abort();
}

// No code point that ends or splits a host in address text or in a C string; a bracketed
// literal holds hex digits, ":" and "." only.
bool hostIsClean(std::string_view host) {
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        for (char c : host.substr(1, host.size() - 2))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        return true;
    }
    for (std::size_t i = 0; i < host.size(); ++i) {
        const auto c = static_cast<unsigned char>(host[i]);
        if (c <= 0x20 || c == 0x7F || std::string_view("#/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
        if (c == 0xC2 && i + 1 < host.size() && static_cast<unsigned char>(host[i + 1]) <= 0x9F) return false;
    }
    return true;
}

void check(const NormalizedURL& url, const NormalizationPolicy& policy) {
    require(url.scheme == "http" || url.scheme == "https");
    require(!url.host.empty());
    require(hostIsClean(url.host));
    require(!url.path.empty() && url.path.front() == '/');
    require(!url.query || !url.query->empty());
    const std::string text = url.absoluteString();
    require(url.key() == tessel::core::SipHash13::hash(text));
    std::optional<URLNormalizer::Failure> why;
    auto again = URLNormalizer::tryNormalize(text, policy, &why);
    require(again.has_value());
    // Idempotent: a result read again is the same value, so one page keeps one key.
    require(*again == url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const NormalizationPolicy& policy = policyFor(mode >> 2);

    switch (mode % 4) {
        case 0:
            if (auto url = URLNormalizer::tryNormalize(input, policy)) check(*url, policy);
            break;
        case 1: {
            // Base and reference separated by the first newline; an unusable base falls back to a fixed one.
            const std::size_t cut = input.find('\n');
            const std::string_view baseText = cut == std::string_view::npos ? std::string_view() : input.substr(0, cut);
            const std::string_view reference = cut == std::string_view::npos ? input : input.substr(cut + 1);
            auto base = URLNormalizer::tryNormalize(baseText, policy);
            if (!base) base = URLNormalizer::normalize("https://shop.test/dir/page.html", policy);
            if (auto url = URLNormalizer::tryResolve(reference, *base, policy)) {
                check(*url, policy);
                // The page's own order, when kept, sorts back into the resolved query.
                if (auto written = URLNormalizer::writtenQueryOrder(reference, *url, policy)) {
                    require(*written != *url->query);
                    require(URLNormalizer::normalizeQuery(*written, policy) == url->query);
                }
            }
            break;
        }
        case 2:
            if (auto url = URLNormalizer::tryNormalizeUserInput(input, policy)) check(*url, policy);
            break;
        default: {
            auto pool = InternPool::fromSerialized(input.data(), input.size());
            if (!pool) break;
            // The form reads back byte for byte; extra bytes are ignored.
            const auto again = pool->serialized();
            require(again.size() <= input.size());
            require(std::string_view(reinterpret_cast<const char*>(again.data()), again.size()) ==
                    input.substr(0, again.size()));
            for (std::int64_t i = 0; i < pool->count() && i < 64; ++i) {
                const InternID id{static_cast<std::uint32_t>(i)};
                auto bytes = pool->bytes(id);
                require(bytes.has_value());
                const InternID found = pool->intern(*bytes);
                require(found.rawValue <= id.rawValue);
            }
            require(!pool->string(InternID::none));
            break;
        }
    }
    return 0;
}
