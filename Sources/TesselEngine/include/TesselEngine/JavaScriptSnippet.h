// User scripts sent with a render request, and what each returned.
#pragma once

#include <optional>
#include <string>

namespace tessel::engine {

struct JavaScriptSnippet {
    std::string name;
    std::string source;  // script text run in the rendered page

    friend bool operator==(const JavaScriptSnippet&, const JavaScriptSnippet&) = default;
};

struct JavaScriptSnippetResult {
    std::string name;                         // the snippet's name
    std::optional<std::string> value;         // the script's result as text (objects and arrays as JSON)
    std::optional<std::string> errorMessage;  // the error the script raised

    friend bool operator==(const JavaScriptSnippetResult&, const JavaScriptSnippetResult&) = default;
};

}  // namespace tessel::engine
