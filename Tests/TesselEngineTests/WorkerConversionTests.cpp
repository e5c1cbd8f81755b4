// Conversions of transport, audit and extraction results into row fields and flags, and the
// rows of the failure and response roads.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include <TesselEngine/CrawlWorker.h>

#include "StoreRows.h"
#include "../../Sources/TesselEngine/src/Worker/Conversions.h"

using namespace tessel;
using namespace tessel::engine;
using store::URLFlags;

namespace {

// Text and severity are the same for each finding, so the cases differ by their code alone.
parse::SecurityFinding finding(std::string code) { return {std::move(code), "", parse::SecurityFindingSeverity::warning}; }

// bodyBytes sets the body size without adding a content-length header, which lets a test tell the
// measured size from an announced one.
net::HTTPResponse response(int status, net::HTTPResponseHeaders headers = {}, std::size_t bodyBytes = 0) {
    net::HTTPResponse r;
    r.status = status;
    r.headers = std::move(headers);
    r.body.assign(bodyBytes, 'x');
    return r;
}

CrawlConfiguration siteConfiguration() {
    return CrawlConfiguration::site("https://example.org/", false, 100, 5, {}, 1);
}

// A plain function and not a lambda with captures, because the clock hook takes a function
// pointer.
CrawlWorker::Clock::time_point fixedClock() {
    return CrawlWorker::Clock::time_point(std::chrono::seconds(1'700'000'000));
}

// Replaces the clock for one scope. Passing nullptr in the destructor brings back the running
// clock even if an ASSERT leaves the test early. Overrides do not nest: the end of an inner one
// would also cancel the outer one.
struct ClockOverride {
    explicit ClockOverride(CrawlWorker::Clock::time_point (*clock)()) { worker::setClockForTesting(clock); }
    ~ClockOverride() { worker::setClockForTesting(nullptr); }
};

}  // namespace

// noindex gives 0x2 and nofollow 0x4, while none stands for both, 0x6. Case and the blank after a
// comma do not matter. index and follow set nothing, just like a missing or empty value.
TEST(WorkerConversions, RobotsDirectives) {
    struct Case {
        std::optional<std::string> value;
        std::uint16_t flags;
    };
    const Case cases[] = {
        {"NONE", 0x6},          {"noindex, follow", 0x2}, {"NoFollow", 0x4},
        {std::nullopt, 0},      {"index, follow", 0},     {"noindex,nofollow", 0x6},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(worker::robotsFlags(c.value).rawValue, c.flags) << c.value.value_or("(none)");
    }
}

TEST(WorkerConversions, SecurityHeaderCodes) {
    using F = store::SecurityHeaderFlags;
    // 0x11 is the union of missing-hsts (0x1) and missing-csp (0x10).
    EXPECT_EQ(worker::securityHeaderFlags({finding("missing-csp"), finding("missing-hsts")}).rawValue, 0x11);
    // Codes are matched in exact case. Missing-HSTS and the unknown x are skipped without
    // disturbing the flag of the valid code beside them.
    EXPECT_EQ(worker::securityHeaderFlags({finding("missing-csp"), finding("Missing-HSTS"), finding("x")}),
              F::missingCSP);
    // Spells out the raw bits rather than the flag names, so a renumbered flag is noticed here.
    const std::pair<const char*, std::uint16_t> table[] = {
        {"missing-hsts", 0x1},
        {"hsts-max-age-zero", 0x2},
        {"missing-x-content-type-options", 0x4},
        {"invalid-x-content-type-options", 0x8},
        {"missing-csp", 0x10},
        {"missing-clickjacking-protection", 0x20},
        {"invalid-x-frame-options", 0x40},
        {"missing-referrer-policy", 0x80},
        {"invalid-referrer-policy", 0x100},
    };
    for (const auto& [code, bit] : table) EXPECT_EQ(worker::securityHeaderFlags({finding(code)}).rawValue, bit) << code;
    // The codes the audit really produces all have a flag.
    const auto bare = worker::securityHeaderFlags(parse::SecurityHeaderReport::evaluate(net::HTTPResponseHeaders{}));
    EXPECT_TRUE(bare.contains(F::missingHSTS));
    EXPECT_TRUE(bare.contains(F::missingReferrerPolicy));
}

// The value is split at semicolons with empty pieces skipped, then the first remaining piece is
// trimmed and lower-cased. So ;application/PDF still yields a type, whereas in the last case the
// first piece is a single blank, which counts as a piece and trims to nothing.
TEST(WorkerConversions, MediaType) {
    const std::pair<const char*, const char*> cases[] = {
        {"Text/HTML; charset=UTF-8", "text/html"},
        {";", ""},
        {"", ""},
        {";;", ""},
        {" \ttext/css ;", "text/css"},
        {";application/PDF", "application/pdf"},
        {" ; text/css", ""},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(worker::mediaType(value), expected) << value;
    // A missing header and an empty one both give an empty string, so callers cannot tell them
    // apart.
    EXPECT_EQ(worker::contentType(response(200)), "");
    EXPECT_EQ(worker::contentType(response(200, {{"content-type", "Application/PDF; x=1"}})), "application/pdf");
}

// Halves round away from zero, so 12.5 becomes 13 and -2.5 becomes -3. The clamps saturate at the
// limits of the narrower type.
TEST(WorkerConversions, NarrowingAndRounding) {
    using namespace narrowing;
    EXPECT_EQ(nearest(12.5), 13);
    EXPECT_EQ(nearest(12.4), 12);
    EXPECT_EQ(nearest(-2.5), -3);
    EXPECT_EQ(nearest(2.5), 3);
    // This is the largest double below one half. Rounding by adding 0.5 and cutting off would give
    // 1 here, because the sum itself rounds up to 1.0.
    EXPECT_EQ(nearest(0.49999999999999994), 0);
    EXPECT_EQ(nearest(601.5), 602);
    // NaN becomes 0, and values beyond the 64-bit range stop at its ends. A bare cast of such
    // doubles to an integer would be undefined behaviour.
    EXPECT_EQ(nearest(std::nan("")), 0);
    EXPECT_EQ(nearest(std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(nearest(-1e300), std::numeric_limits<std::int64_t>::min());
    // Plain truncation to 16 bits would turn 40,000 into -25,536.
    EXPECT_EQ(clamp16s(40'000), 32'767);
    EXPECT_EQ(clamp16s(-40'000), -32'768);
    EXPECT_EQ(clamp16s(999), 999);
    // The low 32 bits of this number are all zero, so a truncating conversion would give 0 instead
    // of the maximum.
    EXPECT_EQ(clamp32s(std::int64_t{1} << 40), 2'147'483'647);
    EXPECT_EQ(clamp32u(-3), 0u);
    EXPECT_EQ(clamp32u(std::int64_t{1} << 40), 4'294'967'295u);
    EXPECT_EQ(clamp16u(70'000), 65'535);
    EXPECT_EQ(clamp16u(-1), 0);
}

TEST(WorkerConversions, TimestampSecondsSince1970) {
    using namespace std::chrono;
    // Fractions of a second are cut off, so 1,999 ms is second 1. Times before 1970 become 0, and
    // 2^33 seconds stop at the largest 32-bit value instead of wrapping.
    EXPECT_EQ(worker::timestamp(CrawlWorker::Clock::time_point(milliseconds(1'999))), 1u);
    EXPECT_EQ(worker::timestamp(CrawlWorker::Clock::time_point(seconds(-5))), 0u);
    EXPECT_EQ(worker::timestamp(CrawlWorker::Clock::time_point(seconds(std::int64_t{1} << 33))), 4'294'967'295u);
    {
        // The inner scope ends the override, and the check after it proves that now() follows the
        // running clock again.
        ClockOverride clock(&fixedClock);
        EXPECT_EQ(worker::now(), 1'700'000'000u);
    }
    EXPECT_GT(worker::now(), 1'700'000'000u);
}

TEST(WorkerConversions, FailureKinds) {
    using net::HTTPTransportError;
    using store::FetchFailure;
    EXPECT_EQ(worker::failureKind(HTTPTransportError::timeout()), FetchFailure::timeout);
    EXPECT_EQ(worker::failureKind(HTTPTransportError::connectionFailed("refused")), FetchFailure::connectionFailed);
    EXPECT_EQ(worker::failureKind(HTTPTransportError::tooManyBytes()), FetchFailure::tooManyBytes);
    EXPECT_EQ(worker::failureKind(HTTPTransportError::cancelled()), FetchFailure::cancelled);
    EXPECT_EQ(worker::failureKind(HTTPTransportError::other("x")), FetchFailure::other);
    // An exception that is no transport error is still recorded, as other.
    EXPECT_EQ(worker::failureKind(std::runtime_error("boom")), FetchFailure::other);
    // The exception_ptr overload looks at the exception held inside. A thrown int, which no
    // std::exception handler would catch, must also end as other instead of escaping.
    EXPECT_EQ(worker::failureKind(std::make_exception_ptr(HTTPTransportError::timeout())), FetchFailure::timeout);
    EXPECT_EQ(worker::failureKind(std::make_exception_ptr(42)), FetchFailure::other);
}

TEST(WorkerConversions, RelationsAndLinkKinds) {
    using parse::LinkFlags;
    // Six bits go in and only the three lowest come out, so link flags outside the relation group
    // cannot leak into the stored field.
    EXPECT_EQ(worker::relFlags(LinkFlags{0x3F}).rawValue, 0x7);
    // ugc keeps its bit, while containsImage is dropped.
    EXPECT_EQ(worker::relFlags(LinkFlags::ugc | LinkFlags::containsImage).rawValue, 0x2);
    EXPECT_EQ(worker::relFlags(LinkFlags::outsideHead).rawValue, 0);
    // The two enums are declared separately, and this loop ties their numbers together. A kind
    // added or moved on one side only fails here.
    for (parse::LinkKind kind : parse::allLinkKinds) {
        EXPECT_EQ(static_cast<int>(worker::graphKind(kind)), static_cast<int>(kind));
    }
    // The raw numbers 3 and 200 both come out as other, which shows that the mapping has a
    // fallback and is more than a cast.
    EXPECT_EQ(worker::graphKind(static_cast<parse::LinkKind>(3)), store::LinkGraph::Kind::other);
    EXPECT_EQ(worker::graphKind(static_cast<parse::LinkKind>(200)), store::LinkGraph::Kind::other);
}

// The key is written as 16 lower-case hex digits with leading zeros, enough for the full 64 bits,
// so names have one fixed length and 255 ends in ff.
TEST(WorkerConversions, ScreenshotNames) {
    EXPECT_EQ(ScreenshotNaming::fileName(255), "00000000000000ff.png");
    EXPECT_EQ(ScreenshotNaming::fileName(0), "0000000000000000.png");
    EXPECT_EQ(ScreenshotNaming::fileName(0xFEDCBA9876543210ull), "fedcba9876543210.png");
}

TEST(WorkerConversions, ScreenshotWrittenUnderKeyAndErrorsIgnored) {
    // The process id keeps parallel runs apart, and the removal that follows clears what an
    // earlier run with the same id may have left.
    const auto root = std::filesystem::temp_directory_path() / ("pelmora-shots-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const auto address = test::url("example.org", "/a");
    const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G'};
    // Neither x nor y exists yet, so the call has to create both levels.
    worker::writeScreenshot(png, address, (root / "x" / "y").string());
    const auto file = root / "x" / "y" / ScreenshotNaming::fileName(address.key());
    // Has to be an ASSERT, because file_size throws when the file is missing.
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 4u);
    // Replacing keeps only the new bytes.
    worker::writeScreenshot(std::vector<std::uint8_t>{1, 2}, address, (root / "x" / "y").string());
    // Two bytes instead of four prove that the old file was replaced and not overwritten from its
    // start.
    EXPECT_EQ(std::filesystem::file_size(file), 2u);
    // A folder path that is a file: nothing written, nothing thrown.
    std::ofstream(root / "plain") << "x";
    EXPECT_NO_THROW(worker::writeScreenshot(png, address, (root / "plain" / "sub").string()));
    EXPECT_FALSE(std::filesystem::exists(root / "plain" / "sub"));
    std::filesystem::remove_all(root);
}

// Follows one response through the conversions tested above into a stored row. Several inputs lie
// outside the range of their field on purpose.
TEST(WorkerRows, BaseRowFields) {
    ClockOverride clock(&fixedClock);
    const auto configuration = siteConfiguration();
    // The status exceeds 16 bits and must arrive as 32,767. No content-length header is given, so
    // the 1,234 in the row comes from the size of the body.
    auto r = response(40'000, {{"content-type", "Text/HTML; charset=UTF-8"},
                               {"x-robots-tag", "noindex"},
                               {"last-modified", "Tue, 15 Nov 1994 12:45:26 GMT"}},
                      1234);
    r.timing.totalMS = 12.5;
    r.timing.protocolName = "h2";
    // 2^40 bytes do not fit the 32-bit field and saturate there.
    r.timing.responseBytesReceived = std::int64_t{1} << 40;
    // The 3 is the depth and true marks the address as coming from the sitemap. The query ends up
    // in the path column behind a question mark, the port in a column of its own.
    const URLFrontier::Item item{test::url("example.org", "/p", "a=1", "https", 8443), 3, true};
    const auto row = worker::baseRow(item, r, configuration);
    EXPECT_EQ(row.urlHash, item.url.key());
    EXPECT_EQ(row.host, "example.org");
    EXPECT_EQ(row.path, "/p?a=1");
    EXPECT_EQ(row.contentType, "text/html");
    EXPECT_EQ(row.statusCode, 32'767);
    EXPECT_EQ(row.contentLength, 1234);
    EXPECT_EQ(row.responseTimeMS, 13u);
    EXPECT_EQ(row.depth, 3);
    EXPECT_EQ(row.port, 8443);
    // The scope names example.org without a port, so :8443 lies outside it.
    EXPECT_EQ(row.flags, URLFlags::isHTML | URLFlags::noindex | URLFlags::fromSitemap | URLFlags::external);
    EXPECT_EQ(row.xRobotsTag, "noindex");
    EXPECT_EQ(row.lastModified, "Tue, 15 Nov 1994 12:45:26 GMT");
    EXPECT_EQ(row.httpVersion, store::HTTPVersion::http2);
    EXPECT_EQ(row.crawlTimestamp, 1'700'000'000u);
    EXPECT_EQ(row.transferredBytes, 2'147'483'647);
    EXPECT_TRUE(row.securityHeaderFlags.contains(store::SecurityHeaderFlags::missingHSTS));
    EXPECT_EQ(row.failureKind, store::FetchFailure::none);
    // Title and redirect target stay at their defaults, since baseRow works from the response head
    // and the frontier item alone.
    EXPECT_EQ(row.title, "");
    EXPECT_EQ(row.redirectsTo, store::URLID::none);
}

TEST(WorkerRows, ResponseTimesAndStatuses) {
    const auto configuration = siteConfiguration();
    const URLFrontier::Item item{test::url("example.org"), 0, false};
    // Times are rounded first and clamped afterwards: 12.5 ms is stored as 13, a negative time as
    // 0, and 1e12 ms as the 32-bit maximum.
    const std::pair<double, std::uint32_t> times[] = {{12.5, 13}, {12.4, 12}, {-3.0, 0}, {1e12, 4'294'967'295u}};
    for (const auto& [ms, stored] : times) {
        auto r = response(999);
        r.timing.totalMS = ms;
        const auto row = worker::baseRow(item, r, configuration);
        EXPECT_EQ(row.responseTimeMS, stored) << ms;
        EXPECT_EQ(row.statusCode, 999);
        // A URL without a port is stored as 0.
        EXPECT_EQ(row.port, 0);
        EXPECT_EQ(row.flags, URLFlags{}) << "no content type, https, in scope";
        // No protocol name was set on the timing, and that reads as unknown rather than as a
        // guessed version.
        EXPECT_EQ(row.httpVersion, store::HTTPVersion::unknown);
    }
}

// With no response at hand, the flags can come only from the address, the scope and the frontier
// item. Status 0 and an empty content type mark the missing answer, and failureKind gives the
// reason.
TEST(WorkerRows, FailureRowHasOnlyIdentityFlags) {
    ClockOverride clock(&fixedClock);
    const auto configuration = siteConfiguration();
    const URLFrontier::Item outside{test::url("other.example", "/x", std::nullopt, "http"), 2, true};
    const auto row = worker::failureRow(outside, configuration, store::FetchFailure::timeout);
    EXPECT_EQ(row.flags, URLFlags::external | URLFlags::plainHTTP | URLFlags::fromSitemap);
    EXPECT_EQ(row.failureKind, store::FetchFailure::timeout);
    EXPECT_EQ(row.statusCode, 0);
    EXPECT_EQ(row.contentType, "");
    EXPECT_EQ(row.crawlTimestamp, 1'700'000'000u);
    EXPECT_EQ(row.depth, 2);
    EXPECT_EQ(row.httpVersion, store::HTTPVersion::unknown);

    // A list crawl marks nothing external.
    const auto list = CrawlConfiguration::list({outside.url}, std::nullopt, 1, {}, false);
    EXPECT_EQ(worker::identityFlags(outside, list), URLFlags::plainHTTP | URLFlags::fromSitemap);
    // Robots headers of a non-HTML response still count.
    const auto pdf = worker::baseRow({test::url("example.org", "/f.pdf"), 0, false},
                                          response(200, {{"content-type", "application/pdf"}, {"x-robots-tag", "noindex"}}),
                                          configuration);
    // Full equality also shows that isHTML is absent, so noindex does not depend on the response
    // being HTML.
    EXPECT_EQ(pdf.flags, URLFlags::noindex);
}

// A negative port ends as 0, the value also stored for no port at all. 70,000 stops at 65,535,
// where wrapping would give 4,464, a plausible but wrong port.
TEST(WorkerRows, PortsSaturate) {
    EXPECT_EQ(worker::storedPort(test::url("a.example", "/", std::nullopt, "https", -4)), 0);
    EXPECT_EQ(worker::storedPort(test::url("a.example", "/", std::nullopt, "https", 70'000)), 65'535);
    EXPECT_EQ(worker::storedPort(test::url("a.example", "/", std::nullopt, "https", 8443)), 8443);
}

// Compares whole objects, so a failed outcome may differ from a default one in isFailure alone. An
// empty outcome still carries its received bytes, and with 0 bytes it equals the default.
TEST(WorkerRows, FetchOutcomeStartValues) {
    const FetchOutcome failed = FetchOutcome::failed();
    EXPECT_EQ(failed.bytesReceived, 0);
    EXPECT_TRUE(failed.isFailure);
    FetchOutcome expected;
    expected.isFailure = true;
    EXPECT_EQ(failed, expected);
    EXPECT_EQ(FetchOutcome::empty(17).bytesReceived, 17);
    EXPECT_FALSE(FetchOutcome::empty(17).isFailure);
    EXPECT_EQ(FetchOutcome::empty(0), FetchOutcome{});
}
