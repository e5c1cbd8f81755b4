// The PDF reader behind PDFDocument::open: poppler-glib, loaded with its own dependencies
// (glib, cairo, freetype, NSS, X11: some 35 libraries) when the first PDF is opened. Linked
// into every program, their relocation and start-up cost every crawl a tenth of a second
// before its first request, and most crawls meet no PDF.
#include <dlfcn.h>
#include <glib-object.h>
#include <poppler.h>

#include <memory>
#include <mutex>

#include "TesselParse/PDFExtractor.h"

namespace tessel::parse {
namespace {

// The functions this reader calls, looked up once in the loaded library (dlsym on its handle
// also searches glib and gobject, which it depends on).
struct Poppler {
    decltype(&::g_free) free = nullptr;
    decltype(&::g_object_unref) objectUnref = nullptr;
    decltype(&::g_list_last) listLast = nullptr;
    decltype(&::g_bytes_new) bytesNew = nullptr;
    decltype(&::g_bytes_unref) bytesUnref = nullptr;
    decltype(&::g_error_free) errorFree = nullptr;
    decltype(&::poppler_document_new_from_bytes) documentNewFromBytes = nullptr;
    decltype(&::poppler_document_get_n_pages) documentPageCount = nullptr;
    decltype(&::poppler_document_get_page) documentPage = nullptr;
    decltype(&::poppler_document_get_title) documentTitle = nullptr;
    decltype(&::poppler_document_get_author) documentAuthor = nullptr;
    decltype(&::poppler_document_get_subject) documentSubject = nullptr;
    decltype(&::poppler_document_get_keywords) documentKeywords = nullptr;
    decltype(&::poppler_page_get_text) pageText = nullptr;
    decltype(&::poppler_page_get_link_mapping) pageLinkMapping = nullptr;
    decltype(&::poppler_page_free_link_mapping) pageFreeLinkMapping = nullptr;
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// The loaded library's functions, or null when it does not load (or lacks one of them); the
// library stays loaded for the life of the process.
const Poppler* poppler() {
    static std::once_flag once;
    static Poppler functions;
    static bool loaded = false;
    std::call_once(once, [] {
        void* library = ::dlopen(TESSEL_POPPLER_GLIB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        Poppler f;
        loaded = bind(library, "g_free", f.free) && bind(library, "g_object_unref", f.objectUnref) &&
                 bind(library, "g_list_last", f.listLast) && bind(library, "g_bytes_new", f.bytesNew) &&
                 bind(library, "g_bytes_unref", f.bytesUnref) && bind(library, "g_error_free", f.errorFree) &&
                 bind(library, "poppler_document_new_from_bytes", f.documentNewFromBytes) &&
                 bind(library, "poppler_document_get_n_pages", f.documentPageCount) &&
                 bind(library, "poppler_document_get_page", f.documentPage) &&
                 bind(library, "poppler_document_get_title", f.documentTitle) &&
                 bind(library, "poppler_document_get_author", f.documentAuthor) &&
                 bind(library, "poppler_document_get_subject", f.documentSubject) &&
                 bind(library, "poppler_document_get_keywords", f.documentKeywords) &&
                 bind(library, "poppler_page_get_text", f.pageText) &&
                 bind(library, "poppler_page_get_link_mapping", f.pageLinkMapping) &&
                 bind(library, "poppler_page_free_link_mapping", f.pageFreeLinkMapping);
        if (loaded) functions = f;
    });
    return loaded ? &functions : nullptr;
}

// Only reached once poppler() has loaded the library.
const Poppler& loaded() { return *poppler(); }

struct GFreeDeleter {
    void operator()(gchar* p) const noexcept { loaded().free(p); }
};
using GString = std::unique_ptr<gchar, GFreeDeleter>;

struct GObjectDeleter {
    void operator()(gpointer p) const noexcept { loaded().objectUnref(p); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

std::optional<std::string> take(gchar* value) {
    GString owned(value);
    if (!owned) return std::nullopt;
    return std::string(owned.get());
}

class PopplerPDFDocument final : public PDFDocument {
public:
    explicit PopplerPDFDocument(PopplerDocument* document) : document_(document) {}

    std::int64_t pageCount() const override { return loaded().documentPageCount(document_.get()); }

    std::optional<PDFPage> page(std::int64_t index) const override {
        if (index < 0 || index >= pageCount()) return std::nullopt;
        const Poppler& p = loaded();
        GObjectPtr<PopplerPage> page(p.documentPage(document_.get(), static_cast<int>(index)));
        if (!page) return std::nullopt;
        PDFPage result;
        result.text = take(p.pageText(page.get()));

        // poppler-glib builds this list by prepending, so it runs against annotation order.
        GList* mapping = p.pageLinkMapping(page.get());
        for (GList* item = p.listLast(mapping); item != nullptr; item = item->prev) {
            const auto* link = static_cast<const PopplerLinkMapping*>(item->data);
            PDFAnnotation annotation;
            if (link != nullptr && link->action != nullptr && link->action->type == POPPLER_ACTION_URI &&
                link->action->uri.uri != nullptr && link->action->uri.uri[0] != '\0') {
                annotation.url = std::string(link->action->uri.uri);
            }
            result.annotations.push_back(std::move(annotation));
        }
        p.pageFreeLinkMapping(mapping);
        return result;
    }

    std::optional<PDFAttributes> attributes() const override {
        const Poppler& p = loaded();
        PDFAttributes attributes;
        auto put = [&](PDFAttributeKey key, gchar* value) {
            if (auto text = take(value)) attributes.emplace(key, std::move(*text));
        };
        put(PDFAttributeKey::title, p.documentTitle(document_.get()));
        put(PDFAttributeKey::author, p.documentAuthor(document_.get()));
        put(PDFAttributeKey::subject, p.documentSubject(document_.get()));
        put(PDFAttributeKey::keywords, p.documentKeywords(document_.get()));
        return attributes;
    }

private:
    GObjectPtr<PopplerDocument> document_;
};

}  // namespace

std::unique_ptr<PDFDocument> PDFDocument::open(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    const Poppler* p = poppler();
    if (p == nullptr) throw PDFExtractionError(PDFExtractionError::Case::unavailable);
    GBytes* data = p->bytesNew(bytes.data(), bytes.size());
    GError* error = nullptr;
    PopplerDocument* document = p->documentNewFromBytes(data, nullptr, &error);
    p->bytesUnref(data);  // the document keeps its own reference
    if (error != nullptr) p->errorFree(error);
    if (document == nullptr) return nullptr;
    return std::make_unique<PopplerPDFDocument>(document);
}

}  // namespace tessel::parse
