/*
 * Reads an archive held in memory with libarchive and writes its entries below the staging folder,
 * in archive order and in one pass. extract takes each header, turns the name into a checked
 * relative path, refuses repeated names and hard links, and then either creates folders or streams
 * the data blocks into a new file. The running byte total is handed on by reference from file to
 * file, so the size limit holds for the archive as a whole. A problem at any step throws at once,
 * so later entries are not looked at.
 */
#include <Updates/UpdateArchive.h>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace pelmora {

namespace {

using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

[[noreturn]] void fail(const std::string& why) { throw UpdateArchiveError(why); }

// Copies the text, because libarchive keeps it inside the reader, which is freed while the
// exception travels up.
std::string libraryError(struct archive* reader) {
    const char* text = archive_error_string(reader);
    return text != nullptr ? text : "unbekannter Fehler";
}

// The entry's path as a clean relative path, or a failure: no absolute path, no "..", no empty
// result. "." pieces and a trailing "/" are dropped.
std::filesystem::path checkedPath(const char* raw) {
    if (raw == nullptr || *raw == '\0') fail("Das Update-Archiv enthält einen Eintrag ohne Namen.");
    const std::string name(raw);
    if (name.front() == '/') fail("Das Update-Archiv enthält einen absoluten Pfad: " + name);
    std::filesystem::path clean;
    // Piece by piece, "a/./b/" becomes "a/b", while "a/../b" is refused rather than resolved. The
    // cleaned form is also what extract compares for duplicates, so "a" and "a/" count as the same
    // entry.
    for (const auto& piece : std::filesystem::path(name)) {
        const std::string text = piece.string();
        if (text.empty() || text == ".") continue;
        if (text == "..") fail("Das Update-Archiv enthält einen Pfad nach außen: " + name);
        clean /= piece;
    }
    if (clean.empty()) fail("Das Update-Archiv enthält einen Eintrag ohne Namen.");
    return clean;
}

// Creates the folders from `staging` down to `relative` (inclusive), each one only as a real
// folder: an existing file or link in the way is a failure.
void makeFolders(const std::filesystem::path& staging, const std::filesystem::path& relative) {
    std::filesystem::path current = staging;
    for (const auto& piece : relative) {
        current /= piece;
        // Trying mkdir first and looking only after EEXIST lets several entries share a parent.
        // lstat does not follow links, so a link to a folder fails S_ISDIR and is refused.
        if (::mkdir(current.c_str(), 0755) == 0) continue;
        struct stat status {};
        if (errno != EEXIST || ::lstat(current.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            fail("Der Ordner " + current.string() + " ließ sich nicht anlegen: " + std::strerror(errno));
        }
    }
}

// Closes the descriptor on the failure paths of writeFile too, since fail leaves by exception.
struct FileHandle {
    int fd;
    ~FileHandle() { ::close(fd); }
};

void writeFile(struct archive* reader, const std::filesystem::path& target, mode_t mode, std::uint64_t& total) {
    // Owner may always read and write; others get what the archive says, never write access.
    const mode_t permissions = (mode & 0755) | 0600;
    // A mode of 0777 ends as 0755, 0444 as 0644 and 0 as 0600; setuid, setgid and sticky bits fall
    // to the mask. O_EXCL makes an existing target an error instead of overwriting it.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    if (fd < 0) fail("Die Datei " + target.string() + " ließ sich nicht anlegen: " + std::strerror(errno));
    const FileHandle file{fd};
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) fail("Das Update-Archiv ist beschädigt: " + libraryError(reader));
        // Counted before the block is written, so the block that crosses the limit never reaches
        // the disk. A total of exactly maxTotalBytes still passes.
        total += size;
        if (total > UpdateArchive::maxTotalBytes) fail("Das Update-Archiv ist entpackt zu groß.");
        // Blocks carry their own offset, and sparse entries may skip ranges; seeking leaves those
        // ranges as holes that read as zeros.
        if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) fail("Schreiben fehlgeschlagen: " + target.string());
        const auto* bytes = static_cast<const char*>(block);
        std::size_t written = 0;
        while (written < size) {
            // write may take fewer bytes than asked, so the loop goes on from what was accepted;
            // an interrupted call is simply repeated.
            const ssize_t n = ::write(fd, bytes + written, size - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail("Die Datei " + target.string() + " ließ sich nicht schreiben: " + std::strerror(errno));
            written += static_cast<std::size_t>(n);
        }
    }
    // Permission bits as asked, whatever the umask made of them.
    if (::fchmod(fd, permissions) != 0 || ::fsync(fd) != 0) {
        fail("Die Datei " + target.string() + " ließ sich nicht abschließen: " + std::strerror(errno));
    }
}

}  // namespace

void UpdateArchive::extract(std::span<const std::uint8_t> bytes, const std::filesystem::path& staging,
                            const std::function<void(double)>& progress) {
    Reader reader(archive_read_new(), &archive_read_free);
    if (!reader) fail("Das Update-Archiv konnte nicht geöffnet werden.");
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        fail("Das Update-Archiv ist kein lesbares Archiv: " + libraryError(reader.get()));
    }

    std::set<std::filesystem::path> seen;
    std::uint64_t total = 0;
    struct archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // A warning on a header still leaves a usable entry, so it is accepted here, whereas
        // writeFile takes anything but ARCHIVE_OK on file data as damage.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            fail("Das Update-Archiv ist beschädigt: " + libraryError(reader.get()));
        }
        // Tested before the insert: entry 100,000 still passes and the next one fails.
        if (seen.size() >= maxEntries) fail("Das Update-Archiv hat zu viele Einträge.");
        const std::filesystem::path relative = checkedPath(archive_entry_pathname(entry));
        if (!seen.insert(relative).second) fail("Das Update-Archiv enthält " + relative.string() + " zweimal.");
        if (archive_entry_hardlink(entry) != nullptr)
            fail("Das Update-Archiv enthält einen Link: " + relative.string());
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            makeFolders(staging, relative);
        } else if (type == AE_IFREG) {
            // Archives need not list a folder before its files, so missing parents are created
            // here. A folder entry that follows later finds them present and is accepted, because
            // parents made this way are not put into `seen`.
            if (relative.has_parent_path()) makeFolders(staging, relative.parent_path());
            writeFile(reader.get(), staging / relative, archive_entry_perm(entry), total);
        } else {
            fail("Das Update-Archiv enthält einen Eintrag, der weder Datei noch Ordner ist: " + relative.string());
        }
        if (progress && !bytes.empty()) {
            // Filter -1 is the one nearest the input, so this counts archive bytes consumed, not
            // unpacked ones: 25 MB read of a 100 MB archive reports 0.25.
            const la_int64_t read = archive_filter_bytes(reader.get(), -1);
            progress(std::min(1.0, static_cast<double>(read) / static_cast<double>(bytes.size())));
        }
    }
    if (progress) progress(1.0);
}

}  // namespace pelmora
