// ScriptingError: failures of the window's scripting commands and shortcut actions that have a
// German text of their own; what() is that text.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace pelmora {

class ScriptingError : public std::exception {
public:
    enum class Case : std::uint8_t {
        crawlFailed,
        noWindow,
        missingURL,
        nothingToExport,
        exportWroteNothing,
        unusableFolder
    };

    // `reason`: the window's status text after a crawl without rows.
    static ScriptingError crawlFailed(const std::string& reason) { return ScriptingError(Case::crawlFailed, reason); }
    static ScriptingError noWindow() { return ScriptingError(Case::noWindow); }
    static ScriptingError missingURL() { return ScriptingError(Case::missingURL); }
    static ScriptingError nothingToExport() { return ScriptingError(Case::nothingToExport); }
    static ScriptingError exportWroteNothing() { return ScriptingError(Case::exportWroteNothing); }
    // `reason`: what is wrong with the export folder the caller named, as the caller reads it.
    static ScriptingError unusableFolder(const std::string& reason) {
        return ScriptingError(Case::unusableFolder, reason);
    }

    Case kind() const noexcept { return kind_; }
    const std::string& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return text_.c_str(); }

    friend bool operator==(const ScriptingError& a, const ScriptingError& b) noexcept {
        return a.kind_ == b.kind_ && a.reason_ == b.reason_;
    }

private:
    explicit ScriptingError(Case kind, std::string reason = {})
        : kind_(kind), reason_(std::move(reason)), text_(describe(kind_, reason_)) {}

    static std::string describe(Case kind, const std::string& reason) {
        switch (kind) {
            case Case::crawlFailed: return "Der Crawl ist gescheitert: " + reason;
            case Case::noWindow: return "Pelmora hat kein offenes Fenster.";
            case Case::missingURL: return "Es fehlt die Adresse, die gecrawlt werden soll.";
            case Case::nothingToExport: return "Es liegt kein Crawl-Ergebnis vor, das exportiert werden könnte.";
            case Case::exportWroteNothing: return "Der Export hat keine Datei geschrieben.";
            case Case::unusableFolder: return reason;
        }
        return {};
    }

    Case kind_;
    std::string reason_;
    std::string text_;
};

}  // namespace pelmora
