// Sets the C library's process locale for a scope, as QCoreApplication does at start-up
// (setlocale(LC_ALL, "")), and restores the previous one afterwards. Shared by the tests that
// show a text is the same whatever the process locale.
#pragma once

#include <clocale>
#include <string>

namespace tessel::testing {

class ProcessLocale {
public:
    explicit ProcessLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        available_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ProcessLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;

    // False when the locale is not generated on this machine (Scripts/setup makes de_DE.UTF-8).
    bool available() const { return available_; }

private:
    std::string previous_;
    bool available_ = false;
};

}  // namespace tessel::testing
