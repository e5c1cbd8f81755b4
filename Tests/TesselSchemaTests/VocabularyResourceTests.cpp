// Where the shared vocabulary is looked for, and how a process ends when it is missing or broken.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TesselSchema/SchemaVocabulary.h"
#include "ValidationTestSupport.h"

// POSIX leaves this declaration to the program. It must stand at global scope to name the C
// library's variable.
extern char** environ;

namespace tessel::schema {
namespace {

namespace fs = std::filesystem;
using namespace vocabulary_resource;

// A fresh folder beside the test binary (same file system, so the binary can be hard-linked).
class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp replaces the six X in place, so it needs a writable string and not a literal.
        std::string pattern = (executableFolder() / "vocabulary-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        // The error_code overload reports failure instead of throwing, which a destructor must not
        // do.
        fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the content is on file before a
    // child process reads it.
    std::ofstream(path, std::ios::binary) << content;
}

fs::path bundleIn(const fs::path& folder) { return folder / "resources" / "PelmoraKit_TesselSchema.bundle"; }

TEST(VocabularyResource, CandidatesInSearchOrder) {
    EXPECT_EQ(bundleCandidates("/opt/app/bin", "/usr"),
              (std::vector<fs::path>{"/opt/app/bin/resources/PelmoraKit_TesselSchema.bundle",
                                     "/usr/share/pelmora/PelmoraKit_TesselSchema.bundle"}));
    // An unknown executable folder drops its candidate instead of giving a path relative to the
    // working folder.
    EXPECT_EQ(bundleCandidates("", "/usr"),
              (std::vector<fs::path>{"/usr/share/pelmora/PelmoraKit_TesselSchema.bundle"}));
    EXPECT_FALSE(executableFolder().empty());
}

TEST(VocabularyResource, FirstExistingFolderDecides) {
    ScratchFolder scratch;
    const fs::path first = scratch.path() / "a" / "PelmoraKit_TesselSchema.bundle";
    const fs::path second = scratch.path() / "b" / "PelmoraKit_TesselSchema.bundle";
    writeFile(second / "schemaorg-current-https.jsonld", readTestFile("vocabulary-fixture.jsonld"));

    // The first folder does not exist yet, so the search moves on to the second and loads its
    // file.
    LoadResult result = load({first, second});
    ASSERT_TRUE(result.vocabulary.has_value());
    EXPECT_EQ(*result.vocabulary, fixtureVocabulary());

    // An existing first folder without the file decides, with the vocabulary failure.
    fs::create_directories(first);
    EXPECT_EQ(locateBundle({first, second}), first);
    result = load({first, second});
    EXPECT_FALSE(result.vocabulary.has_value());
    EXPECT_EQ(result.failure, LoadFailure::vocabularyBroken);

    // A plain file of the bundle's name is no bundle.
    writeFile(scratch.path() / "c" / "PelmoraKit_TesselSchema.bundle", "x");
    result = load({scratch.path() / "c" / "PelmoraKit_TesselSchema.bundle", scratch.path() / "none"});
    EXPECT_FALSE(result.vocabulary.has_value());
    EXPECT_EQ(result.failure, LoadFailure::bundleMissing);
}

// Runs this test binary, hard-linked (or copied) into `folder`, with only the child test below.
struct ChildOutcome {
    // Stays false for a non-zero exit code and also for a child ended by a signal.
    bool exitedCleanly = false;
    std::string standardError;
};

// The vocabulary is looked for beside the running executable, so the test binary itself is placed
// in the folder. A hard link is tried first because it copies no data, with a real copy as the
// fallback. A symbolic link would not do: /proc/self/exe resolves it to the original place.
ChildOutcome runChildIn(const fs::path& folder) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path copy = folder / self.filename();
    std::error_code error;
    fs::create_hard_link(self, copy, error);
    if (error) fs::copy_file(self, copy, fs::copy_options::overwrite_existing);
    const fs::path errorFile = folder / "stderr.txt";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's standard error to a file that is read after its end, and drops its
    // standard output, which carries the test report.
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Both strings are named locals because argv needs writable pointers that stay valid until the
    // spawn call returns.
    std::string program = copy.string();
    std::string filter = "--gtest_filter=SharedVocabularyChild.LoadsSharedVocabulary";
    char* argv[] = {program.data(), filter.data(), nullptr};
    // The child inherits the environment, so the variable is set just around the spawn. If it
    // stayed set, the child test would also run for real in this process.
    setenv("PELMORA_VOCABULARY_CHILD", "1", 1);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    unsetenv("PELMORA_VOCABULARY_CHILD");
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("posix_spawn failed");
    int status = 0;
    // A signal can interrupt the wait, in which case it is simply repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildOutcome outcome;
    // The exit code has a meaning only if the child exited by itself, so WIFEXITED is asked first.
    outcome.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream file(errorFile, std::ios::binary);
    outcome.standardError.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return outcome;
}

// Only meaningful as the child of the tests below.
TEST(SharedVocabularyChild, LoadsSharedVocabulary) {
    // In a normal run of the whole binary the variable is absent and this test skips itself.
    if (std::getenv("PELMORA_VOCABULARY_CHILD") == nullptr) GTEST_SKIP() << "runs as a child process only";
    const SchemaVocabulary& vocabulary = SchemaVocabulary::shared();
    EXPECT_TRUE(vocabulary.isKnownType("Product"));
}

class SharedVocabularyProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // An installed copy under the prefix would be found instead of the missing one.
        std::error_code error;
        // With an empty executable folder the candidate list holds just the path under the prefix,
        // so front() is that one.
        if (fs::exists(bundleCandidates({}, installPrefix()).front(), error)) {
            GTEST_SKIP() << "an installed vocabulary exists under " << installPrefix();
        }
    }
};

TEST_F(SharedVocabularyProcess, EndsWithTheBundleMessageWithoutResources) {
    ScratchFolder scratch;
    const ChildOutcome outcome = runChildIn(scratch.path());
    EXPECT_FALSE(outcome.exitedCleanly);
    EXPECT_NE(outcome.standardError.find("unable to find bundle named PelmoraKit_TesselSchema\n"), std::string::npos)
        << outcome.standardError;
}

TEST_F(SharedVocabularyProcess, EndsWithTheVocabularyMessageForABrokenOrMissingFile) {
    const std::string message =
        "Schema.org-Vokabular fehlt oder ist kaputt \xE2\x80\x94 Scripts/vendor-schemaorg.sh erneut laufen lassen.\n";
    // Tries truncated JSON, a list as the root, bytes that are no JSON, and no file at all. The
    // bundle folder exists each time, so the complaint is about the vocabulary and not the bundle.
    // The cast gives nullptr the same type as the literals, without which the list has no common
    // element type.
    for (const char* content : {"{\"@graph\": [", "[{\"@graph\": []}]", "\x89PNG\r\n", static_cast<const char*>(nullptr)}) {
        ScratchFolder scratch;
        if (content != nullptr) {
            writeFile(bundleIn(scratch.path()) / "schemaorg-current-https.jsonld", content);
        } else {
            fs::create_directories(bundleIn(scratch.path()));
        }
        const ChildOutcome outcome = runChildIn(scratch.path());
        EXPECT_FALSE(outcome.exitedCleanly) << (content ? content : "(no file)");
        EXPECT_NE(outcome.standardError.find(message), std::string::npos) << outcome.standardError;
    }
}

TEST_F(SharedVocabularyProcess, LoadsAGoodFileBesideTheExecutable) {
    ScratchFolder scratch;
    writeFile(bundleIn(scratch.path()) / "schemaorg-current-https.jsonld", readTestFile("vocabulary-fixture.jsonld"));
    const ChildOutcome outcome = runChildIn(scratch.path());
    EXPECT_TRUE(outcome.exitedCleanly) << outcome.standardError;
}

}  // namespace
}  // namespace tessel::schema
