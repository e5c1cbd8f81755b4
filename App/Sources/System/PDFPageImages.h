// The pages of a PDF file as images, for the preview window: poppler-glib renders each page into
// a cairo image surface, which is copied into a QImage.
//
// The file is outside input, so the work is bounded: at most `maxPages` pages, each scaled so
// that its longer side stays within `maxSide` pixels. Any thread; nothing is shared.
#pragma once

#include <QImage>

#include <string>
#include <vector>

namespace pelmora {

struct PDFPageImages {
    static constexpr int maxPages = 20;
    static constexpr int maxSide = 2000;
    // Pixels per PDF point (1/72 inch): a page of 595 points is about a screen wide.
    static constexpr double scale = 1.5;

    // The first pages of the file at `path` (bytes, as the file system names it), on white;
    // empty when it is not a PDF poppler can open or has no pages.
    static std::vector<QImage> render(const std::string& path);
};

}  // namespace pelmora
