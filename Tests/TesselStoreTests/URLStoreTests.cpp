/*
 * Checks a column store of crawled URLs by appending rows and reading them back through columns,
 * text getters and assembled URLs. Append returns an id whose rawValue indexes the columns, while
 * a row's texts lie in one shared blob or, for host and content type, in interning pools. Further
 * tests cover setters, views held across changes, reserving, moving and the 32-bit limits on row
 * ids and blob offsets. Those limits are tested by passing counts to static or free functions, so
 * no test has to fill gigabytes. Every test builds its own stores, so none depends on another
 * having run.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "TestSupport.h"
#include "TesselStore/URLStore.h"

namespace tessel::store {
namespace {

using testing::makeRow;

// Sets only host and path. The tests rely on the defaults of the other fields: empty texts, no
// port and a URL that starts with https.
URLStore::Incoming rowWith(std::string host, std::string path) {
    URLStore::Incoming r;
    r.host = std::move(host);
    r.path = std::move(path);
    return r;
}

TEST(URLStore, StoredTextsAndURLs) {
    // One row per case; each checks what a reader gets back.
    URLStore store;

    // Lengths are stored in at most 65,535 bytes, so 70,000 characters come back cut to that size,
    // and no error is raised.
    auto longTitle = rowWith("a.test", "/long");
    longTitle.title = std::string(70'000, 'x');
    const URLID longID = store.append(longTitle);
    EXPECT_EQ(store.titleLength()[longID.rawValue], 65'535);
    // Compared as a whole, so a mismatch does not print 65,535 characters.
    EXPECT_TRUE(store.title(longID) == std::string(65'535, 'x'));

    // The two-byte é straddles the cut: 65,534 letters plus its first byte make 65,535 stored
    // bytes. Reading replaces the lone byte with the three-byte U+FFFD, hence 65,534 + 3 = 65,537
    // bytes returned.
    auto cutInside = rowWith("a.test", "/cut");
    cutInside.title = std::string(65'534, 'a') + "é";
    const URLID cutID = store.append(cutInside);
    EXPECT_EQ(store.titleLength()[cutID.rawValue], 65'535);
    const std::string cutBack = store.title(cutID);
    EXPECT_EQ(cutBack.size(), 65'537u);
    EXPECT_TRUE(cutBack == std::string(65'534, 'a') + "\xEF\xBF\xBD") << "65,534 characters and U+FFFD";

    // The scheme comes from the plainHTTP flag alone, and port 0 means that no port is written.
    auto plain = rowWith("host", "/path");
    plain.flags = URLFlags::plainHTTP;
    plain.port = 0;
    EXPECT_EQ(store.absoluteString(store.append(plain)), "http://host/path");

    // A port that was set is always written, even 443 under https, so the URL keeps the form in
    // which the row gave it.
    auto secureDefaultPort = rowWith("host", "/path");
    secureDefaultPort.port = 443;
    EXPECT_EQ(store.absoluteString(store.append(secureDefaultPort)), "https://host:443/path");

    auto withQuery = rowWith("host", "/a?b=1");
    withQuery.port = 8080;
    EXPECT_EQ(store.absoluteString(store.append(withQuery)), "https://host:8080/a?b=1");

    // The column keeps the raw number 9 while failure() maps a number without an enumerator to
    // `other`, so a reader never gets an undefined kind.
    auto unknownFailure = rowWith("host", "/f");
    unknownFailure.failureKind = static_cast<FetchFailure>(9);
    const URLID failureID = store.append(unknownFailure);
    EXPECT_EQ(store.failureKind()[failureID.rawValue], 9);
    EXPECT_EQ(store.failure(failureID), FetchFailure::other);

    auto timeout = rowWith("host", "/t");
    timeout.failureKind = FetchFailure::timeout;
    EXPECT_EQ(store.failure(store.append(timeout)), FetchFailure::timeout);

    // Protocol names are matched as given in the list of known names, so a differently spelled
    // "http/2" falls back to unknown, as does a missing name.
    EXPECT_EQ(httpVersionFromProtocolName("H2"), HTTPVersion::http2);
    EXPECT_EQ(httpVersionFromProtocolName("http/2"), HTTPVersion::unknown);
    EXPECT_EQ(httpVersionFromProtocolName(std::nullopt), HTTPVersion::unknown);
}

// Holds the two ways of building a URL to the same result, including for bytes that are not valid
// UTF-8, an empty path and ids without a row.
TEST(URLStore, AppendedAbsoluteStringIsTheAbsoluteString) {
    URLStore store;
    auto plain = rowWith("host", "/path");
    plain.flags = URLFlags::plainHTTP;
    // A \x escape takes in every hex digit that follows. These literals work because the next
    // character is not one; a letter from a to f there would change the byte.
    auto withPort = rowWith("h\xC3\xA9st", "/a?b=1");
    withPort.port = 8080;
    // Elements of a braced list are evaluated left to right, so the rows get their ids in this
    // order and ids[2] below is the row with the broken bytes.
    const std::vector<URLID> ids{store.append(plain), store.append(withPort),
                                 store.append(rowWith("bad\xFFhost", "/p\xC3(x")), store.append(rowWith("host", "")),
                                 URLID{1000}, URLID::none};
    for (const URLID id : ids) {
        // The text already in `out` must survive, which shows that the call appends. For an id
        // without a row nothing is added and "prefix " remains.
        std::string out = "prefix ";
        store.appendAbsoluteString(out, id);
        EXPECT_EQ(out, "prefix " + store.absoluteString(id)) << id.rawValue;
    }
    // 0xFF is never valid in UTF-8, and 0xC3 needs a continuation byte that "(" is not. Each
    // becomes one U+FFFD, and the "(" itself is kept.
    EXPECT_EQ(store.absoluteString(ids[2]), "https://bad\xEF\xBF\xBDhost/p\xEF\xBF\xBD(x");
    EXPECT_EQ(store.absoluteString(URLID{1000}), "");
}

TEST(URLStore, EmptyTextsTakeNoBlobBytes) {
    URLStore store;
    URLStore::Incoming r;  // every text empty
    const URLID id = store.append(r);
    EXPECT_EQ(store.blob().size(), 0u);
    EXPECT_EQ(store.titleOffset()[id.rawValue], 0u);
    EXPECT_EQ(store.titleLength()[id.rawValue], 0u);
    EXPECT_EQ(store.title(id), "");
    // With no host, port or path only the scheme is left. An existing empty row therefore differs
    // from an id without a row, which reads as "".
    EXPECT_EQ(store.absoluteString(id), "https://");

    // A non-empty text after empty ones starts at the blob's length, not at a reserved slot.
    auto second = rowWith("h", "");
    second.h1 = "abc";
    const URLID id2 = store.append(second);
    // The first row and this row's empty path added no bytes, so the blob is still 0 long when
    // "abc" arrives and its offset is 0 as well.
    EXPECT_EQ(store.h1Offset()[id2.rawValue], 0u);
    EXPECT_EQ(store.h1Length()[id2.rawValue], 3u);
    EXPECT_EQ(store.pathLength()[id2.rawValue], 0u);
}

TEST(URLStore, AppendStoresEveryFieldInItsColumn) {
    URLStore store;
    // Row 7 gives most fields a telling value: status 301, three PDF pages, an AMP link "/amp/7"
    // and transferred bytes of -7. Its X-Robots tag is empty, as 7 is not a multiple of 4.
    const auto r = makeRow(7);
    // Another row goes in first so that the row under test has index 1 and offsets above 0; a
    // getter that ignored the id would return row 0's values.
    ASSERT_EQ(store.append(makeRow(0)), URLID{0});
    const URLID id = store.append(r);
    ASSERT_EQ(id, URLID{1});
    const std::uint32_t i = id.rawValue;
    ASSERT_EQ(store.count(), 2);

    EXPECT_EQ(store.urlHash()[i], r.urlHash);
    EXPECT_EQ(store.simhash()[i], r.simhash);
    EXPECT_EQ(store.statusCode()[i], r.statusCode);
    EXPECT_EQ(store.contentLength()[i], r.contentLength);
    EXPECT_EQ(store.responseTimeMS()[i], r.responseTimeMS);
    EXPECT_EQ(store.wordCount()[i], r.wordCount);
    // An incoming row brings no link counts. They start at 0 and change through setLinkCounts.
    EXPECT_EQ(store.inlinks()[i], 0u);
    EXPECT_EQ(store.outlinks()[i], 0u);
    EXPECT_EQ(store.redirectsTo()[i], r.redirectsTo);
    EXPECT_EQ(store.canonical()[i], r.canonical);
    EXPECT_EQ(store.depth()[i], r.depth);
    EXPECT_EQ(store.flags()[i], r.flags);
    EXPECT_EQ(store.port()[i], r.port);
    EXPECT_EQ(store.titlePixelWidth()[i], r.titlePixelWidth);
    EXPECT_EQ(store.descriptionPixelWidth()[i], r.descriptionPixelWidth);
    EXPECT_EQ(store.securityHeaderFlags()[i], r.securityHeaderFlags);
    EXPECT_EQ(store.pdfPageCount()[i], r.pdfPageCount);
    EXPECT_EQ(store.newLinksFromRendering()[i], r.newLinksFromRendering);
    // The enum columns hold plain bytes, hence the cast; failure() gives the typed value back
    // further down.
    EXPECT_EQ(store.failureKind()[i], static_cast<std::uint8_t>(r.failureKind));
    EXPECT_EQ(store.httpVersion()[i], static_cast<std::uint8_t>(r.httpVersion));
    EXPECT_EQ(store.crawlTimestamp()[i], r.crawlTimestamp);
    EXPECT_EQ(store.transferredBytes()[i], r.transferredBytes);
    EXPECT_EQ(store.sentenceCount()[i], r.sentenceCount);
    EXPECT_EQ(store.syllableCount()[i], r.syllableCount);
    EXPECT_EQ(store.textBytes()[i], r.textBytes);

    EXPECT_EQ(store.host(id), r.host);
    EXPECT_EQ(store.contentType(id), r.contentType);
    EXPECT_EQ(store.path(id), r.path);
    EXPECT_EQ(store.title(id), r.title);
    EXPECT_EQ(store.h1(id), r.h1);
    EXPECT_EQ(store.viewport(id), r.viewport);
    EXPECT_EQ(store.charset(id), r.charset);
    EXPECT_EQ(store.ampHTMLHref(id), r.ampHTMLHref);
    EXPECT_EQ(store.ogTitle(id), r.ogTitle);
    EXPECT_EQ(store.ogDescription(id), r.ogDescription);
    EXPECT_EQ(store.ogImage(id), r.ogImage);
    EXPECT_EQ(store.twitterTitle(id), r.twitterTitle);
    EXPECT_EQ(store.twitterDescription(id), r.twitterDescription);
    EXPECT_EQ(store.twitterImage(id), r.twitterImage);
    EXPECT_EQ(store.metaDescription(id), r.metaDescription);
    EXPECT_EQ(store.nextURL(id), r.nextURL);
    EXPECT_EQ(store.prevURL(id), r.prevURL);
    EXPECT_EQ(store.metaKeywords(id), r.metaKeywords);
    EXPECT_EQ(store.h2(id), r.h2);
    EXPECT_EQ(store.metaRobots(id), r.metaRobots);
    EXPECT_EQ(store.xRobotsTag(id), r.xRobotsTag);
    EXPECT_EQ(store.lastModified(id), r.lastModified);
    EXPECT_EQ(store.language(id), r.language);
    EXPECT_EQ(store.failure(id), r.failureKind);

    // The blob holds a row's texts in the record's field order, without separators.
    const std::string expectedBlobTail = r.path + r.title + r.h1 + r.viewport + r.charset + r.ampHTMLHref + r.ogTitle +
                                         r.ogDescription + r.ogImage + r.twitterTitle + r.twitterDescription +
                                         r.twitterImage + r.metaDescription + r.nextURL + r.prevURL +
                                         r.metaKeywords + r.h2 + r.metaRobots + r.xRobotsTag + r.lastModified +
                                         r.language;
    const auto blob = store.blob();
    const std::string blobText(reinterpret_cast<const char*>(blob.data()), blob.size());
    ASSERT_GE(blobText.size(), expectedBlobTail.size());
    // The path is the first of a row's blob texts, and this row is the last one appended, so
    // everything from its path offset to the blob's end must be this row. A changed field order or
    // a separator would break the match.
    EXPECT_EQ(blobText.substr(store.pathOffset()[i]), expectedBlobTail);
}

TEST(URLStore, HostsAndContentTypesAreInternedInFirstSeenOrder) {
    URLStore store;
    const URLID a = store.append(rowWith("a.test", "/1"));
    // The host repeats at once here and again after b.test below, so reuse must work for any
    // earlier host and not just for the latest one.
    const URLID a1 = store.append(rowWith("a.test", "/1b"));
    const URLID b = store.append(rowWith("b.test", "/2"));
    const URLID a2 = store.append(rowWith("a.test", "/3"));
    const URLID b2 = store.append(rowWith("b.test", "/4"));
    EXPECT_EQ(store.hostID()[a.rawValue], 0u);
    EXPECT_EQ(store.hostID()[a1.rawValue], 0u);
    EXPECT_EQ(store.hostID()[b.rawValue], 1u);
    EXPECT_EQ(store.hostID()[a2.rawValue], 0u);
    EXPECT_EQ(store.hostID()[b2.rawValue], 1u);
    EXPECT_EQ(store.host(b2), "b.test");
    EXPECT_EQ(store.hosts().count(), 2);
    // Every row's empty content type is one entry of its own.
    EXPECT_EQ(store.contentTypes().count(), 1);
    EXPECT_EQ(store.contentType(a), "");
    // Pool memory is the sum of both pools, so a pool added to the store has to be counted in this
    // report as well.
    EXPECT_EQ(store.memoryReport().internPools, store.hosts().byteSize() + store.contentTypes().byteSize());
}

TEST(URLStore, SettersChangeOnlyTheirRow) {
    URLStore store;
    for (std::uint32_t i = 0; i < 3; ++i) store.append(makeRow(i));
    store.setLinkCounts(URLID{1}, 17, 4);
    // Row 0 is a valid target, so 0 cannot stand for "no target"; URLID::none does that, as the
    // untouched row 1 shows below.
    store.setRedirectTarget(URLID{2}, URLID{0});
    store.setCanonicalTarget(URLID{0}, URLID{1});
    EXPECT_EQ(store.inlinks()[1], 17u);
    EXPECT_EQ(store.outlinks()[1], 4u);
    EXPECT_EQ(store.inlinks()[0], 0u);
    EXPECT_EQ(store.redirectsTo()[2], URLID{0});
    EXPECT_EQ(store.redirectsTo()[1], URLID::none);
    EXPECT_EQ(store.canonical()[0], URLID{1});
    // Id 3 is one past the last of three rows. Setters throw for a missing row, whereas the
    // getters in the next test fall back to an empty value.
    EXPECT_THROW(store.setLinkCounts(URLID{3}, 1, 1), std::out_of_range);
    // `none` is refused as the row to change, although it is a legal value for the target.
    EXPECT_THROW(store.setRedirectTarget(URLID::none, URLID{0}), std::out_of_range);
}

TEST(URLStore, GettersBeyondTheRowsFallBack) {
    URLStore store;
    store.append(makeRow(1));
    const URLID beyond{5};
    EXPECT_EQ(store.metaDescription(beyond), "");
    EXPECT_EQ(store.metaKeywords(beyond), "");
    EXPECT_EQ(store.h2(beyond), "");
    EXPECT_EQ(store.metaRobots(beyond), "");
    EXPECT_EQ(store.xRobotsTag(beyond), "");
    EXPECT_EQ(store.lastModified(beyond), "");
    EXPECT_EQ(store.language(beyond), "");
    EXPECT_EQ(store.failure(beyond), FetchFailure::none);
    EXPECT_EQ(store.failure(URLID::none), FetchFailure::none);
    // A pair outside the blob reads as the empty text instead of reading past it.
    EXPECT_EQ(store.text(0, 1), store.path(URLID{0}).substr(0, 1));
    // An offset equal to the blob's size is already outside as soon as the length is 1.
    EXPECT_EQ(store.text(static_cast<std::uint32_t>(store.blob().size()), 1), "");
    // This offset plus this length exceeds 32 bits, so a bounds check has to add them in a wider
    // type or subtract instead.
    EXPECT_EQ(store.text(0xFFFF'FFFFu, 0xFFFF), "");
}

TEST(URLStore, ViewsKeepShowingTheColumnAsTaken) {
    URLStore store;
    // Room for 1,000 rows and 1,000 × 400 = 400,000 text bytes: the first 200 rows fit, while the
    // 5,000 appended later do not.
    store.reserve(1'000, 400);
    for (std::uint32_t i = 0; i < 10; ++i) store.append(makeRow(i));

    const auto blob = store.blob();
    const auto inlinks = store.inlinks();
    const auto titles = store.titleOffset();
    // An independent copy of the bytes, needed because comparing the view with itself could not
    // reveal a change.
    const std::string blobBefore(reinterpret_cast<const char*>(blob.data()), blob.size());

    // Appends inside the reserved room neither copy the blob nor touch what the views show.
    for (std::uint32_t i = 10; i < 200; ++i) store.append(makeRow(i));
    EXPECT_EQ(store.blob().data(), blob.data()) << "an append copied the blob while a view was held";
    // The view keeps the length it had when taken, so rows added behind it in the same buffer stay
    // invisible to it.
    EXPECT_EQ(blob.size(), blobBefore.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.data()), blob.size()), blobBefore);

    // Growth past the room moves the store to a new buffer; the view keeps the old one alive.
    for (std::uint32_t i = 200; i < 5'000; ++i) store.append(makeRow(i));
    // The address comparison is sound because the held view keeps the old buffer alive; a freed
    // one could be handed out again at the same address.
    EXPECT_NE(store.titleOffset().data(), titles.data());
    EXPECT_EQ(titles.size(), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.data()), blob.size()), blobBefore);

    // An in-place change while a view shares the column copies the column once.
    store.setLinkCounts(URLID{3}, 99, 1);
    // The earlier view still shows the 0 written by the append, while a newly fetched one shows
    // 99.
    EXPECT_EQ(inlinks[3], 0u);
    EXPECT_EQ(store.inlinks()[3], 99u);
    // Keeps the bare address and no named view, since holding a view here would itself make the
    // next setter copy the column.
    const auto afterCopy = store.inlinks().data();
    store.setLinkCounts(URLID{4}, 5, 5);
    EXPECT_EQ(store.inlinks().data(), afterCopy) << "no view shares the column now; no further copy";
}

TEST(URLStore, ReserveCountsReservedCapacity) {
    URLStore store;
    EXPECT_EQ(store.memoryReport(), (URLStore::MemoryReport{0, 0, 0}));
    store.reserve(1'000'000, 120);
    const auto report = store.memoryReport();
    // 1,000,000 rows × 217 bytes per row across the fixed columns. Adding a column or changing an
    // element type changes this figure and fixedBytesPerRecord together.
    EXPECT_EQ(report.fixedColumns, 217'000'000);
    // The second argument of reserve is the text bytes expected per row: 1,000,000 × 120.
    EXPECT_EQ(report.textBlob, 120'000'000);
    EXPECT_EQ(report.internPools, 0);
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(URLStore::fixedBytesPerRecord, 217);

    store.append(makeRow(0));
    EXPECT_EQ(store.memoryReport().fixedColumns, 217'000'000) << "appends inside the room allocate nothing";

    // Twice the largest 64-bit count cannot be represented, so the product has to be checked
    // before any allocation. Negative arguments are a separate error type.
    EXPECT_THROW(store.reserve(std::numeric_limits<std::int64_t>::max(), 2), std::length_error);
    EXPECT_THROW(store.reserve(-1, 10), std::invalid_argument);
    EXPECT_THROW(store.reserve(10, -1), std::invalid_argument);
    // The rejected calls must leave the store as it was, with its one row still readable.
    EXPECT_EQ(store.count(), 1);
    EXPECT_EQ(store.path(URLID{0}), makeRow(0).path);
}

TEST(URLStore, AppendLimitsAreCheckedAtTheirBoundaries) {
    // One length for each of the 21 texts a row puts into the blob, in field order from path (0)
    // to language (20). Host and content type are not among them, because they go to the pools.
    const std::size_t none[21] = {};
    std::size_t oneText[21] = {};
    oneText[0] = 10;
    std::size_t twoTexts[21] = {};
    twoTexts[3] = 1;
    twoTexts[20] = 5;
    // Offsets are 32 bits wide, so 2^32 is the first position that cannot be stored.
    const std::uint64_t limit = std::uint64_t{1} << 32;

    // The first argument is the number of rows present, which is also the next row's id.
    // 0xFFFFFFFE is the last id handed out.
    EXPECT_NO_THROW(detail::checkAppendLimits(0xFFFF'FFFEu, 0, none, 21));
    EXPECT_THROW(detail::checkAppendLimits(0xFFFF'FFFFu, 0, none, 21), URLStoreCapacityError);
    EXPECT_NO_THROW(detail::checkAppendLimits(0, limit - 1, oneText, 21)) << "a text may start at 2^32 - 1";
    EXPECT_THROW(detail::checkAppendLimits(0, limit, oneText, 21), URLStoreCapacityError);
    EXPECT_NO_THROW(detail::checkAppendLimits(0, limit, none, 21)) << "empty texts take no offset";
    // The one-byte text starts at 2^32 - 2 and the next one at 2^32 - 1, the last valid offset.
    // One byte further on, the second start reaches 2^32 and the row is refused.
    EXPECT_NO_THROW(detail::checkAppendLimits(0, limit - 2, twoTexts, 21));
    EXPECT_THROW(detail::checkAppendLimits(0, limit - 1, twoTexts, 21), URLStoreCapacityError)
        << "the second text would start at 2^32";
    std::size_t huge[21] = {};
    huge[0] = 100'000;  // stored as 65,535 bytes
    huge[1] = 1;
    // The first text counts as 65,535 bytes, so the second starts at 2^32 - 1 and fits. Counting
    // all 100,000 bytes would wrongly refuse this row; starting one byte later puts the second
    // text at 2^32.
    EXPECT_NO_THROW(detail::checkAppendLimits(0, limit - 65'536, huge, 21));
    EXPECT_THROW(detail::checkAppendLimits(0, limit - 65'535, huge, 21), URLStoreCapacityError);
}

// A caller that takes rows now and appends them later judges their room from two counts it
// keeps: the rows taken and their text bytes. Both must match what the appends do, for rows
// with no texts, texts past the longest stored and multi-byte texts.
TEST(URLStore, RowsTakenBeforeTheirAppendAreJudgedAsTheAppendWould) {
    struct Case {
        const char* name;
        URLStore::Incoming row;
    };
    std::vector<Case> cases;
    cases.push_back({"no texts at all", URLStore::Incoming{}});
    URLStore::Incoming pooledOnly;
    pooledOnly.host = "nur-host.test";  // host and content type go to their pools, not the blob
    pooledOnly.contentType = "text/html";
    cases.push_back({"pooled texts only", pooledOnly});
    cases.push_back({"a full row", makeRow(11)});
    URLStore::Incoming huge = makeRow(12);
    huge.title = std::string(100'000, 'T');  // stored as 65,535 bytes
    // Exactly the longest stored length, so nothing is cut; together with the title this covers
    // both sides of the limit.
    huge.language = std::string(URLStore::maxTextBytes, 'l');
    cases.push_back({"texts past and at the longest stored", huge});
    URLStore::Incoming multiByte = makeRow(13);
    multiByte.path = "/straße/日本語/😀";
    // 65,534 + 6 bytes are cut to 65,535, leaving one byte of a three-byte character. The room
    // needed is counted in these stored bytes, not in the longer text with U+FFFD that a getter
    // returns.
    multiByte.h1 = std::string(65'534, 'x') + "日本";  // cut inside the first character
    multiByte.metaDescription = "Größe – Maß";
    cases.push_back({"multi-byte texts", multiByte});

    URLStore store;
    store.append(makeRow(0));  // a blob that does not start empty
    for (const Case& c : cases) {
        // Both counts are taken before the append, because the prediction has to be made from the
        // state the row will meet.
        const std::uint64_t rows = static_cast<std::uint64_t>(store.count());
        const std::uint64_t blobBefore = store.blob().size();
        EXPECT_TRUE(URLStore::wouldHold(rows, blobBefore, c.row)) << c.name;
        EXPECT_EQ(URLStore::wouldHold(rows, blobBefore, c.row), store.hasRoomFor(c.row)) << c.name;
        const std::uint64_t bytes = URLStore::blobBytesOf(c.row);
        store.append(c.row);
        // blobBytesOf must equal the real growth exactly. A caller adds it up over many rows, so
        // an error of one byte per row would accumulate.
        EXPECT_EQ(store.blob().size(), blobBefore + bytes) << c.name;
    }

    // At the limits, from the counts alone: the last row id and the last blob offset.
    const std::uint64_t limit = std::uint64_t{1} << 32;
    const URLStore::Incoming full = makeRow(14);
    const URLStore::Incoming empty;
    EXPECT_TRUE(URLStore::wouldHold(0xFFFF'FFFEu, 0, full));
    EXPECT_FALSE(URLStore::wouldHold(0xFFFF'FFFFu, 0, full));
    EXPECT_FALSE(URLStore::wouldHold(0xFFFF'FFFFu, 0, empty)) << "no row id is left, texts or not";
    EXPECT_TRUE(URLStore::wouldHold(0, limit, empty)) << "empty texts take no offset";
    EXPECT_FALSE(URLStore::wouldHold(0, limit, full));
    URLStore::Incoming oneText;
    oneText.path = "/ä";
    // One byte for "/" and two for "ä" in UTF-8: lengths are bytes, not characters.
    EXPECT_EQ(URLStore::blobBytesOf(oneText), 3u);
    // Only the start of a text is bounded. These three bytes may run past 2^32, because the length
    // is stored apart from the offset.
    EXPECT_TRUE(URLStore::wouldHold(0, limit - 1, oneText)) << "a text may start at 2^32 - 1";
    EXPECT_FALSE(URLStore::wouldHold(0, limit, oneText));
}

TEST(URLStore, MovingHandsTheRowsOver) {
    URLStore store;
    store.append(makeRow(0));
    // Read before the move, to have a value to compare with the new owner's row.
    const auto view = store.path(URLID{0});
    URLStore moved(std::move(store));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.path(URLID{0}), view);
    // The next id continues after the row taken over, so ids given out before the move stay valid
    // in the new store.
    EXPECT_EQ(moved.append(makeRow(1)), URLID{1});
    EXPECT_EQ(moved.host(URLID{1}), makeRow(1).host);

    // The store moved from is empty and can take rows again.
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(store.append(makeRow(2)), URLID{0});
    EXPECT_EQ(store.host(URLID{0}), makeRow(2).host);
    // The host pool was handed over too: the store moved from numbers its hosts from 0 again.
    EXPECT_EQ(store.hostID()[0], 0u);

    URLStore assigned;
    // This row must vanish in the assignment, so the count below is 2 and not 3.
    assigned.append(makeRow(5));
    assigned = std::move(moved);
    EXPECT_EQ(assigned.count(), 2);
    EXPECT_EQ(assigned.path(URLID{1}), makeRow(1).path);
    EXPECT_EQ(assigned.append(makeRow(3)), URLID{2});
}

}  // namespace
}  // namespace tessel::store

namespace tessel::store {
namespace {

// The record's memberwise initialiser takes all 46 values in field order; each value lands in
// its own column.
TEST(URLStore, IncomingTakesItsFieldsInOrder) {
    // The numbers rise in field order and the texts differ from each other, so two swapped
    // neighbours of the same type still compile but fail a check below. A field inserted in the
    // middle shifts all later values and needs a new entry at its place here.
    const URLStore::Incoming r{
        1,      "h.test", "/p",     "t",      "a",      "text/html", 204,          5,    6,  7,  8,
        URLFlags::plainHTTP,  9,  URLID{10}, URLID{11}, 12,  "vp", "cs", "amp", "ogt", "ogd", "ogi",
        "twt",  "twd",    "twi",    "md",     13,       14,          SecurityHeaderFlags::missingCSP, 15,
        "next", "prev",   16,       FetchFailure::cancelled,    "kw", "h2", "mr", "xr", "lm", "de",
        HTTPVersion::http1_1,  17,  -18,      19,       20,       21,
    };
    URLStore store;
    const URLID id = store.append(r);
    EXPECT_EQ(store.urlHash()[0], 1u);
    // One string checks four fields at once: the plainHTTP flag, host, port 12 and path.
    EXPECT_EQ(store.absoluteString(id), "http://h.test:12/p");
    EXPECT_EQ(store.title(id), "t");
    EXPECT_EQ(store.h1(id), "a");
    EXPECT_EQ(store.contentType(id), "text/html");
    EXPECT_EQ(store.statusCode()[0], 204);
    EXPECT_EQ(store.contentLength()[0], 5);
    EXPECT_EQ(store.responseTimeMS()[0], 6u);
    EXPECT_EQ(store.wordCount()[0], 7u);
    EXPECT_EQ(store.depth()[0], 8u);
    EXPECT_EQ(store.simhash()[0], 9u);
    EXPECT_EQ(store.redirectsTo()[0], URLID{10});
    EXPECT_EQ(store.canonical()[0], URLID{11});
    EXPECT_EQ(store.port()[0], 12u);
    // Joining the short texts keeps the check compact and still notices a swap, since "cs" before
    // "vp" would give a different string.
    EXPECT_EQ(store.viewport(id) + store.charset(id) + store.ampHTMLHref(id), "vpcsamp");
    EXPECT_EQ(store.ogTitle(id) + store.ogDescription(id) + store.ogImage(id), "ogtogdogi");
    EXPECT_EQ(store.twitterTitle(id) + store.twitterDescription(id) + store.twitterImage(id), "twttwdtwi");
    EXPECT_EQ(store.metaDescription(id), "md");
    EXPECT_EQ(store.titlePixelWidth()[0], 13u);
    EXPECT_EQ(store.descriptionPixelWidth()[0], 14u);
    EXPECT_EQ(store.securityHeaderFlags()[0], SecurityHeaderFlags::missingCSP);
    EXPECT_EQ(store.pdfPageCount()[0], 15u);
    EXPECT_EQ(store.nextURL(id) + "|" + store.prevURL(id), "next|prev");
    EXPECT_EQ(store.newLinksFromRendering()[0], 16u);
    EXPECT_EQ(store.failure(id), FetchFailure::cancelled);
    EXPECT_EQ(store.metaKeywords(id) + store.h2(id) + store.metaRobots(id) + store.xRobotsTag(id) +
                  store.lastModified(id) + store.language(id),
              "kwh2mrxrlmde");
    EXPECT_EQ(store.httpVersion()[0], static_cast<std::uint8_t>(HTTPVersion::http1_1));
    EXPECT_EQ(store.crawlTimestamp()[0], 17u);
    // The only negative number in the row, which shows that this column keeps its sign.
    EXPECT_EQ(store.transferredBytes()[0], -18);
    EXPECT_EQ(store.sentenceCount()[0], 19u);
    EXPECT_EQ(store.syllableCount()[0], 20u);
    EXPECT_EQ(store.textBytes()[0], 21u);
}

}  // namespace
}  // namespace tessel::store
