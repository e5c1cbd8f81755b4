// The PDF reader behind PDFDocument::open: poppler-glib.
#include <glib-object.h>
#include <poppler.h>

#include <memory>

#include "TesselParse/PDFExtractor.h"

namespace tessel::parse {
namespace {

struct GFreeDeleter {
    void operator()(gchar* p) const noexcept { g_free(p); }
};
using GString = std::unique_ptr<gchar, GFreeDeleter>;

struct GObjectDeleter {
    void operator()(gpointer p) const noexcept { g_object_unref(p); }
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

    std::int64_t pageCount() const override { return poppler_document_get_n_pages(document_.get()); }

    std::optional<PDFPage> page(std::int64_t index) const override {
        if (index < 0 || index >= pageCount()) return std::nullopt;
        GObjectPtr<PopplerPage> page(poppler_document_get_page(document_.get(), static_cast<int>(index)));
        if (!page) return std::nullopt;
        PDFPage result;
        result.text = take(poppler_page_get_text(page.get()));

        // poppler-glib builds this list by prepending, so it runs against annotation order.
        GList* mapping = poppler_page_get_link_mapping(page.get());
        for (GList* item = g_list_last(mapping); item != nullptr; item = item->prev) {
            const auto* link = static_cast<const PopplerLinkMapping*>(item->data);
            PDFAnnotation annotation;
            if (link != nullptr && link->action != nullptr && link->action->type == POPPLER_ACTION_URI &&
                link->action->uri.uri != nullptr && link->action->uri.uri[0] != '\0') {
                annotation.url = std::string(link->action->uri.uri);
            }
            result.annotations.push_back(std::move(annotation));
        }
        poppler_page_free_link_mapping(mapping);
        return result;
    }

    std::optional<PDFAttributes> attributes() const override {
        PDFAttributes attributes;
        auto put = [&](PDFAttributeKey key, gchar* value) {
            if (auto text = take(value)) attributes.emplace(key, std::move(*text));
        };
        put(PDFAttributeKey::title, poppler_document_get_title(document_.get()));
        put(PDFAttributeKey::author, poppler_document_get_author(document_.get()));
        put(PDFAttributeKey::subject, poppler_document_get_subject(document_.get()));
        put(PDFAttributeKey::keywords, poppler_document_get_keywords(document_.get()));
        return attributes;
    }

private:
    GObjectPtr<PopplerDocument> document_;
};

}  // namespace

std::unique_ptr<PDFDocument> PDFDocument::open(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    PopplerDocument* document = poppler_document_new_from_bytes(data, nullptr, &error);
    g_bytes_unref(data);  // the document keeps its own reference
    if (error != nullptr) g_error_free(error);
    if (document == nullptr) return nullptr;
    return std::make_unique<PopplerPDFDocument>(document);
}

}  // namespace tessel::parse
