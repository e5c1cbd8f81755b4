#include "TesselSchema/HTMLScanner.h"

#include "TextSupport.h"

// The scanner walks Unicode scalars, not user-perceived characters: every delimiter it looks
// for is ASCII, and ASCII bytes never occur inside a multi-byte UTF-8 sequence, so the result
// only differs from a walk by grapheme clusters for pathological input such as a "<" followed
// by a combining mark (read here as a "<" followed by a non-letter, i.e. as text).

namespace tessel::schema::HTMLScanner {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool letterAt(std::string_view text, std::size_t offset) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80) return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
    return core::text::isLetter(core::text::decodeScalar(text, offset).value);
}

// End of a name that stops at white space, ">" and, when `stopAtSlash`, "/".
std::size_t nameEnd(std::string_view text, std::size_t q, bool stopAtSlash) {
    while (q < text.size()) {
        const char c = text[q];
        if (c == '>' || (stopAtSlash && c == '/')) break;
        std::size_t length = 1;
        if (detail::whiteSpaceAt(text, q, length)) break;
        q += length;
    }
    return q;
}

using core::text::isASCII;

// Tag names match as texts do: under canonical equivalence ("é" precomposed or not).
bool sameName(const std::string& open, const std::string& closing) {
    if (open == closing) return true;
    if (isASCII(open) && isASCII(closing)) return false;
    return core::text::canonicallyEqual(open, closing);
}

}  // namespace

Element::~Element() {
    // Unclosed elements nest as deep as the page is long; release the subtree from a work list
    // so no destructor runs inside another.
    std::vector<ElementPtr> pending = std::move(children);
    while (!pending.empty()) {
        ElementPtr element = std::move(pending.back());
        pending.pop_back();
        if (element && element.use_count() == 1) {
            for (ElementPtr& child : element->children) pending.push_back(std::move(child));
            element->children.clear();
        }
    }
}

std::string_view Element::textContent() const noexcept {
    if (!text_ || textEnd_ <= textBegin_) return {};
    return std::string_view(*text_).substr(textBegin_, textEnd_ - textBegin_);
}

const std::string* Element::attribute(std::string_view attributeName) const {
    auto found = attributes.find(attributeName);
    return found == attributes.end() ? nullptr : &found->second;
}

const std::unordered_set<std::string_view>& voidElements() {
    static const std::unordered_set<std::string_view> names{"area", "base",  "br",    "col",    "embed",
                                                            "hr",   "img",   "input", "link",   "meta",
                                                            "param", "source", "track", "wbr"};
    return names;
}

std::vector<ElementPtr> parse(std::string_view html) {
    // All text that reaches an open element goes into one buffer in document order. Text only
    // ever flows from a closed element to the element below it on the stack, so a closed
    // element's text is exactly the buffer range from its start tag to its end, and an element
    // left open keeps the range up to the start of the next element left open above it. One
    // range per element keeps deep unclosed nesting linear in time and memory.
    auto buffer = std::make_shared<std::string>();
    std::shared_ptr<const std::string> sharedBuffer = buffer;
    std::vector<ElementPtr> roots;
    std::vector<Element*> stack;
    const std::size_t n = html.size();
    std::size_t p = 0;

    while (true) {
        const std::size_t i = html.find('<', p);
        const std::size_t textEnd = i == npos ? n : i;
        if (textEnd > p && !stack.empty()) buffer->append(html.substr(p, textEnd - p));
        if (i == npos || i + 1 >= n) break;

        const char c = html[i + 1];
        if (c == '!' || c == '?') {
            // Comments, doctypes and processing instructions end at their first ">".
            const std::size_t close = html.find('>', i + 1);
            if (close == npos) break;
            p = close + 1;
        } else if (c == '/') {
            const std::size_t nameStart = i + 2;
            const std::size_t end = nameEnd(html, nameStart, false);
            const std::string name = detail::lowercased(html.substr(nameStart, end - nameStart));
            const std::size_t close = html.find('>', end);
            p = close == npos ? n : close + 1;
            for (std::size_t k = stack.size(); k-- > 0;) {
                if (!sameName(stack[k]->name, name)) continue;
                while (stack.size() > k) {
                    stack.back()->textEnd_ = buffer->size();
                    stack.pop_back();
                }
                break;
            }
        } else if (letterAt(html, i + 1)) {
            const std::size_t nameStart = i + 1;
            const std::size_t end = nameEnd(html, nameStart, true);
            std::size_t close = end;
            char quote = 0;
            while (close < n) {
                const char ch = html[close];
                if (quote != 0) {
                    if (ch == quote) quote = 0;
                } else if (ch == '"' || ch == '\'') {
                    quote = ch;
                } else if (ch == '>') {
                    break;
                }
                ++close;
            }
            const std::string_view attributeText = html.substr(end, close - end);
            auto element = std::make_shared<Element>(detail::lowercased(html.substr(nameStart, end - nameStart)),
                                                     parseAttributes(attributeText));
            element->text_ = sharedBuffer;
            element->textBegin_ = element->textEnd_ = buffer->size();
            Element* raw = element.get();
            const bool selfClosing = !attributeText.empty() && attributeText.back() == '/';
            if (stack.empty()) {
                roots.push_back(std::move(element));
            } else {
                stack.back()->children.push_back(std::move(element));
            }
            if (!selfClosing && !voidElements().contains(raw->name)) stack.push_back(raw);
            p = close >= n ? n : close + 1;
        } else {
            if (!stack.empty()) buffer->push_back('<');
            p = i + 1;
        }
    }

    // Elements left open keep their own text and that of their closed children only.
    for (std::size_t k = 0; k < stack.size(); ++k) {
        stack[k]->textEnd_ = k + 1 < stack.size() ? stack[k + 1]->textBegin_ : buffer->size();
    }
    buffer->shrink_to_fit();
    return roots;
}

Attributes parseAttributes(std::string_view text) {
    Attributes attributes;
    const std::size_t n = text.size();
    std::size_t q = 0;
    auto skipWhiteSpace = [&](std::size_t from) {
        std::size_t length = 1;
        while (from < n && detail::whiteSpaceAt(text, from, length)) from += length;
        return from;
    };
    while (true) {
        q = skipWhiteSpace(q);
        if (q >= n) break;
        const std::size_t nameStart = q;
        while (q < n && text[q] != '=' && text[q] != '/') {
            std::size_t length = 1;
            if (detail::whiteSpaceAt(text, q, length)) break;
            q += length;
        }
        if (q == nameStart) {
            ++q;  // a lone "=" or "/"
            continue;
        }
        const std::string_view name = text.substr(nameStart, q - nameStart);
        std::string_view value;
        const std::size_t afterName = skipWhiteSpace(q);
        if (afterName < n && text[afterName] == '=') {
            q = skipWhiteSpace(afterName + 1);
            if (q < n && (text[q] == '"' || text[q] == '\'')) {
                const std::size_t close = text.find(text[q], q + 1);
                const std::size_t valueEnd = close == npos ? n : close;
                value = text.substr(q + 1, valueEnd - (q + 1));
                q = close == npos ? n : close + 1;
            } else {
                const std::size_t valueStart = q;
                while (q < n && text[q] != '/') {
                    std::size_t length = 1;
                    if (detail::whiteSpaceAt(text, q, length)) break;
                    q += length;
                }
                value = text.substr(valueStart, q - valueStart);
            }
        } else {
            q = afterName;
        }
        attributes.insert_or_assign(detail::lowercased(name), std::string(value));
    }
    return attributes;
}

void forEachElement(const std::vector<ElementPtr>& elements,
                    const std::function<void(const Element&, std::size_t)>& visit) {
    std::vector<std::pair<const Element*, std::size_t>> stack;
    for (auto element = elements.rbegin(); element != elements.rend(); ++element) stack.emplace_back(element->get(), 0);
    while (!stack.empty()) {
        const auto [element, depth] = stack.back();
        stack.pop_back();
        if (element == nullptr) continue;
        visit(*element, depth);
        for (auto child = element->children.rbegin(); child != element->children.rend(); ++child) {
            stack.emplace_back(child->get(), depth + 1);
        }
    }
}

std::unordered_map<std::string, ElementPtr> indexByID(const std::vector<ElementPtr>& elements) {
    std::unordered_map<std::string, ElementPtr> index;
    std::vector<const ElementPtr*> stack;
    for (auto element = elements.rbegin(); element != elements.rend(); ++element) stack.push_back(&*element);
    while (!stack.empty()) {
        const ElementPtr& element = *stack.back();
        stack.pop_back();
        if (!element) continue;
        if (const std::string* id = element->attribute("id"); id != nullptr && !id->empty()) {
            index.insert_or_assign(*id, element);
        }
        for (auto child = element->children.rbegin(); child != element->children.rend(); ++child) {
            stack.push_back(&*child);
        }
    }
    return index;
}

}  // namespace tessel::schema::HTMLScanner
