// URL rows of a synthetic shop crawl, for benchmarks that fill a URL store.
#pragma once

#include <cstdint>
#include <string>

#include "TesselStore/URLStore.h"
#include "common/BenchSupport.h"

namespace tessel::bench {

// Row `i` of the shop: an article page with the texts an HTML page usually has, or (when
// `html` is false) an image without them. Draws the URL hash from `random`.
inline store::URLStore::Incoming shopURLRow(std::uint32_t i, Random& random, bool html) {
    store::URLStore::Incoming in;
    in.urlHash = random.next();
    in.host = "www.example-shop.de";
    in.path = "/produkte/kategorie-" + std::to_string(i % 97) + "/artikel-" + std::to_string(i);
    in.contentType = html ? "text/html; charset=utf-8" : "image/jpeg";
    in.statusCode = 200;
    if (html) {
        in.flags = store::URLFlags::isHTML;
        in.title = "Artikel " + std::to_string(i) + " kaufen | Beispiel-Shop";
        in.h1 = "Artikel " + std::to_string(i);
        in.metaDescription = "Artikel " + std::to_string(i) +
                             " jetzt guenstig online bestellen. Versandkostenfrei ab 50 EUR, 30 Tage Rueckgaberecht.";
        in.language = "de";
        in.charset = "utf-8";
        in.viewport = "width=device-width, initial-scale=1";
    }
    return in;
}

}  // namespace tessel::bench
