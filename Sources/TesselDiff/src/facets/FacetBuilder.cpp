/*
 * Turns each row of a URL store into the comparison keys and slug tokens that the matching stages
 * look up. Host rules are resolved once per interned host; the row's host plan then decides
 * whether the row takes part and how its path is rewritten. A row without a live host keeps zero
 * keys and is marked as not included. A key, length or count of 0 means there is nothing to
 * compare, and a column that was not requested stays empty. The scratch buffers serve all rows in
 * turn, so they are cleared before each use.
 */
#include <TesselCore/SipHash13.h>
#include <TesselCore/Text.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "TesselDiff/RowFacets.h"
#include "facets/MappedPath.h"

namespace tessel::diff {

namespace {

using core::SipHash13;
using core::text::asciiLower;

// Slug lengths and token counts are stored in 16 bits; a larger value is cut to 65535 before the
// cast instead of wrapping to a small number.
constexpr std::size_t kCap16 = std::numeric_limits<std::uint16_t>::max();

std::uint8_t lowerByte(std::uint8_t b) noexcept {
    return static_cast<std::uint8_t>(asciiLower(static_cast<char>(b)));
}
bool isDigit(std::uint8_t b) noexcept { return b >= '0' && b <= '9'; }
// ASCII only: the bytes of a multi-byte UTF-8 character are neither letters nor digits, so they
// separate tokens.
bool isLetter(std::uint8_t b) noexcept { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

void append(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t size) {
    out.insert(out.end(), bytes, bytes + size);
}
void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Hashes one token's folded bytes without allocating: short tokens go through a stack buffer,
// a longer one is fed on to the incremental hasher (same value as one call over all bytes).
class TokenHash {
public:
    // The buffer is flushed only when a further byte arrives, so a token of exactly 64 bytes still
    // takes the one-call route. In a token of 130 bytes, the 65th and the 129th byte each push 64
    // bytes to the hasher, and 2 remain for finish.
    void add(std::uint8_t b) noexcept {
        if (size_ == sizeof(buffer_)) {
            // The first flush of a token needs a fresh hasher, since the member may still hold the
            // state of an earlier long token.
            if (!long_) hasher_ = SipHash13::Hasher();
            long_ = true;
            hasher_.update(buffer_, size_);
            size_ = 0;
        }
        buffer_[size_++] = b;
        any_ = true;
    }
    bool empty() const noexcept { return !any_; }
    // Returns the token's key and resets the object for the next token. In the long case the
    // buffer holds at least one byte here, because add stores a byte right after each flush.
    std::uint64_t finish() noexcept {
        std::uint64_t key = 0;
        if (long_) {
            hasher_.update(buffer_, size_);
            key = hasher_.finish();
        } else {
            key = SipHash13::hashBuffer(buffer_, size_);
        }
        size_ = 0;
        any_ = false;
        long_ = false;
        return key;
    }

private:
    std::uint8_t buffer_[64];
    std::size_t size_ = 0;
    bool any_ = false;
    bool long_ = false;
    SipHash13::Hasher hasher_;
};

// Closes the current token, if there is one, and keeps its key unless the row already has it. Runs
// of separators need no special case, as a second call adds nothing. The slug stage relies on
// distinct keys: it counts shared tokens and takes tokenCount as the size of a set.
void endToken(TokenHash& token, std::vector<std::uint64_t>& into) {
    if (token.empty()) return;
    const std::uint64_t key = token.finish();
    // Rows have few tokens, so a linear scan is the cheapest de-duplication.
    if (std::find(into.begin(), into.end(), key) == into.end()) {
        into.push_back(key);
    }
}

// The cascade has no error path, and a wrapped index would silently pair rows with another
// row's tokens; such a build cannot go on.
[[noreturn]] void tokenIndexOverflow(std::size_t row) {
    std::fprintf(stderr,
                 "TesselDiff: the slug tokens of row %zu would start beyond index 2^32-1; the comparison "
                 "cannot index that many tokens\n",
                 row);
    std::abort();
}

// A text range of the store, empty when it lies outside the blob (ranges taken from a store's
// own columns always lie inside it).
struct Bytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

class BlobReader {
public:
    explicit BlobReader(const store::Column<std::uint8_t>& blob) : data_(blob.data()), size_(blob.size()) {}
    Bytes range(std::uint32_t offset, std::uint16_t length) const noexcept {
        // The sum is taken in 64 bits: in 32 bits an offset near 2^32 plus the length would wrap
        // to a small number and pass the test.
        if (length == 0 || std::uint64_t{offset} + length > size_) return {data_, 0};
        return {data_ + offset, length};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// The caller must have checked that at least prefix.size() bytes can be read, as the length of
// `bytes` is not known here.
bool startsWithFolded(const std::uint8_t* bytes, const std::vector<std::uint8_t>& prefix) noexcept {
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowerByte(bytes[i]) != lowerByte(prefix[i])) return false;
    }
    return true;
}

// The address key: mapped host, 0x00, the mapped and normalised path. The byte-level twin of
// HostMapping::mappedPath followed by PathNormalization::apply, except that the prefix test
// ignores ASCII case, a "?" right after the prefix ends it, and the added prefix is kept as is.
std::uint64_t addressKey(std::vector<std::uint8_t>& scratch, const FacetBuilder::HostPlan& plan, Bytes path,
                         const PathNormalization& normalization) {
    scratch.clear();
    // The optional holds a value here because build skips rows without a live host before it asks
    // for the key.
    append(scratch, *plan.liveHost);
    // The zero byte keeps the two parts apart: without it, host "ab" with path "c" would hash the
    // same bytes as "a" with "bc".
    scratch.push_back(0);
    detail::appendMappedPath(scratch, plan, path.data, path.size, normalization);
    return SipHash13::hashBuffer(scratch.data(), scratch.size());
}

// Fills the title keys of row r; a missing text leaves its key at 0. The joint key needs both
// texts, so a row that has only a title stays out of the joint index.
void buildTitles(RowFacets& f, std::size_t r, Bytes title, Bytes h1, std::vector<std::uint8_t>& scratch) {
    if (title.size != 0) f.titleKey[r] = SipHash13::hashBuffer(title.data, title.size);
    if (h1.size != 0) f.h1Key[r] = SipHash13::hashBuffer(h1.data, h1.size);
    if (title.size != 0 && h1.size != 0) {
        scratch.clear();
        append(scratch, title.data, title.size);
        scratch.push_back(0);
        append(scratch, h1.data, h1.size);
        f.titleH1Key[r] = SipHash13::hashBuffer(scratch.data(), scratch.size());
    }
}

// The last path segment [s, e) of a non-empty stored path: trailing slashes before the query
// are stepped over; the segment may be empty (a path of slashes only).
struct Segment {
    std::size_t start = 0;
    std::size_t end = 0;
};
// The search ends at the "?", so a slash inside the query cannot start a segment.
// "/shop/shoes/?x=1" gives [6, 11), which is "shoes".
Segment lastSegment(Bytes path) {
    const std::uint8_t* p = path.data;
    std::size_t e = static_cast<std::size_t>(std::find(p, p + path.size, std::uint8_t{'?'}) - p);
    while (e > 0 && p[e - 1] == '/') --e;
    std::size_t s = e;
    while (s > 0 && p[s - 1] != '/') --s;
    return {s, e};
}

// A file name has a dot after its first byte that is not its last byte ("report.pdf",
// "archive.tar.gz"); ".htaccess", "README" and "name." have none. The key is of the whole
// segment, ASCII-folded.
std::uint64_t fileNameKey(const std::uint8_t* segment, std::size_t size, std::vector<std::uint8_t>& scratch) {
    if (size == 0) return 0;
    std::size_t dot = 0;
    // The scan stops before index 0, so a leading dot is not found and 0 can stand for "no dot".
    // Only the last dot counts: "a.b." is refused because that dot is its last byte.
    for (std::size_t i = size - 1; i >= 1; --i) {
        if (segment[i] == '.') {
            dot = i;
            break;
        }
    }
    if (dot == 0 || dot == size - 1) return 0;
    scratch.clear();
    for (std::size_t i = 0; i < size; ++i) scratch.push_back(lowerByte(segment[i]));
    return SipHash13::hashBuffer(scratch.data(), scratch.size());
}

// Sizes only the requested columns and fills them with values that already suit a row which build
// leaves early: zero keys, zero counts, included.
void allocate(RowFacets& f, std::size_t n, const FacetBuilder::Request& request) {
    f.urlKey.assign(n, 0);
    f.included.assign(n, true);
    if (request.titles) {
        f.titleH1Key.assign(n, 0);
        f.titleKey.assign(n, 0);
        f.h1Key.assign(n, 0);
    }
    if (request.slugs) {
        f.slugOffset.assign(n, 0);
        f.slugLength.assign(n, 0);
        f.tokenStart.assign(n, 0);
        f.tokenCount.assign(n, 0);
        f.tokens.reserve(n * 3);  // about three words per slug; grows when more
    }
    if (request.fileNames) f.fileNameKey.assign(n, 0);
}

}  // namespace

// Rewrites the part before the "?" first and adds the query last. With drop prefix "/staging" and
// added prefix "/live", "/Staging/a?x" becomes "/live/a?x" when the query is kept, while
// "/stagingx" keeps its prefix because no slash follows it.
void detail::appendMappedPath(std::vector<std::uint8_t>& out, const FacetBuilder::HostPlan& plan,
                              const std::uint8_t* p, std::size_t length, const PathNormalization& normalization) {
    // `out` may already hold bytes, such as the host and the zero byte of the address key, so the
    // length of the path is measured from here.
    const std::size_t base = out.size();
    if (length == 0) {
        out.push_back('/');
        return;
    }
    const std::size_t q = static_cast<std::size_t>(std::find(p, p + length, std::uint8_t{'?'}) - p);
    std::size_t i = 0;
    const std::vector<std::uint8_t>& drop = plan.dropPrefix;
    // The order of the tests guards the reads: q >= drop.size() is checked before the prefix bytes
    // are compared, and p[drop.size()] is read only when q lies beyond it.
    if (!drop.empty() && q >= drop.size() && startsWithFolded(p, drop) && (q == drop.size() || p[drop.size()] == '/')) {
        append(out, plan.addPrefix);
        i = drop.size();
    }
    if (normalization.caseInsensitive) {
        for (; i < q; ++i) out.push_back(lowerByte(p[i]));
    } else {
        append(out, p + i, q - i);
    }
    if (normalization.stripsTrailingSlash && out.size() - base >= 2 && out.back() == '/') out.pop_back();
    // Nothing is left when the whole path was the drop prefix and the added prefix is empty:
    // "/staging" then gives "/".
    if (out.size() == base) out.push_back('/');
    if (!normalization.stripsQuery) append(out, p + q, length - q);
}

// The plan for rows whose host ID lies outside the pool. They are handled like rows with an empty
// host, so the mapping still decides whether they stay.
FacetBuilder::HostPlan FacetBuilder::emptyHostPlan(const HostMapping& mapping) {
    HostPlan plan;
    if (std::optional<std::string> host = mapping.mappedHost("")) plan.liveHost = bytesOf(*host);
    if (const HostMapping::Rule* rule = mapping.ruleFor("")) {
        plan.dropPrefix = bytesOf(rule->stagingPathPrefix);
        plan.addPrefix = bytesOf(rule->livePathPrefix);
    }
    return plan;
}

// Builds one plan per interned host, so the rules are searched once per host and not once per row.
// Each plan must sit at the index of its host's ID, because build indexes the result with the
// row's hostID.
std::vector<FacetBuilder::HostPlan> FacetBuilder::hostPlans(const store::URLStore& store, const HostMapping& mapping) {
    const core::InternPool& pool = store.hosts();
    std::vector<HostPlan> plans;
    plans.reserve(static_cast<std::size_t>(pool.count()));
    for (std::int64_t i = 0; i < pool.count(); ++i) {
        const std::string host = pool.string(core::InternID{static_cast<std::uint32_t>(i)}).value_or(std::string());
        HostPlan plan;
        if (std::optional<std::string> live = mapping.mappedHost(host)) plan.liveHost = bytesOf(*live);
        if (const HostMapping::Rule* rule = mapping.ruleFor(host)) {
            plan.dropPrefix = bytesOf(rule->stagingPathPrefix);
            plan.addPrefix = bytesOf(rule->livePathPrefix);
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

// Splits at bytes that are neither ASCII letters nor digits and at each change between the two.
// "Summer-Sale2024" gives the keys of "summer", "sale" and "2024"; "sale-Sale" gives one key. Keys
// are added to `into`, which the caller clears between rows.
void FacetBuilder::tokenize(const std::uint8_t* buf, std::size_t offset, std::size_t length,
                            std::vector<std::uint64_t>& into) {
    TokenHash token;
    bool lastWasDigit = false;
    for (std::size_t i = offset; i < offset + length; ++i) {
        const std::uint8_t b = buf[i];
        const bool digit = isDigit(b);
        if (!digit && !isLetter(b)) {
            endToken(token, into);
            continue;
        }
        // lastWasDigit may date from before a separator; the test for an empty token keeps that
        // old value from mattering.
        if (!token.empty() && digit != lastWasDigit) endToken(token, into);
        token.add(lowerByte(b));
        lastWasDigit = digit;
    }
    endToken(token, into);
}

RowFacets FacetBuilder::build(const store::URLStore& store, const HostMapping& mapping,
                              const PathNormalization& normalization, const Request& request) {
    RowFacets f;
    const auto n = static_cast<std::size_t>(store.count());
    if (n == 0) return f;
    allocate(f, n, request);

    const std::vector<HostPlan> plans = hostPlans(store, mapping);
    const HostPlan outsidePool = emptyHostPlan(mapping);
    const BlobReader blob(store.blob());
    const store::Column<std::uint32_t> hostID = store.hostID();
    const store::Column<std::uint32_t> pathOffset = store.pathOffset();
    const store::Column<std::uint16_t> pathLength = store.pathLength();
    const store::Column<std::uint32_t> titleOffset = store.titleOffset();
    const store::Column<std::uint16_t> titleLength = store.titleLength();
    const store::Column<std::uint32_t> h1Offset = store.h1Offset();
    const store::Column<std::uint16_t> h1Length = store.h1Length();
    const bool segments = request.slugs || request.fileNames;

    std::vector<std::uint8_t> scratch;
    scratch.reserve(512);
    std::vector<std::uint64_t> rowTokens;
    rowTokens.reserve(32);

    for (std::size_t r = 0; r < n; ++r) {
        const std::uint32_t id = hostID[r];
        const HostPlan& plan = id < plans.size() ? plans[id] : outsidePool;
        if (!plan.liveHost) {
            // The row keeps its place with zero keys, so row numbers in the facets stay those of
            // the store.
            f.included[r] = false;
            continue;
        }
        const Bytes path = blob.range(pathOffset[r], pathLength[r]);
        f.urlKey[r] = addressKey(scratch, plan, path, normalization);
        if (request.titles) {
            buildTitles(f, r, blob.range(titleOffset[r], titleLength[r]), blob.range(h1Offset[r], h1Length[r]), scratch);
        }
        if (!segments) continue;
        if (path.size == 0) {
            // An empty path still gets valid start positions, with zero lengths; its file name key
            // stays 0.
            if (request.slugs) {
                f.slugOffset[r] = pathOffset[r];
                if (f.tokens.size() > std::numeric_limits<std::uint32_t>::max()) tokenIndexOverflow(r);
                f.tokenStart[r] = static_cast<std::uint32_t>(f.tokens.size());
            }
            continue;
        }
        const Segment seg = lastSegment(path);
        const std::size_t segLength = seg.end - seg.start;
        if (request.slugs) {
            // The offset counts from the start of the blob, not of the path, so a later stage can
            // read the slug without the path columns.
            f.slugOffset[r] = pathOffset[r] + static_cast<std::uint32_t>(seg.start);
            f.slugLength[r] = static_cast<std::uint16_t>(std::min(segLength, kCap16));
            rowTokens.clear();
            tokenize(path.data, seg.start, segLength, rowTokens);
            if (f.tokens.size() > std::numeric_limits<std::uint32_t>::max()) tokenIndexOverflow(r);
            f.tokenStart[r] = static_cast<std::uint32_t>(f.tokens.size());
            const std::size_t kept = std::min(rowTokens.size(), kCap16);
            f.tokenCount[r] = static_cast<std::uint16_t>(kept);
            // The tokens of all rows lie end to end in one array; a row owns the tokenCount
            // entries from its tokenStart on.
            f.tokens.insert(f.tokens.end(), rowTokens.begin(), rowTokens.begin() + static_cast<std::ptrdiff_t>(kept));
        }
        if (request.fileNames) f.fileNameKey[r] = fileNameKey(path.data + seg.start, segLength, scratch);
    }
    return f;
}

}  // namespace tessel::diff
