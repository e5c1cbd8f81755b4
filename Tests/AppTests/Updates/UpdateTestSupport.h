// Pieces of the updater tests: an Ed25519 key made at test time, archives written with
// libarchive, feeds in the update namespace, and a user driver that answers by itself and
// records what it was told.
#pragma once

#include <QByteArray>
#include <QString>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Updates/UpdateDriver.h>

namespace pelmora::testing {

// Builds the inputs of an update in memory and plays the user who answers it. The pieces chain
// together: makeArchive yields the bytes of a download, TestKey signs them and gives out the
// matching public key, and feedXML puts address, length and signature into a feed. RecordingDriver
// then takes the updater's callbacks, replies with preset choices and keeps a log to compare.
// Helpers that call OpenSSL or libarchive report failures as Google Test expectations, so a broken
// input shows in the test that uses it.
inline std::string base64(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toBase64()
        .toStdString();
}

// Copies byte for byte, with no terminator added, so the size equals text.size() and text beyond
// ASCII keeps its encoding.
inline std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Holds one Ed25519 key pair that exists only in memory. Every object generates a new one, so two
// TestKey objects serve as the right and the wrong signer. The private half never leaves the
// class.
class TestKey {
public:
    TestKey() {
        // Stays null if the context cannot be made or set up, and key_ is then empty. Otherwise
        // key_ takes over the generated key and frees it.
        EVP_PKEY* made = nullptr;
        const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        if (context && EVP_PKEY_keygen_init(context.get()) == 1) EVP_PKEY_keygen(context.get(), &made);
        key_.reset(made);
    }

    // Returns the bare 32 key bytes without any ASN.1 wrapping, which makes 44 Base64 characters.
    // The length goes in as the room available and comes back as the number of bytes written.
    std::string publicBase64() const {
        std::vector<std::uint8_t> raw(32);
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length);
        raw.resize(length);
        return base64(raw);
    }

    std::string signBase64(const std::vector<std::uint8_t>& bytes) const {
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        std::vector<std::uint8_t> signature(64);
        std::size_t length = signature.size();
        // The digest argument has to be null, because Ed25519 does its own hashing and OpenSSL
        // accepts no separate one. This is an EXPECT since the ASSERT macros work only in
        // functions that return void.
        EXPECT_EQ(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()), 1);
        // Ed25519 signs the whole message in one call; there is no variant that feeds it in
        // pieces. The result is 64 bytes, or 88 Base64 characters.
        EXPECT_EQ(EVP_DigestSign(context.get(), signature.data(), &length, bytes.data(), bytes.size()), 1);
        signature.resize(length);
        return base64(signature);
    }

private:
    // The deleter is a function pointer, so it must be given here; unlike a deleter class it has
    // no usable default. Being a unique_ptr, it also makes TestKey impossible to copy.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

// Describes one entry exactly as it should appear in the archive. Nothing is checked or
// normalised, so paths such as ../x and links to foreign targets can be written on purpose.
struct ArchiveEntry {
    enum class Kind { file, folder, symlink, hardlink };
    // The defaults keep ordinary entries short: {"a", "x"} is a regular file a with mode 0644 and
    // content x. A target matters only for the two link kinds.
    ArchiveEntry(std::string path_, std::string content_, int mode_ = 0644, Kind kind_ = Kind::file,
                 std::string target_ = {})
        : path(std::move(path_)),
          content(std::move(content_)),
          mode(mode_),
          kind(kind_),
          target(std::move(target_)) {}

    std::string path;
    std::string content;
    int mode = 0644;
    Kind kind = Kind::file;
    std::string target;  // of a link
};

// A zip (or, with `tarGzip`, a .tar.gz) of the entries, written by libarchive in memory.
inline std::vector<std::uint8_t> makeArchive(const std::vector<ArchiveEntry>& entries, bool tarGzip = false) {
    // 4 << 20 is 4194304 bytes, the upper limit for a finished archive. The buffer cannot grow
    // while writing, because libarchive keeps the pointer to it.
    std::vector<std::uint8_t> buffer(4 << 20);
    // libarchive updates this through the pointer given at opening, so it must stay alive and
    // counts as final only after closing.
    std::size_t used = 0;
    struct archive* writer = archive_write_new();
    // Format and filter have to be chosen before the archive is opened for writing.
    if (tarGzip) {
        archive_write_set_format_pax_restricted(writer);
        archive_write_add_filter_gzip(writer);
    } else {
        archive_write_set_format_zip(writer);
    }
    EXPECT_EQ(archive_write_open_memory(writer, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
    for (const ArchiveEntry& item : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        switch (item.kind) {
            case ArchiveEntry::Kind::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                // The size belongs in the header, which is written before the data; content beyond
                // the declared size would be cut off.
                archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
                break;
            case ArchiveEntry::Kind::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
            case ArchiveEntry::Kind::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, item.target.c_str());
                break;
            case ArchiveEntry::Kind::hardlink:
                // A hard link is a regular file entry that names another path and brings no
                // content of its own.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, item.target.c_str());
                break;
        }
        // Sets only the permission bits and leaves the file type chosen above untouched.
        archive_entry_set_perm(entry, static_cast<mode_t>(item.mode));
        EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
        if (item.kind == ArchiveEntry::Kind::file && !item.content.empty()) {
            archive_write_data(writer, item.content.data(), item.content.size());
        }
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive, such as a zip's central directory, and flushes what
    // is still held back. Cutting the buffer to size any earlier would leave a truncated archive.
    archive_write_close(writer);
    archive_write_free(writer);
    buffer.resize(used);
    return buffer;
}

// The values of one feed item. The length is stated freely and not computed, so a test can
// announce a size that differs from the real download.
struct FeedEntry {
    FeedEntry(std::string version_, std::string shortVersion_, std::string url_, std::size_t length_,
              std::string signature_, std::string description_ = "Neu: schneller.")
        : version(std::move(version_)),
          shortVersion(std::move(shortVersion_)),
          url(std::move(url_)),
          length(length_),
          signature(std::move(signature_)),
          description(std::move(description_)) {}

    std::string version;
    std::string shortVersion;
    std::string url;
    std::size_t length = 0;
    std::string signature;  // empty: no signature attribute
    std::string description = "Neu: schneller.";
};

// Puts the values into the text as they are, without XML escaping. A caller writes &amp; for an
// ampersand, and can also insert markup deliberately.
inline std::string feedXML(const std::vector<FeedEntry>& entries) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rss version=\"2.0\" xmlns:pelmora=\"https://pelmora.example/xmlns/update\">\n"
        "  <channel>\n    <title>Pelmora</title>\n";
    for (const FeedEntry& entry : entries) {
        xml += "    <item>\n      <title>Pelmora " + entry.shortVersion + "</title>\n";
        xml += "      <pelmora:version>" + entry.version + "</pelmora:version>\n";
        xml += "      <pelmora:shortVersionString>" + entry.shortVersion + "</pelmora:shortVersionString>\n";
        xml += "      <pelmora:minimumSystemVersion>12</pelmora:minimumSystemVersion>\n";
        xml += "      <description>" + entry.description + "</description>\n";
        xml += "      <enclosure url=\"" + entry.url + "\" length=\"" + std::to_string(entry.length) +
               "\" type=\"application/octet-stream\"";
        if (!entry.signature.empty()) xml += "\n                 pelmora:edSignature=\"" + entry.signature + "\"";
        xml += "/>\n    </item>\n";
    }
    xml += "  </channel>\n</rss>\n";
    return xml;
}

// Answers every question as set and records each callback as one line.
class RecordingDriver final : public UpdateUserDriver {
public:
    // Lines in the order of the callbacks, some with a value appended, such as "found 12" or
    // "received 4096". Tests compare the exact text, so a change of wording affects them.
    std::vector<std::string> calls;
    // Filled by showUpdateNotFound and showUpdaterError alone; failed release notes leave only a
    // line in calls.
    std::vector<UpdateError> errors;
    std::optional<UpdateOffer> offer;
    bool allowAutomaticChecks = true;
    UpdateChoice onFound = UpdateChoice::install;
    UpdateChoice onReady = UpdateChoice::install;
    // Once set it stays set; a test that runs a second check with the same driver has to clear it
    // first.
    bool finished = false;  // an end of the check: not found, error, dismissed, installed
    int permissionRequests = 0;
    // Runs after "ready" is logged and before the answer is given, which lets a test change
    // something at the last moment before installation.
    std::function<void()> beforeReady;
    // With holdFoundReply the offer's answer waits in heldReply for the test.
    bool holdFoundReply = false;
    // Set only while holdFoundReply is on. The check stands still until the test calls it with a
    // choice.
    std::function<void(UpdateChoice)> heldReply;
    // The cancel action of the latest check the user started, kept so that a test can call it at a
    // moment of its choosing.
    Action cancelCheck;

    // Looks for a whole line, not a part of one: "found" alone does not match "found 12".
    bool saw(const std::string& call) const {
        for (const std::string& made : calls) {
            if (made == call) return true;
        }
        return false;
    }

    void requestAutomaticChecksPermission(std::function<void(bool)> reply) override {
        ++permissionRequests;
        calls.push_back("permission");
        // The reply is called directly, inside the callback. The log entry comes first because the
        // reply may lead to further callbacks, which would otherwise be logged ahead of it.
        reply(allowAutomaticChecks);
    }
    void showUserInitiatedUpdateCheck(Action cancel) override {
        calls.push_back("check started");
        cancelCheck = std::move(cancel);
    }
    void showUpdateFound(const UpdateOffer& found, std::function<void(UpdateChoice)> reply) override {
        // Stored before the reply, so the offer can be read whether the answer is given at once or
        // held.
        offer = found;
        calls.push_back("found " + found.item.version);
        if (holdFoundReply) {
            heldReply = std::move(reply);
            return;
        }
        reply(onFound);
    }
    void showUpdateReleaseNotes(const QString& notes) override { calls.push_back("notes " + notes.toStdString()); }
    void showUpdateReleaseNotesFailedToDownload(const UpdateError&) override { calls.push_back("notes failed"); }
    void showUpdateNotFound(const UpdateError& error, Action acknowledgement) override {
        errors.push_back(error);
        calls.push_back("not found");
        // Set before the acknowledgement, so whatever that call sets off already sees the check as
        // finished.
        finished = true;
        acknowledgement();
    }
    void showUpdaterError(const UpdateError& error, Action acknowledgement) override {
        errors.push_back(error);
        calls.push_back("error");
        finished = true;
        acknowledgement();
    }
    void showDownloadInitiated(Action) override { calls.push_back("download started"); }
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t bytes) override {
        calls.push_back("expected " + std::to_string(bytes));
    }
    void showDownloadDidReceiveData(std::uint64_t bytes) override {
        calls.push_back("received " + std::to_string(bytes));
    }
    void showDownloadDidStartExtractingUpdate() override { calls.push_back("extraction started"); }
    // Counted and not logged, so the sequence in calls does not depend on how often progress is
    // reported.
    void showExtractionReceivedProgress(double) override { ++progressReports; }
    void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) override {
        calls.push_back("ready");
        if (beforeReady) beforeReady();
        reply(onReady);
    }
    void showInstallingUpdate(bool, Action) override { calls.push_back("installing"); }
    void showUpdateInstalledAndRelaunched(bool relaunched, Action acknowledgement) override {
        calls.push_back(relaunched ? "installed and relaunched" : "installed");
        finished = true;
        acknowledgement();
    }
    void dismissUpdateInstallation() override {
        calls.push_back("dismissed");
        finished = true;
    }

    int progressReports = 0;
};

}  // namespace pelmora::testing
