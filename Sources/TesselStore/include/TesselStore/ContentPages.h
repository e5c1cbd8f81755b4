// The rows that rules about a page's content judge: the site's own HTML pages that answered 2xx.
// An error page, a redirect or another site's page has no title, keywords or text of the site's,
// and error pages that share their "404 Not Found" are no duplicates of one another.
#pragma once

#include <cstdint>

#include "TesselStore/RowIndex.h"
#include "TesselStore/URLTypes.h"

namespace tessel::store {

class URLStore;

constexpr bool isContentPage(URLFlags flags, std::int16_t status) noexcept {
    return flags.contains(URLFlags::isHTML) && !flags.contains(URLFlags::external) && status >= 200 && status <= 299;
}

// A page of the site a search engine may index: the site's own HTML page that answered 200 and
// is not noindex. Another site's page, fetched only to check the link to it, is none of the
// site's indexable pages, whatever it answered.
constexpr bool isIndexablePage(URLFlags flags, std::int16_t status) noexcept {
    return status == 200 && flags.contains(URLFlags::isHTML) && !flags.contains(URLFlags::noindex) &&
           !flags.contains(URLFlags::external);
}

// The rows of `index` that are content pages, in index order. Throws std::out_of_range for an
// id that is no row of the store.
RowIndex contentPages(const URLStore& store, const RowIndex& index);

}  // namespace tessel::store
