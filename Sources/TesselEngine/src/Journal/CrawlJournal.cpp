/*
 * Keeps checkpoints of a crawl in one folder, in two slots chosen by the parity of the generation
 * number, so that writing generation n leaves the files of n - 1 untouched. A checkpoint is a
 * store snapshot, a findings snapshot and a JSON manifest, and the manifest goes down last, once
 * the data it names is flushed. Recovery reads both slots, drops one whose manifest does not
 * decode or whose data files are absent, and takes the higher generation. The slots alternate only
 * if the caller raises the generation by one per checkpoint.
 */
#include "TesselEngine/CrawlJournal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "JournalSync.h"
#include <TesselStore/PageFindingsSnapshot.h>
#include <TesselStore/Snapshot.h>

namespace tessel::engine {
namespace detail {
namespace {
// Loaded anew for each flush, so an exchange takes effect from the next one, also across threads.
std::atomic<SyncCall> journalSync{&::fsync};
}  // namespace

// Returns the function that was in force, so the caller can put it back. Null selects fsync, which
// keeps the pointer callable without a check in syncDescriptor.
SyncCall exchangeJournalSync(SyncCall call) noexcept {
    return journalSync.exchange(call ? call : &::fsync);
}
}  // namespace detail

namespace {

int syncDescriptor(int fd) { return detail::journalSync.load()(fd); }

// Takes the error as an argument because clean-up calls such as close and unlink may overwrite
// errno before the throw.
[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Flushes a file or folder to the disk. File systems that cannot sync a folder say EINVAL;
// their renames need no sync (the snapshot writer treats it the same way).
void syncPath(const std::string& path, bool directory) {
    const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) throwErrno(errno, path);
    if (syncDescriptor(fd) != 0) {
        const int error = errno;
        ::close(fd);
        if (directory && error == EINVAL) return;
        throwErrno(error, path);
    }
    ::close(fd);
}

// Writes `text` to a fresh temporary file beside `target`, syncs it and renames it over the
// target, so readers see the old file or the complete new one.
void replaceAtomically(const std::string& folder, const std::string& target, const std::string& text) {
    // mkstemp replaces the X's in place, so from then on temp holds the real file name. Sharing
    // the target's folder keeps the rename within one file system, which it needs to be atomic.
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throwErrno(errno, target);
    // Only for failures while fd is open. Once close has been called, the later error paths unlink
    // by themselves, since closing again could hit a descriptor that another thread has just been
    // given.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        throwErrno(error, target);
    };
    std::size_t done = 0;
    // A write may take only part of the text: if 4 of 10 bytes are accepted, the next call starts
    // at offset 4 with 6 left. A result of zero counts as EIO, which prevents an endless loop.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    if (syncDescriptor(fd) != 0) fail(errno);
    // Some file systems report a failed write only on close, so the result is checked before the
    // rename.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throwErrno(error, target);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throwErrno(error, target);
    }
    // The rename changes the folder, not the file, so the folder needs its own sync to keep the
    // new name after a power loss. If this throws, the target has already been replaced.
    syncPath(folder, true);
}

// A missing key and a wrong type both give false and leave `out` unchanged. A number written as
// 3.0 is a float to the JSON library and is refused.
template <class T>
bool readInteger(const nlohmann::json& object, const char* key, T& out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return false;
    out = it->get<T>();
    return true;
}

bool readString(const nlohmann::json& object, const char* key, std::string& out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

std::optional<CrawlJournal::PendingURL> decodePending(const nlohmann::json& item) {
    if (!item.is_object()) return std::nullopt;
    CrawlJournal::PendingURL p;
    std::int64_t depth = 0;
    if (!readString(item, "scheme", p.scheme) || !readString(item, "host", p.host) ||
        !readString(item, "path", p.path) || !readInteger(item, "depth", depth)) {
        return std::nullopt;
    }
    // Checked before narrowing to eight bits, where 256 would turn into 0.
    if (depth < 0 || depth > 255) return std::nullopt;
    p.depth = static_cast<std::uint8_t>(depth);
    const auto sitemap = item.find("fromSitemap");
    if (sitemap == item.end() || !sitemap->is_boolean()) return std::nullopt;
    p.fromSitemap = sitemap->get<bool>();
    // Port and query may be missing or null, and both mean absent; a present value of the wrong
    // type rejects the entry.
    if (const auto port = item.find("port"); port != item.end() && !port->is_null()) {
        if (!port->is_number_integer()) return std::nullopt;
        p.port = port->get<std::int64_t>();
    }
    if (const auto query = item.find("query"); query != item.end() && !query->is_null()) {
        if (!query->is_string()) return std::nullopt;
        p.query = query->get<std::string>();
    }
    return p;
}

bool isFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

CrawlJournal::PendingURL::PendingURL(const core::NormalizedURL& url, std::uint8_t depth, bool fromSitemap)
    : scheme(url.scheme),
      host(url.host),
      port(url.port),
      path(url.path),
      query(url.query),
      depth(depth),
      fromSitemap(fromSitemap) {}

core::NormalizedURL CrawlJournal::PendingURL::url() const { return core::NormalizedURL{scheme, host, port, path, query}; }

// Absent ports and queries are left out, while an empty query is written as "", so the two stay
// distinct when read back.
std::string CrawlJournal::Manifest::toJSON() const {
    nlohmann::ordered_json pendingList = nlohmann::ordered_json::array();
    for (const PendingURL& p : pending) {
        nlohmann::ordered_json item;
        item["scheme"] = p.scheme;
        item["host"] = p.host;
        if (p.port) item["port"] = *p.port;
        item["path"] = p.path;
        if (p.query) item["query"] = *p.query;
        item["depth"] = p.depth;
        item["fromSitemap"] = p.fromSitemap;
        pendingList.push_back(std::move(item));
    }
    nlohmann::ordered_json object;
    object["formatVersion"] = formatVersion;
    object["generation"] = generation;
    object["fingerprint"] = fingerprint;
    object["fetched"] = fetched;
    object["errors"] = errors;
    object["bytesReceived"] = bytesReceived;
    object["pending"] = std::move(pendingList);
    object["storeRows"] = storeRows;
    // Texts from crawled pages may hold ill-formed UTF-8; replace rather than fail.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<CrawlJournal::Manifest> CrawlJournal::Manifest::fromJSON(const std::string& text) {
    // With exceptions switched off, malformed text, such as an empty file, yields a discarded
    // value instead of a throw.
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    Manifest m;
    if (!readInteger(object, "formatVersion", m.formatVersion) || !readInteger(object, "generation", m.generation) ||
        !readString(object, "fingerprint", m.fingerprint) || !readInteger(object, "fetched", m.fetched) ||
        !readInteger(object, "errors", m.errors) || !readInteger(object, "bytesReceived", m.bytesReceived) ||
        !readInteger(object, "storeRows", m.storeRows)) {
        return std::nullopt;
    }
    const auto list = object.find("pending");
    if (list == object.end() || !list->is_array()) return std::nullopt;
    m.pending.reserve(list->size());
    for (const auto& item : *list) {
        auto p = decodePending(item);
        // One bad entry rejects the whole manifest, as dropping it would silently lose a URL still
        // to be crawled.
        if (!p) return std::nullopt;
        m.pending.push_back(std::move(*p));
    }
    return m;
}

std::string CrawlJournal::slotPrefix(std::int64_t generation) const {
    // The remainder of a negative number can be -1, so 2 is added before the second modulo: 8
    // gives 0, 7 gives 1 and -1 gives 1.
    const std::int64_t slot = ((generation % 2) + 2) % 2;
    return directory_ + "/g" + (slot == 0 ? "0" : "1") + "-";
}

std::string CrawlJournal::storePath(std::int64_t generation) const { return slotPrefix(generation) + "store.tessel"; }
std::string CrawlJournal::findingsPath(std::int64_t generation) const {
    return slotPrefix(generation) + "findings.bin";
}
std::string CrawlJournal::manifestPath(std::int64_t generation) const {
    return slotPrefix(generation) + "manifest.json";
}

void CrawlJournal::write(const store::URLStore& store, const store::PageFindings& findings,
                         const Manifest& manifest) const {
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    if (ec) throw std::system_error(ec, directory_);
    const std::int64_t g = manifest.generation;
    try {
        store::Snapshot::write(store, storePath(g));
        store::PageFindingsSnapshot::write(findings, findingsPath(g));
        // The data must be on the disk before a manifest names it.
        syncPath(storePath(g), false);
        syncPath(findingsPath(g), false);
        // Syncing the files does not secure their names; the folder sync does, before the manifest
        // relies on them.
        syncPath(directory_, true);
        replaceAtomically(directory_, manifestPath(g), manifest.toJSON());
    } catch (...) {
        // The slot held the checkpoint before the other slot's, whose data this write has
        // already overwritten: nothing in it is worth keeping, and a partial snapshot left
        // until the crawl ends would keep a full disk full.
        removeSlot(g);
        throw;
    }
}

// The manifest goes first, so an interruption leaves no manifest naming deleted data. Failed
// unlinks, for instance of files never written, are ignored.
void CrawlJournal::removeSlot(std::int64_t generation) const noexcept {
    for (const std::string& path : {manifestPath(generation), storePath(generation), findingsPath(generation)}) {
        ::unlink(path.c_str());
    }
}

std::optional<CrawlJournal::Recovered> CrawlJournal::latest() const {
    std::optional<Recovered> best;
    for (const std::int64_t slot : {0, 1}) {
        std::ifstream in(manifestPath(slot), std::ios::binary);
        if (!in) continue;
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto manifest = Manifest::fromJSON(text);
        if (!manifest || manifest->formatVersion != formatVersion) continue;
        const std::string store = storePath(manifest->generation);
        const std::string findings = findingsPath(manifest->generation);
        if (!isFile(store) || !isFile(findings)) continue;
        if (!best || manifest->generation > best->manifest.generation) {
            best = Recovered{std::move(*manifest), store, findings};
        }
    }
    return best;
}

// Deletes the folder with everything in it, so nothing else may be stored there. Errors are
// ignored.
void CrawlJournal::remove() const noexcept {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::string CrawlJournal::fingerprint(const std::vector<core::NormalizedURL>& seeds, const std::string& scope,
                                      const std::string& mode) {
    std::vector<std::string> strings;
    strings.reserve(seeds.size());
    for (const auto& seed : seeds) strings.push_back(seed.absoluteString());
    // Sorting makes the result independent of seed order: scope "a", mode "b" and seeds y, x give
    // "a|b|x|y". Duplicate seeds stay in and change the string.
    std::sort(strings.begin(), strings.end());
    std::string out = scope + "|" + mode;
    for (const auto& s : strings) out += "|" + s;
    return out;
}

}  // namespace tessel::engine
