/*
 * Turns the XML text of a feed into a list of update items. expat calls the handlers below while
 * parse() feeds it the text, and they share one FeedParse as user data: a stack of open elements
 * tells them where they are, and collected text goes into the newest item when a child element
 * closes. A handler that rejects the document records a reason and stops expat; parse() then
 * throws that reason.
 */
#include <Updates/UpdateFeed.h>

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace pelmora {

namespace {

// expat reports namespaced names as "<uri> <local>".
constexpr char separator = ' ';

// Lives on the stack of parse() for the length of one parse; `parser` is borrowed and is there
// only so that a handler can stop it.
struct FeedParse {
    XML_Parser parser = nullptr;
    std::vector<UpdateItem> items;
    std::vector<std::string> open;  // element names, namespaced ones as "<uri> <local>"
    std::string characters;
    bool inItem = false;
    bool refused = false;
    std::string refusal;

    void refuse(std::string why) {
        // expat may still deliver a few callbacks after a stop, so only the first reason is kept.
        if (refused) return;
        refused = true;
        refusal = std::move(why);
        // XML_FALSE makes the stop final: XML_Parse returns an error instead of a state that could
        // be resumed.
        XML_StopParser(parser, XML_FALSE);
    }
};

// Gives the name in expat's form, "<uri> version" for "version". Elements are thus matched by
// namespace, whatever prefix the feed binds to it.
std::string ours(std::string_view local) {
    std::string name(UpdateFeed::namespaceURI);
    name += separator;
    name += local;
    return name;
}

// Accepts the text only if it is a number from end to end: "123" gives 123, while "", " 5", "12a",
// "-5" and values beyond 64 bits give nothing.
std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* feed = static_cast<FeedParse*>(data);
    const std::string element(name);
    if (feed->open.empty() && element != "rss") {
        feed->refuse("Der Update-Feed ist kein RSS-Dokument.");
        return;
    }
    feed->open.push_back(element);
    // Text starts afresh with each element, so the line breaks between two children do not end up
    // in the second one's value.
    feed->characters.clear();
    // Items of the first channel only: rss > channel > item.
    if (element == "item" && feed->open.size() == 3 && feed->open[1] == "channel") {
        feed->inItem = true;
        feed->items.emplace_back();
        return;
    }
    // Depth 4 is rss, channel, item and the enclosure itself; an enclosure nested deeper is
    // ignored.
    if (feed->inItem && element == "enclosure" && feed->open.size() == 4) {
        UpdateItem& item = feed->items.back();
        // expat passes names and values in turn and ends the array with a null pointer, hence the
        // steps of two.
        for (const XML_Char** attribute = attributes; *attribute != nullptr; attribute += 2) {
            const std::string key(attribute[0]);
            const std::string value(attribute[1]);
            if (key == "url") {
                item.enclosureURL = value;
            } else if (key == "length") {
                item.length = number(value);
            } else if (key == "type") {
                item.type = value;
            } else if (key == ours("edSignature")) {
                item.edSignature = value;
            }
        }
    }
}

void XMLCALL onEnd(void* data, const XML_Char* /*name*/) {
    auto* feed = static_cast<FeedParse*>(data);
    // After a stop in onStart, expat can still report the end of an empty root such as <html/>,
    // which was never pushed.
    if (feed->open.empty()) return;
    const std::string element = std::move(feed->open.back());
    feed->open.pop_back();
    if (!feed->inItem) return;
    // Depths here are counted after the pop: a closing item leaves rss and channel, 2, and a
    // closing child of it leaves 3.
    if (feed->open.size() == 2 && element == "item") {
        feed->inItem = false;
        UpdateItem& item = feed->items.back();
        // Waits for the end of the item because its children may come in any order.
        if (item.shortVersion.empty()) item.shortVersion = item.version;
        return;
    }
    if (feed->open.size() != 3) return;  // direct children of the item only
    UpdateItem& item = feed->items.back();
    std::string& text = feed->characters;
    if (element == "title") {
        item.title = text;
    } else if (element == "description") {
        item.description = text;
    } else if (element == ours("version")) {
        item.version = text;
    } else if (element == ours("shortVersionString")) {
        item.shortVersion = text;
    } else if (element == ours("minimumSystemVersion")) {
        item.minimumSystemVersion = text;
    }
    text.clear();
}

void XMLCALL onCharacters(void* data, const XML_Char* s, int length) {
    auto* feed = static_cast<FeedParse*>(data);
    // Appends because expat may split one text over several calls, for instance at line breaks, at
    // character references or between two chunks.
    if (feed->inItem) feed->characters.append(s, static_cast<std::size_t>(length));
}

void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // The declaration's start is reported before its contents, so the parse is stopped before an
    // entity in it is declared.
    static_cast<FeedParse*>(data)->refuse("Der Update-Feed enthält eine Dokumenttyp-Deklaration.");
}

void XMLCALL onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
    static_cast<FeedParse*>(data)->refuse("Der Update-Feed deklariert Entitäten.");
}

// Cuts white space at both ends: for " 1.2\n", first is 1 and last is 3, which keeps the 3
// characters "1.2". Text of white space alone becomes empty.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<UpdateItem> UpdateFeed::parse(std::string_view xml) {
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS("UTF-8", separator), &XML_ParserFree);
    if (!parser) throw UpdateFeedError("Der Update-Feed konnte nicht gelesen werden.");
    FeedParse feed;
    feed.parser = parser.get();
    XML_SetUserData(parser.get(), &feed);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);
    XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
    XML_SetEntityDeclHandler(parser.get(), onEntityDecl);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // The feed is capped at download; one call is enough, in pieces expat's int length can hold.
    constexpr std::size_t chunk = 1 << 20;
    std::size_t offset = 0;
    // The body runs at least once, so empty input also reaches expat as a final piece and fails
    // there as XML without a root. A text of 2.5 MiB takes three calls, and only the third is
    // marked as last.
    do {
        const std::size_t n = std::min(chunk, xml.size() - offset);
        const bool last = offset + n == xml.size();
        if (XML_Parse(parser.get(), xml.data() + offset, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            // Checked first, because expat itself would describe a refusal only as an aborted
            // parse.
            if (feed.refused) throw UpdateFeedError(feed.refusal);
            throw UpdateFeedError(std::string("Der Update-Feed ist kein gültiges XML: ") +
                                  XML_ErrorString(XML_GetErrorCode(parser.get())) + " (Zeile " +
                                  std::to_string(XML_GetCurrentLineNumber(parser.get())) + ").");
        }
        offset += n;
    } while (offset < xml.size());
    if (feed.refused) throw UpdateFeedError(feed.refusal);
    for (UpdateItem& item : feed.items) {
        item.version = trimmed(item.version);
        item.shortVersion = trimmed(item.shortVersion);
        item.minimumSystemVersion = trimmed(item.minimumSystemVersion);
        item.title = trimmed(item.title);
    }
    return feed.items;
}

}  // namespace pelmora
