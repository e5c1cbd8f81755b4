// ScriptingError: failures of the window's scripting commands that have a German text of their
// own; what() is that text.
#pragma once

#include <cstdint>
#include <exception>

namespace pelmora {

class ScriptingError : public std::exception {
public:
    enum class Case : std::uint8_t { exportWroteNothing };

    static ScriptingError exportWroteNothing() { return ScriptingError(Case::exportWroteNothing); }

    Case kind() const noexcept { return kind_; }
    const char* what() const noexcept override {
        switch (kind_) {
            case Case::exportWroteNothing: return "Der Export hat keine Datei geschrieben.";
        }
        return "";
    }

    friend bool operator==(const ScriptingError& a, const ScriptingError& b) noexcept { return a.kind_ == b.kind_; }

private:
    explicit ScriptingError(Case kind) : kind_(kind) {}
    Case kind_;
};

}  // namespace pelmora
