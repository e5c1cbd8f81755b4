// Feeds arbitrary bytes to the URL store snapshot reader: map, the typed views, touching the
// pages, materialising, then reading every row the way the views and exports do. A bad file
// must end in a Snapshot::Failure; any other exception or a memory error is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MemoryFile.h"
#include "TesselStore/Snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file("fuzz_url_snapshot");
    file.replace(data, size);
    using tessel::store::Snapshot;
    using tessel::store::URLID;
    try {
        const Snapshot::Mapped mapped(file.path);
        std::uint64_t sink = mapped.touchAllPages();
        for (auto v : mapped.statusCode()) sink += static_cast<std::uint16_t>(v);
        for (auto v : mapped.depth()) sink += v;
        for (auto v : mapped.responseTimeMS()) sink += v;
        for (auto v : mapped.simhash()) sink += v;

        tessel::store::URLStore store = mapped.materialize();
        const auto redirects = store.redirectsTo();
        const auto canonicals = store.canonical();
        for (std::uint32_t r = 0; r < store.count(); ++r) {
            const URLID id{r};
            sink += store.absoluteString(id).size() + store.title(id).size() + store.h1(id).size() +
                    store.metaDescription(id).size() + store.language(id).size() + store.contentType(id).size() +
                    static_cast<std::uint8_t>(store.failure(id));
            // Targets must name rows of this store.
            for (URLID target : {redirects[r], canonicals[r]}) {
                if (target == URLID::none) continue;
                if (target.rawValue >= store.count()) std::abort();
                sink += store.path(target).size();
            }
        }
        // Appending after a load interns into the loaded pools.
        tessel::store::URLStore::Incoming extra;
        extra.host = "fuzz.example";
        extra.title = "t";
        const URLID added = store.append(extra);
        if (store.host(added) != "fuzz.example" || store.title(added) != "t") std::abort();
        (void)sink;
    } catch (const Snapshot::Failure&) {
    }
    return 0;
}
