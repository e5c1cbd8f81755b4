// Sitemap documents (expat, event-driven, only the loc texts kept) and the breadth-first
// worklist that follows sitemap indexes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <unordered_set>

#include <expat.h>

#include <TesselCore/Text.h>
#include <TesselCore/URLNormalizer.h>

#include "TesselEngine/InputSource.h"

namespace tessel::engine {

using core::NormalizationPolicy;
using core::URLNormalizer;

namespace {

// ---- Parser memory cap ----
// Outside documents can make expat allocate far more than their size (deep nesting keeps one tag
// record per open element). Each parse gets a budget; an allocation past it fails, expat reports
// "out of memory" and the document counts as not parseable. A real sitemap needs a few KB here.
constexpr std::size_t parserMemoryCap = 64u << 20;

struct ParserBudget {
    std::size_t used = 0;
};
thread_local ParserBudget* currentBudget = nullptr;

// Each block starts with its size so realloc and free can account for it.
constexpr std::size_t blockHeader = alignof(std::max_align_t);

void* budgetMalloc(size_t size) {
    ParserBudget* budget = currentBudget;
    if (budget == nullptr || size > parserMemoryCap - budget->used) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + blockHeader));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    budget->used += size;
    return block + blockHeader;
}

void budgetFree(void* ptr) {
    if (ptr == nullptr) return;
    auto* block = static_cast<unsigned char*>(ptr) - blockHeader;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    if (currentBudget != nullptr) currentBudget->used -= std::min(size, currentBudget->used);
    std::free(block);
}

void* budgetRealloc(void* ptr, size_t size) {
    if (ptr == nullptr) return budgetMalloc(size);
    ParserBudget* budget = currentBudget;
    auto* block = static_cast<unsigned char*>(ptr) - blockHeader;
    std::size_t old;
    std::memcpy(&old, block, sizeof old);
    if (budget == nullptr) return nullptr;
    if (size > old && size - old > parserMemoryCap - budget->used) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + blockHeader));
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, &size, sizeof size);
    budget->used = budget->used - std::min(old, budget->used) + size;
    return grown + blockHeader;
}

const XML_Memory_Handling_Suite budgetSuite{budgetMalloc, budgetRealloc, budgetFree};

// ---- Event handler ----

// One kept loc text: its line and where its bytes lie in the delegate's `texts`.
struct Location {
    std::int64_t line;
    std::size_t offset;
    std::size_t length;
};

// Reading a large sitemap is dominated by memory first touched, so a URL set's locs are
// normalised as they end, straight into the result, instead of being copied out first. Locs met
// while the document is not (yet) a URL set keep their text; should the document turn out to
// mix the two forms (a late root name wins), it is read again keeping every text.
struct SitemapXMLDelegate {
    const NormalizationPolicy* policy = nullptr;
    bool normalizeURLSetLocs = true;
    InputSource::SitemapKind kind = InputSource::SitemapKind::unbekannt;
    InputSource::SitemapParseResult normalized;  // locs that ended inside a URL set
    std::size_t normalizedCount = 0;
    std::string texts;                           // every other loc text, end to end
    std::vector<Location> locations;
    bool insideLoc = false;
    bool insideCDATA = false;
    std::string buffer;
    std::int64_t locLine = 0;
    XML_Parser parser = nullptr;
    bool failed = false;  // a handler could not finish (out of memory); the document is lost
};

// Exceptions must not unwind through expat: a handler that fails stops the parse instead.
template <class Body>
void guarded(SitemapXMLDelegate* d, Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        d->failed = true;
        XML_StopParser(d->parser, XML_FALSE);
    }
}

// Namespaces are not processed, so "image:loc" arrives as written and counts by its local name.
std::string_view localName(const XML_Char* name) {
    std::string_view full(name);
    std::size_t colon = full.rfind(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
    // Allocates nothing, so it needs no guard.
    auto* d = static_cast<SitemapXMLDelegate*>(data);
    std::string_view local = localName(name);
    if (local == "urlset") {
        d->kind = InputSource::SitemapKind::urlset;
    } else if (local == "sitemapindex") {
        d->kind = InputSource::SitemapKind::sitemapindex;
    } else if (local == "loc") {
        d->insideLoc = true;
        d->buffer.clear();
        d->locLine = static_cast<std::int64_t>(XML_GetCurrentLineNumber(d->parser));
    }
}

void endLoc(SitemapXMLDelegate* d) {
    d->insideLoc = false;
    std::string_view text = core::text::trimBlanksAndNewlines(d->buffer);
    if (text.empty()) return;
    if (d->normalizeURLSetLocs && d->kind == InputSource::SitemapKind::urlset) {
        ++d->normalizedCount;
        std::optional<URLNormalizer::Failure> failure;
        if (auto url = URLNormalizer::tryNormalize(text, *d->policy, &failure)) {
            d->normalized.entries.push_back({d->locLine, std::move(*url)});
        } else {
            d->normalized.invalid.push_back({d->locLine, std::string(text), failure ? failure->what() : "malformed"});
        }
        return;
    }
    d->locations.push_back({d->locLine, d->texts.size(), text.size()});
    d->texts.append(text);
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto* d = static_cast<SitemapXMLDelegate*>(data);
    if (localName(name) == "loc") guarded(d, [d] { endLoc(d); });
}

void XMLCALL onCharacters(void* data, const XML_Char* s, int length) {
    auto* d = static_cast<SitemapXMLDelegate*>(data);
    // CDATA sections are not character data here, so a loc written as CDATA stays empty.
    if (d->insideLoc && !d->insideCDATA && length > 0) {
        guarded(d, [&] { d->buffer.append(s, static_cast<std::size_t>(length)); });
    }
}

void XMLCALL onStartCDATA(void* data) { static_cast<SitemapXMLDelegate*>(data)->insideCDATA = true; }
void XMLCALL onEndCDATA(void* data) { static_cast<SitemapXMLDelegate*>(data)->insideCDATA = false; }

// No DTDs: a document type or entity declaration ends the parse as an error, so no entity an
// outside document defines is ever expanded.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    XML_StopParser(static_cast<SitemapXMLDelegate*>(data)->parser, XML_FALSE);
}
void XMLCALL onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
    XML_StopParser(static_cast<SitemapXMLDelegate*>(data)->parser, XML_FALSE);
}

// Feeds the document in pieces so expat buffers only unfinished tokens, not a copy of it all.
constexpr std::size_t feedChunk = 256 * 1024;

bool parseDocument(std::string_view bytes, SitemapXMLDelegate& delegate) {
    ParserBudget budget;
    ParserBudget* previous = currentBudget;
    currentBudget = &budget;
    bool ok = false;
    XML_Parser parser = XML_ParserCreate_MM(nullptr, &budgetSuite, nullptr);
    if (parser != nullptr) {
        delegate.parser = parser;
        XML_SetUserData(parser, &delegate);
        XML_SetElementHandler(parser, onStart, onEnd);
        XML_SetCharacterDataHandler(parser, onCharacters);
        XML_SetCdataSectionHandler(parser, onStartCDATA, onEndCDATA);
        XML_SetStartDoctypeDeclHandler(parser, onDoctype);
        XML_SetEntityDeclHandler(parser, onEntityDecl);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        ok = true;
        std::size_t offset = 0;
        do {
            std::size_t n = std::min(feedChunk, bytes.size() - offset);
            bool last = offset + n == bytes.size();
            if (XML_Parse(parser, bytes.data() + offset, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
                XML_STATUS_OK) {
                ok = false;
                break;
            }
            offset += n;
        } while (offset < bytes.size());
        XML_ParserFree(parser);
        delegate.parser = nullptr;
        ok = ok && !delegate.failed;
    }
    currentBudget = previous;
    return ok;
}

}  // namespace

InputSource::SitemapParseResult InputSource::parseSitemap(std::span<const std::uint8_t> bytes,
                                                          const NormalizationPolicy& policy) {
    return parseSitemap(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), policy);
}

InputSource::SitemapParseResult InputSource::parseSitemap(std::string_view bytes, const NormalizationPolicy& policy) {
    SitemapXMLDelegate delegate;
    delegate.policy = &policy;
    // A capacity hint only (pages are touched when used): every loc takes some 60 bytes of
    // markup and address in a real sitemap.
    delegate.normalized.entries.reserve(bytes.size() / 64);
    if (!parseDocument(bytes, delegate)) return {};

    const bool allNormalized = delegate.locations.empty();
    const bool noneNormalized = delegate.normalizedCount == 0;
    switch (delegate.kind) {
        case SitemapKind::urlset:
            if (allNormalized) {
                delegate.normalized.kind = SitemapKind::urlset;
                return std::move(delegate.normalized);
            }
            break;
        case SitemapKind::sitemapindex:
            if (noneNormalized) {
                SitemapParseResult result;
                result.kind = SitemapKind::sitemapindex;
                result.references.reserve(delegate.locations.size());
                for (const Location& l : delegate.locations) result.references.push_back(delegate.texts.substr(l.offset, l.length));
                return result;
            }
            break;
        case SitemapKind::unbekannt:
            return {};
    }

    // The rare document whose root name changed after some locs: read it again keeping texts.
    SitemapXMLDelegate again;
    again.policy = &policy;
    again.normalizeURLSetLocs = false;
    if (!parseDocument(bytes, again)) return {};
    SitemapParseResult result;
    result.kind = again.kind;
    for (const Location& l : again.locations) {
        std::string_view loc = std::string_view(again.texts).substr(l.offset, l.length);
        if (again.kind == SitemapKind::sitemapindex) {
            result.references.emplace_back(loc);
            continue;
        }
        std::optional<URLNormalizer::Failure> failure;
        if (auto url = URLNormalizer::tryNormalize(loc, policy, &failure)) {
            result.entries.push_back({l.line, std::move(*url)});
        } else {
            result.invalid.push_back({l.line, std::string(loc), failure ? failure->what() : "malformed"});
        }
    }
    return result;
}

InputSource::ParseResult InputSource::resolveSitemap(std::span<const std::uint8_t> bytes,
                                                     const NormalizationPolicy& policy, std::int64_t maxDepth,
                                                     const SitemapFetch& fetch, const SitemapBounds& bounds) {
    struct Pending {
        std::string source;  // the reference text that names the document
        std::int64_t depth;
    };
    ParseResult result;
    std::unordered_set<std::string> seen;
    // References wait here unfetched and are fetched when their turn comes: the order of fetches
    // and entries is the same as fetching every reference while its index is read, but only one
    // document is in memory and a stop or a full entry list ends the work before the next fetch.
    std::deque<Pending> worklist;

    // A reference that is not fetched is one invalid entry, as long as the crawl's budget
    // still lists skipped references one by one.
    auto skip = [&](const std::string& reference, std::string reason) {
        if (bounds.budget) {
            if (bounds.budget->skippedListLeft <= 0) {
                ++bounds.budget->skippedUnlisted;
                return;
            }
            --bounds.budget->skippedListLeft;
        }
        result.invalid.push_back({0, reference, std::move(reason)});
    };
    auto read = [&](std::span<const std::uint8_t> document, std::int64_t depth, const std::string& source) {
        SitemapParseResult parsed = parseSitemap(document, policy);
        switch (parsed.kind) {
            case SitemapKind::urlset:
                std::move(parsed.entries.begin(), parsed.entries.end(), std::back_inserter(result.entries));
                std::move(parsed.invalid.begin(), parsed.invalid.end(), std::back_inserter(result.invalid));
                break;
            case SitemapKind::unbekannt:
                result.invalid.push_back({0, source, "kein gültiges Sitemap-Dokument"});
                break;
            case SitemapKind::sitemapindex:
                for (auto& reference : parsed.references) {
                    if (!seen.insert(reference).second) continue;
                    if (depth < maxDepth) {
                        worklist.push_back({std::move(reference), depth + 1});
                    } else {
                        skip(reference, "Sitemap-Index zu tief verschachtelt (Limit " + std::to_string(maxDepth) + ")");
                    }
                }
                break;
        }
    };
    auto mustStop = [&] {
        if (bounds.stop.stop_requested()) return true;
        return bounds.maxEntries && static_cast<std::int64_t>(result.entries.size()) >= *bounds.maxEntries;
    };

    read(bytes, 0, std::string());
    while (!worklist.empty()) {
        if (mustStop()) break;
        if (bounds.lookahead) {
            std::vector<std::string> upcoming;
            const std::size_t n = std::min(worklist.size(), SitemapBounds::lookaheadLength);
            upcoming.reserve(n);
            for (std::size_t i = 0; i < n; ++i) upcoming.push_back(worklist[i].source);
            bounds.lookahead(upcoming);
        }
        Pending item = std::move(worklist.front());
        worklist.pop_front();
        if (bounds.budget && bounds.budget->documentsLeft <= 0) {
            skip(item.source, "nicht abgerufen: mehr als " + std::to_string(bounds.budget->documentLimit) +
                                  " Sitemap-Dokumente in diesem Crawl");
            continue;
        }
        std::vector<std::uint8_t> document;
        try {
            document = fetch(item.source);
        } catch (const SitemapReferenceRefused& refused) {
            skip(item.source, refused.what());
            continue;
        } catch (const std::exception& error) {
            if (bounds.budget) --bounds.budget->documentsLeft;
            result.invalid.push_back({0, item.source, "Abruf fehlgeschlagen: " + failureText(error)});
            continue;
        } catch (...) {
            if (bounds.budget) --bounds.budget->documentsLeft;
            result.invalid.push_back({0, item.source, "Abruf fehlgeschlagen: unknown"});
            continue;
        }
        if (bounds.budget) --bounds.budget->documentsLeft;
        read(document, item.depth, item.source);
    }
    return result;
}

}  // namespace tessel::engine
