/*
 * Judges whether an installation may be replaced by its user, and replaces it by renaming entries.
 * ownership() requires write access to the install folder and its parent, since install() renames
 * inside the first and makeStaging() creates its folder in the second. stagedRoot() then finds the
 * program's tree below a staging folder, and install() swaps that tree's entries in one by one,
 * keeping each old one until the last new one is in place. Failures are thrown as
 * UpdateInstallError.
 */
#include <Updates/UpdateInstallation.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

namespace pelmora {

namespace {

namespace fs = std::filesystem;

// Renaming entries needs both write and search permission on the folder. Write access alone is not
// enough: a folder shared through its group but owned by another user is turned down.
bool ownedAndWritable(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    return status.st_uid == ::geteuid() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Compares text only, after resolving dots: "/usr/local/../bin/x" counts as "/usr/bin/x" and is
// below the prefix, "/usr/local/bin/x" is not. The closing slash keeps a folder such as "/usrdata"
// out.
bool belowSystemPrefix(const fs::path& file) {
    const std::string text = file.lexically_normal().string();
    const auto below = [&](std::string_view prefix) { return text.starts_with(prefix); };
    return below("/usr/") && !below("/usr/local/");
}

std::string description(const std::error_code& error) { return error.message(); }

}  // namespace

bool UpdateInstallation::dpkgKnows(const fs::path& file) {
    // dpkg -S answers 0 when a package owns the path; its output is not needed.
    const char* argv[] = {"dpkg", "-S", file.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Started without a shell, so spaces or quotes in the path reach dpkg unchanged. The error
    // comes as the return value, not through errno.
    const int started = ::posix_spawnp(&pid, "dpkg", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;  // no dpkg: nothing here is package-managed by it
    int status = 0;
    // A signal can interrupt the wait, which is then repeated; the child must be collected or it
    // would remain as a zombie.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // A dpkg that was killed by a signal counts as not knowing the file.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

UpdateInstallation::Ownership UpdateInstallation::ownership(const PackageQuery& packageKnows) const {
    std::error_code error;
    // Symbolic links are resolved first, so a link in the home folder to a program in /usr/bin is
    // judged by its target. If that fails, the path is judged as given.
    const fs::path real = fs::weakly_canonical(executable, error);
    const fs::path judged = error ? executable : real;
    // The prefix test comes first and spares the package query, which may start a process; an
    // empty query is skipped.
    if (belowSystemPrefix(judged) || (packageKnows && packageKnows(judged))) return Ownership::packageManaged;
    const fs::path installFolder = judged.parent_path();
    // A bare file name has no folder, and a program directly in the root folder has none beside
    // which staging could be made.
    if (installFolder.empty() || !installFolder.has_parent_path() || installFolder == installFolder.root_path()) {
        return Ownership::foreign;
    }
    if (!ownedAndWritable(installFolder) || !ownedAndWritable(installFolder.parent_path())) return Ownership::foreign;
    return Ownership::own;
}

fs::path UpdateInstallation::makeStaging() const {
    // Made beside the install folder, normally on the same file system, because rename cannot move
    // entries across file systems. mkdtemp writes the final name into `pattern` and gives only the
    // owner access.
    std::string pattern = (folder().parent_path() / ".pelmora-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw UpdateInstallError("Der Ordner für das Update ließ sich nicht anlegen: " +
                                 std::string(std::strerror(errno)));
    }
    return pattern;
}

fs::path UpdateInstallation::stagedRoot(const fs::path& staging) const {
    std::error_code error;
    fs::path root = staging;
    std::vector<fs::directory_entry> entries;
    for (const auto& entry : fs::directory_iterator(staging, error)) entries.push_back(entry);
    // An archive may wrap everything in one folder: with only "Pelmora-1.2" in staging, that
    // folder becomes the root. A symbolic link is not followed, as it could lead out of staging.
    if (entries.size() == 1 && entries.front().is_directory(error) && !entries.front().is_symlink(error)) {
        root = entries.front().path();
    }
    const fs::path program = root / executable.filename();
    struct stat status {};
    // lstat does not follow links, so a link in the program's place is refused like a missing
    // file.
    if (::lstat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & S_IXUSR) == 0) {
        throw UpdateInstallError("Das Update enthält kein ausführbares " + executable.filename().string() + ".");
    }
    return root;
}

void UpdateInstallation::install(const fs::path& root) const {
    const fs::path target = folder();
    std::error_code error;
    // Collected before the aside folder is made and anything moves, so the list holds just the new
    // version's entries. Entries of the installation that the new version does not bring are left
    // alone.
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(root, error)) names.push_back(entry.path().filename());
    if (error) throw UpdateInstallError("Das Update ließ sich nicht lesen: " + description(error));
    // Inside the staged tree, so the old entries are one rename away and go with it.
    const fs::path aside = root / asideName;
    // Also false when the name already exists, so a staged tree with an entry of that name is
    // refused.
    if (!fs::create_directory(aside, error)) {
        throw UpdateInstallError("Der Ordner für die alte Fassung ließ sich nicht anlegen: " + description(error));
    }

    struct Move {
        fs::path name;
        bool hadOld;
    };
    std::vector<Move> done;
    // Puts back what was moved; says whether the old version is whole in place again.
    const auto rollBack = [&] {
        bool whole = true;
        // Undone in reverse: after a and b were replaced, b goes back first, then a. Each new
        // entry must leave before its old one can return, and a failure does not stop the
        // remaining ones.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            std::error_code failed;
            fs::rename(target / it->name, root / it->name, failed);
            if (it->hadOld && !failed) fs::rename(aside / it->name, target / it->name, failed);
            whole = whole && !failed;
        }
        return whole;
    };
    // Throws on both paths, so the code after a call is not reached.
    const auto failWith = [&](const std::string& why) {
        if (rollBack()) throw UpdateInstallError(why);
        // The old version is not whole in its place: its entries stay where they are for the user.
        throw UpdateInstallError(why + " Teile der alten Fassung liegen noch in " + aside.string() + ".", aside);
    };

    for (const fs::path& name : names) {
        // Looks at the link itself, so a dangling link also counts as an old entry and is moved
        // aside.
        const bool hadOld = fs::symlink_status(target / name, error).type() != fs::file_type::not_found;
        if (hadOld) {
            // The old entry has to go first, since rename cannot replace a folder that is not
            // empty.
            fs::rename(target / name, aside / name, error);
            if (error) {
                failWith("Die alte Fassung von " + name.string() +
                         " ließ sich nicht beiseitelegen: " + description(error));
            }
        }
        fs::rename(root / name, target / name, error);
        if (error) {
            const std::string why =
                "Die neue Fassung von " + name.string() + " ließ sich nicht einsetzen: " + description(error);
            if (hadOld) {
                std::error_code failed;
                fs::rename(aside / name, target / name, failed);
                if (failed) {
                    done.push_back({name, false});  // only its own rename back is missing
                    throw UpdateInstallError(why + " Teile der alten Fassung liegen noch in " + aside.string() + ".",
                                             aside);
                }
            }
            failWith(why);
        }
        // Recorded only after both renames, so rollBack touches nothing that was left half done.
        done.push_back({name, hadOld});
    }
    // The new version is in place; what is left of the old one goes.
    std::error_code ignored;
    // An error here is ignored, since a failed clean-up must not report a completed installation
    // as failed.
    fs::remove_all(aside, ignored);
}

}  // namespace pelmora
