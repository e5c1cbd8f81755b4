// The updater's parts on their own: versions, strict Base64 and Ed25519, the feed, the metadata
// file, unpacking hostile archives and installing by renames.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Updates/UpdateTestSupport.h"
#include <Updates/UpdateArchive.h>
#include <Updates/UpdateFeed.h>
#include <Updates/UpdateInstallation.h>
#include <Updates/UpdateMetadata.h>
#include <Updates/UpdateSignature.h>
#include <Updates/UpdateVersion.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;

// Tests the building blocks of an update one at a time, without a controller or a driver:
// comparing versions, decoding and verifying signatures, parsing the feed and the property list,
// unpacking an archive and installing the result. Keys, archives and feeds come from the helpers
// in pelmora::testing, so no fixture data is stored. The archive and installation tests judge by
// what is on disk afterwards, through readFile and tree. A file that cannot be opened reads as
// empty text, so a missing file shows up as a mismatch.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lists paths relative to the folder and marks directories with a trailing slash. The names are
// sorted because the directory iterator gives no fixed order, and a comparison with a literal list
// needs one.
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The result is optional: two well-formed versions give an ordering, and text that is not dotted
// numbers gives none, so it can never pass as older, newer or equal.
TEST(UpdateVersion, ComparesDottedNumbersAsNumbers) {
    using std::strong_ordering;
    struct Case {
        const char* a;
        const char* b;
        std::optional<strong_ordering> order;
    };
    for (const Case& c : {
             // Missing parts count as zero, so 1.0.0 equals 1. Parts compare as numbers: 1.10 is
             // above 1.9 because 10 > 9, though a text comparison would say the opposite, and 0010
             // is 10. The long row of nines does not fit into 64 bits and must still compare
             // correctly.
             Case{"1.0", "1", strong_ordering::equal},
             Case{"1.0.0", "1", strong_ordering::equal},
             Case{"1.10", "1.9", strong_ordering::greater},
             Case{"2", "10", strong_ordering::less},
             Case{"0010", "9", strong_ordering::greater},
             Case{"1.2.3", "1.2.4", strong_ordering::less},
             Case{"99999999999999999999999", "1", strong_ordering::greater},
             Case{"1.0b", "1.0", std::nullopt},
             Case{"1..2", "1", std::nullopt},
             Case{"", "1", std::nullopt},
             Case{"1.", "1", std::nullopt},
             Case{"-1", "1", std::nullopt},
         }) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compareVersions(c.a, c.b), c.order);
    }
}

TEST(UpdateSignature, Base64IsDecodedStrictly) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    for (const Case& c : {
             // Seven bytes need twelve characters, two of them padding. The last two letters carry
             // 12 bits for one byte, so the low four must be zero: Q is 010000 and passes, R is
             // 010001 and is refused, although a lenient decoder would return the same bytes for
             // both.
             Case{"UGVsbW9yYQ==", "Pelmora"},
             Case{"UGVsbW9yYQ", std::nullopt},      // padding missing
             Case{"UGVsbW9yYR==", std::nullopt},    // bits past the last byte
             Case{"UGVs\nbW9yYQ==", std::nullopt},  // line break
             Case{"UGVs bW9yYQ==", std::nullopt},
             Case{"UGVsbW9yYQ===", std::nullopt},
             Case{"UGVs_W9yYQ==", std::nullopt},  // base64url
             Case{"", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        const auto decoded = update_signature::decodeBase64(c.text);
        // An assertion and not an expectation: once both sides agree on having a value, the
        // dereference of c.bytes below is valid.
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
        if (decoded) {
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
        }
    }
}

// Signs once, then changes one thing at a time, the content, the length, the key and the
// signature, and each change alone must make verification fail.
TEST(UpdateSignature, VerifiesOverExactlyTheSignedBytes) {
    const testing::TestKey key;
    const auto key32 = update_signature::publicKey(key.publicBase64());
    ASSERT_TRUE(key32);
    auto bytes = testing::bytesOf(std::string(64000, 'x'));
    const std::string signature = key.signBase64(bytes);
    EXPECT_TRUE(update_signature::verify(*key32, bytes, signature));

    auto flipped = bytes;
    // Flips one bit in the middle of the 64000 bytes, turning an x into a y, so a check of only
    // the beginning or the end would not notice.
    flipped[31999] ^= 1;
    EXPECT_FALSE(update_signature::verify(*key32, flipped, signature));
    auto longer = bytes;
    // The signed bytes are all still there, followed by one more; a signature must not hold for a
    // mere prefix of the data.
    longer.push_back(0);
    EXPECT_FALSE(update_signature::verify(*key32, longer, signature));
    // Each TestKey generates its own pair, so this is a well-formed signature over the same bytes
    // by a different key.
    EXPECT_FALSE(update_signature::verify(*key32, bytes, testing::TestKey().signBase64(bytes)));
    EXPECT_FALSE(update_signature::verify(*key32, bytes, ""));
}

TEST(UpdateFeed, ReadsOurNamespaceAndRefusesDocumentTypes) {
    // The description is given in escaped form because feedXML inserts its values as they are; the
    // parser must hand back the plain ampersand.
    const auto items = UpdateFeed::parse(testing::feedXML({
        {"12", "1.2", "https://u.example/P-1.2.zip", 123, "c2lnbmF0dXI=", "Neu &amp; besser"},
        {"13", "", "P-1.3.zip", 456, ""},
    }));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].version, "12");
    EXPECT_EQ(items[0].shortVersion, "1.2");
    // This 12 is the fixed minimum system version that feedXML writes into each item, not the
    // item's version, which happens to be 12 too.
    EXPECT_EQ(items[0].minimumSystemVersion, "12");
    EXPECT_EQ(items[0].title, "Pelmora 1.2");
    EXPECT_EQ(items[0].description, "Neu & besser");
    EXPECT_EQ(items[0].enclosureURL, "https://u.example/P-1.2.zip");
    EXPECT_EQ(items[0].length, 123);
    EXPECT_EQ(items[0].type, "application/octet-stream");
    EXPECT_EQ(items[0].edSignature, "c2lnbmF0dXI=");
    EXPECT_EQ(items[1].shortVersion, "13");  // the version stands in
    EXPECT_EQ(items[1].edSignature, "");

    // Another namespace's elements of the same local name are not ours.
    const auto foreign = UpdateFeed::parse(
        "<rss version=\"2.0\" xmlns:x=\"https://other.example/ns\"><channel><item><x:version>99</x:version>"
        "<enclosure url=\"a.zip\" x:edSignature=\"AAAA\"/></item></channel></rss>");
    // The item itself still counts, since item and enclosure carry no namespace. Only the version
    // and the signature stay unset, because the prefix x is bound to another address; the address
    // decides, not the local name.
    ASSERT_EQ(foreign.size(), 1u);
    EXPECT_EQ(foreign[0].version, "");
    EXPECT_EQ(foreign[0].edSignature, "");

    // The first two documents are refused for their DOCTYPE, which could define entities or name
    // an external file. The third is well-formed XML with the wrong root element, and the fourth
    // closes channel while item is still open.
    for (const char* bad : {
             "<!DOCTYPE rss [<!ENTITY a \"b\">]><rss><channel/></rss>",
             "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"file:///etc/passwd\"><rss/>",
             "<feed><entry/></feed>",
             "<rss><channel><item></channel></rss>",
             "",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(UpdateFeed::parse(bad), UpdateFeedError);
    }
}

TEST(UpdateMetadata, ReadsThePropertyList) {
    QTemporaryDir folder;
    const fs::path file = fs::path(folder.path().toStdString()) / "Info.plist";
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>CFBundleVersion</key><string>7</string>"
                           "<key>UpdateFeedURL</key><string>https://u.example/a.xml</string>"
                           "<key>UpdatePublicEDKey</key><string>AAAA</string>"
                           "<key>UpdateAutomaticChecks</key><true/></dict></plist>";
    const UpdateMetadata metadata = UpdateMetadata::read(file);
    EXPECT_EQ(metadata.bundleVersion, "7");
    // The file has no CFBundleShortVersionString, so the bundle version stands in for it.
    EXPECT_EQ(metadata.shortVersion, "7");
    EXPECT_EQ(metadata.feedURL, "https://u.example/a.xml");
    EXPECT_EQ(metadata.publicEDKey, "AAAA");
    EXPECT_TRUE(metadata.automaticChecks);

    // Opening the stream truncates the file, so this replaces the complete list. It parses and
    // names a feed but has no CFBundleVersion, which is an error and not a default.
    std::ofstream(file) << "<plist version=\"1.0\"><dict><key>UpdateFeedURL</key><string>x</string></dict></plist>";
    EXPECT_THROW(UpdateMetadata::read(file), UpdateMetadataError);
    std::ofstream(file) << "kein plist";
    EXPECT_THROW(UpdateMetadata::read(file), UpdateMetadataError);
    // A missing file raises the same exception type as a malformed one, so a caller needs one
    // handler for both.
    EXPECT_THROW(UpdateMetadata::read(file.parent_path() / "fehlt.plist"), UpdateMetadataError);
}

// The leading ./ disappears from the path, and the folder resources/tief appears although the
// archive has no entry for it: parents are made as needed.
TEST(UpdateArchive, UnpacksFilesAndFoldersWithTheirModes) {
    QTemporaryDir folder;
    const fs::path staging = folder.path().toStdString();
    UpdateArchive::extract(testing::makeArchive({
                               {"./Pelmora", "prog", 0755},
                               {"resources/", "", 0755, ArchiveEntry::Kind::folder},
                               {"resources/tief/datei.txt", "inhalt", 0666},
                           }),
                           staging);
    EXPECT_EQ(tree(staging),
              (std::vector<std::string>{"Pelmora", "resources/", "resources/tief/", "resources/tief/datei.txt"}));
    EXPECT_EQ(readFile(staging / "resources/tief/datei.txt"), "inhalt");
    EXPECT_EQ(fs::status(staging / "Pelmora").permissions(), fs::perms(0755));
    // The archive asks for 0666. Taking away the write bits of group and others (022) leaves 0644,
    // while the 0755 of the program has none of them and stays as it is.
    EXPECT_EQ(fs::status(staging / "resources/tief/datei.txt").permissions(),
              fs::perms(0644));  // never writable by others
}

// Each row is an archive that tries to leave the folder, to plant a link or to contradict itself.
// The last field picks the container, a tar.gz when true and a zip otherwise.
TEST(UpdateArchive, NothingLandsOutsideTheStagingFolder) {
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> entries;
        bool tar = false;
    };
    const std::vector<Case> cases = {
        {"parent path", {{"../ausserhalb.txt", "x"}}},
        {"parent path deeper", {{"a/../../ausserhalb.txt", "x"}}},
        {"absolute path", {{"/tmp/pelmora-ausserhalb.txt", "x"}}, true},
        {"symbolic link", {{"link", "", 0777, ArchiveEntry::Kind::symlink, ".."}}, true},
        {"link then write through it",
         {{"link", "", 0777, ArchiveEntry::Kind::symlink, "/tmp"}, {"link/pelmora-ausserhalb.txt", "x"}},
         true},
        {"hard link", {{"a", "x"}, {"b", "", 0644, ArchiveEntry::Kind::hardlink, "/etc/passwd"}}, true},
        {"same file twice", {{"a", "x"}, {"a", "y"}}},
        {"file where a folder is needed", {{"a", "x"}, {"a/b", "y"}}},
    };
    QTemporaryDir outer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Staging sits one level below a folder of its own, so an entry that climbs out with ..
        // lands in that folder, where the walk below finds it. For a/../../ausserhalb.txt, a/..
        // leads back to staging and the second .. leaves it.
        const fs::path staging = fs::path(outer.path().toStdString()) / c.name / "staging";
        fs::create_directories(staging);
        // The exception alone proves too little, since entries ahead of the refused one may
        // already have been written. The disk is therefore inspected as well.
        EXPECT_THROW(UpdateArchive::extract(testing::makeArchive(c.entries, c.tar), staging), UpdateArchiveError);
        for (const auto& entry : fs::recursive_directory_iterator(staging.parent_path())) {
            EXPECT_TRUE(entry.path().string().starts_with(staging.string())) << entry.path();
            EXPECT_FALSE(entry.is_symlink()) << entry.path();
        }
    }
    // The absolute path and the write through the link both aim at this one name, so a single look
    // after the loop covers both rows.
    EXPECT_FALSE(fs::exists("/tmp/pelmora-ausserhalb.txt"));
    EXPECT_THROW(UpdateArchive::extract(testing::bytesOf("kein Archiv"), outer.path().toStdString()),
                 UpdateArchiveError);
}

// Runs one installation object through three stages: a staged tree without the program, an
// installation that fails midway or at once, and the same staged tree installed successfully.
TEST(UpdateInstallation, RenamesEntriesInAndPutsEverythingBackWhenOneFails) {
    QTemporaryDir root;
    const fs::path parent = root.path().toStdString();
    const fs::path folder = parent / "bin";
    fs::create_directories(folder);
    std::ofstream(folder / "Pelmora") << "alt";
    std::ofstream(folder / "Fremd") << "bleibt";
    const UpdateInstallation installation{folder / "Pelmora"};

    // The staged tree needs the executable.
    const fs::path empty = installation.makeStaging();
    // Staging is made beside the installation folder, not in the system's temporary folder. A
    // rename works only within one file system, and installing depends on renames.
    EXPECT_TRUE(empty.parent_path() == parent);
    EXPECT_THROW(installation.stagedRoot(empty), UpdateInstallError);
    fs::remove_all(empty);

    // A new entry whose rename fails (a folder over an existing non-empty folder name is fine, but a
    // read-only installation folder is not): everything is put back.
    const fs::path staging = installation.makeStaging();
    std::ofstream(staging / "Pelmora") << "neu";
    fs::permissions(staging / "Pelmora", fs::perms(0755));
    std::ofstream(staging / "Neu") << "neu";
    const fs::path stagedRoot = installation.stagedRoot(staging);
    // Without write permission on the folder no entry in it can be renamed, removed or added, so
    // the installation has to fail.
    fs::permissions(folder, fs::perms(0555));
    // Root is not bound by the permission bits, so the failure cannot be provoked there and this
    // part is skipped.
    if (::geteuid() != 0) {
        EXPECT_THROW(installation.install(stagedRoot), UpdateInstallError);
        fs::permissions(folder, fs::perms(0755));
        EXPECT_EQ(readFile(folder / "Pelmora"), "alt");
        EXPECT_FALSE(fs::exists(folder / "Neu"));
        // The new program is still in staging after the failure, which is what allows the second
        // installation below to use the same stagedRoot.
        EXPECT_TRUE(fs::exists(staging / "Pelmora"));
    }
    // Needed when the block above was skipped; otherwise the permissions are already restored.
    fs::permissions(folder, fs::perms(0755));

    installation.install(stagedRoot);
    EXPECT_EQ(readFile(folder / "Pelmora"), "neu");
    EXPECT_EQ(readFile(folder / "Neu"), "neu");
    // An entry with no counterpart in the staged tree is left alone: installing replaces and adds
    // by name and does not empty the folder.
    EXPECT_EQ(readFile(folder / "Fremd"), "bleibt");
}

}  // namespace
}  // namespace pelmora
