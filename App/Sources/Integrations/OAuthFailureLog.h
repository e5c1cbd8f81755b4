// OAuthFailureLog: the append-only log of failed sign-ins, one dated line each
// ("2025-03-14 09:26:53 +0000 service=… redirect=… fehler=…"), so a user can tell support what
// went wrong without the status line at hand.
//
// The file lives in the user's own state folder, $XDG_STATE_HOME/Pelmora/oauth.log (default
// ~/.local/state/Pelmora/oauth.log), not at a fixed name in the shared temporary folder, where
// another user could plant a file or a link first. Folders it creates are private (0700); the
// log folder is opened without following a link and the file is opened with O_NOFOLLOW, so a
// link planted at either place makes the write fail instead of writing elsewhere. A file it
// creates is 0600. Each line is one write on an O_APPEND descriptor.
//
// Callers pass only texts without secrets (no code, state, verifier, client secret or token).
// Every I/O failure is ignored: a sign-in reports the same whether or not its line was written.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace pelmora {

class OAuthFailureLog {
public:
    // $XDG_STATE_HOME/Pelmora/oauth.log, or ~/.local/state/Pelmora/oauth.log when the variable
    // is unset or not absolute.
    static std::filesystem::path defaultPath();

    explicit OAuthFailureLog(std::filesystem::path path = defaultPath()) : path_(std::move(path)) {}

    const std::filesystem::path& path() const noexcept { return path_; }

    // Appends "<UTC time> <message>\n"; returns whether the line was written (callers ignore it).
    bool append(std::string_view message,
                std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

    // "yyyy-MM-dd HH:mm:ss +0000" of `now` in UTC.
    static std::string timestamp(std::chrono::system_clock::time_point now);

private:
    std::filesystem::path path_;
};

}  // namespace pelmora
