#pragma once

// The 69 fixed columns of the URL store, in the store's declaration order:
// X(name, element type, snapshot section number).
// The single list of column names, element types and snapshot sections; the store and the
// snapshot code expand it, so the two cannot drift apart.
#define TESSEL_URLSTORE_COLUMNS(X) \
    X(urlHash, std::uint64_t, 0) \
    X(simhash, std::uint64_t, 1) \
    X(pathOffset, std::uint32_t, 2) \
    X(pathLength, std::uint16_t, 3) \
    X(titleOffset, std::uint32_t, 4) \
    X(titleLength, std::uint16_t, 5) \
    X(h1Offset, std::uint32_t, 6) \
    X(h1Length, std::uint16_t, 7) \
    X(hostID, std::uint32_t, 8) \
    X(contentTypeID, std::uint32_t, 9) \
    X(statusCode, std::int16_t, 10) \
    X(contentLength, std::int32_t, 11) \
    X(responseTimeMS, std::uint32_t, 12) \
    X(wordCount, std::uint32_t, 13) \
    X(inlinks, std::uint32_t, 14) \
    X(outlinks, std::uint32_t, 15) \
    X(redirectsTo, URLID, 16) \
    X(canonical, URLID, 17) \
    X(depth, std::uint8_t, 18) \
    X(flags, URLFlags, 19) \
    X(port, std::uint16_t, 23) \
    X(viewportOffset, std::uint32_t, 24) \
    X(viewportLength, std::uint16_t, 25) \
    X(charsetOffset, std::uint32_t, 26) \
    X(charsetLength, std::uint16_t, 27) \
    X(ampHTMLOffset, std::uint32_t, 28) \
    X(ampHTMLLength, std::uint16_t, 29) \
    X(ogTitleOffset, std::uint32_t, 30) \
    X(ogTitleLength, std::uint16_t, 31) \
    X(ogDescriptionOffset, std::uint32_t, 32) \
    X(ogDescriptionLength, std::uint16_t, 33) \
    X(ogImageOffset, std::uint32_t, 34) \
    X(ogImageLength, std::uint16_t, 35) \
    X(twitterTitleOffset, std::uint32_t, 36) \
    X(twitterTitleLength, std::uint16_t, 37) \
    X(twitterDescriptionOffset, std::uint32_t, 38) \
    X(twitterDescriptionLength, std::uint16_t, 39) \
    X(twitterImageOffset, std::uint32_t, 40) \
    X(twitterImageLength, std::uint16_t, 41) \
    X(failureKind, std::uint8_t, 53) \
    X(metaDescriptionOffset, std::uint32_t, 51) \
    X(metaDescriptionLength, std::uint16_t, 52) \
    X(titlePixelWidth, std::uint16_t, 42) \
    X(descriptionPixelWidth, std::uint16_t, 43) \
    X(securityHeaderFlags, SecurityHeaderFlags, 44) \
    X(pdfPageCount, std::uint16_t, 45) \
    X(nextOffset, std::uint32_t, 46) \
    X(nextLength, std::uint16_t, 47) \
    X(prevOffset, std::uint32_t, 48) \
    X(prevLength, std::uint16_t, 49) \
    X(newLinksFromRendering, std::uint16_t, 50) \
    X(keywordsOffset, std::uint32_t, 54) \
    X(keywordsLength, std::uint16_t, 55) \
    X(h2Offset, std::uint32_t, 56) \
    X(h2Length, std::uint16_t, 57) \
    X(metaRobotsOffset, std::uint32_t, 58) \
    X(metaRobotsLength, std::uint16_t, 59) \
    X(xRobotsTagOffset, std::uint32_t, 60) \
    X(xRobotsTagLength, std::uint16_t, 61) \
    X(lastModifiedOffset, std::uint32_t, 62) \
    X(lastModifiedLength, std::uint16_t, 63) \
    X(languageOffset, std::uint32_t, 64) \
    X(languageLength, std::uint16_t, 65) \
    X(httpVersion, std::uint8_t, 66) \
    X(crawlTimestamp, std::uint32_t, 67) \
    X(transferredBytes, std::int32_t, 68) \
    X(sentenceCount, std::uint32_t, 69) \
    X(syllableCount, std::uint32_t, 70) \
    X(textBytes, std::uint32_t, 71)
