// poppler's GLib headers come first: Qt's keyword macros (signals, slots) would otherwise
// rewrite names in them.
#include <cairo.h>
#include <glib-object.h>
#include <poppler.h>

#include <System/PDFPageImages.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace pelmora {

namespace {

// Gives up one reference, so a GObjectPtr may only be built from a pointer whose reference the
// caller owns.
struct GObjectDeleter {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const noexcept { cairo_destroy(context); }
};

GObjectPtr<PopplerDocument> open(const std::string& path) {
    GError* error = nullptr;
    // Poppler loads by URI. The conversion fails for a relative path, which then gives null just
    // like a file poppler cannot open.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
        g_clear_error(&error);
        return nullptr;
    }
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    g_clear_error(&error);
    return GObjectPtr<PopplerDocument>(document);
}

QImage renderPage(PopplerPage* page) {
    double width = 0;
    double height = 0;
    poppler_page_get_size(page, &width, &height);
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // sizes.
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return {};
    // A page of 595 x 842 points keeps 1.5, as 2000 / 842 is larger, and becomes 893 x 1263
    // pixels. One 4000 points long gets 2000 / 4000 = 0.5.
    const double scale =
        std::min(PDFPageImages::scale, static_cast<double>(PDFPageImages::maxSide) / std::max(width, height));
    // Rounding up keeps a fraction of a pixel at the edge, and the floor of 1 prevents an empty
    // surface.
    const int pixelWidth = std::max(1, static_cast<int>(std::ceil(width * scale)));
    const int pixelHeight = std::max(1, static_cast<int>(std::ceil(height * scale)));

    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
    {
        std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
        // Pages without a background of their own are white on paper.
        cairo_set_source_rgb(context.get(), 1, 1, 1);
        cairo_paint(context.get());
        // Poppler draws in points; this maps them onto the surface's pixels.
        cairo_scale(context.get(), scale, scale);
        poppler_page_render(page, context.get());
        if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) return {};
    }
    cairo_surface_flush(surface.get());
    // cairo's ARGB32 is premultiplied, 32 bits per pixel in native byte order, as is Qt's.
    const QImage view(cairo_image_surface_get_data(surface.get()), pixelWidth, pixelHeight,
                      cairo_image_surface_get_stride(surface.get()), QImage::Format_ARGB32_Premultiplied);
    // The view only borrows the surface's memory, which is freed on return, so the image needs its
    // own copy.
    return view.copy();
}

}  // namespace

std::vector<QImage> PDFPageImages::render(const std::string& path) {
    std::vector<QImage> pages;
    const GObjectPtr<PopplerDocument> document = open(path);
    if (!document) return pages;
    const int count = std::min(poppler_document_get_n_pages(document.get()), maxPages);
    for (int index = 0; index < count; ++index) {
        GObjectPtr<PopplerPage> page(poppler_document_get_page(document.get(), index));
        // A page that fails is left out yet still counts towards maxPages. Positions can therefore
        // shift: if the second of three pages fails, index 1 holds the third.
        if (!page) continue;
        QImage image = renderPage(page.get());
        if (!image.isNull()) pages.push_back(std::move(image));
    }
    return pages;
}

}  // namespace pelmora
