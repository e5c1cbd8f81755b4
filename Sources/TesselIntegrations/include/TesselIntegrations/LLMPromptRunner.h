// Runs named prompt templates against one text through one chat client, one after another, and
// collects one output per prompt: the answer text, or for a failed prompt a line naming the
// prompt and the error, after which the next prompt still runs.
//
// Threads: run() blocks for as many requests as there are prompts, one in flight at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TesselIntegrations/LLMClient.h"

namespace tessel::integrations {

struct LLMPrompt {
    std::string name;
    std::string templateText;  // the user text; every "{{content}}" is replaced

    friend bool operator==(const LLMPrompt&, const LLMPrompt&) = default;
};

struct LLMPromptResult {
    std::string name;
    std::string output;  // the answer text or the error line

    friend bool operator==(const LLMPromptResult&, const LLMPromptResult&) = default;
};

class LLMPromptRunner {
public:
    static constexpr std::string_view placeholder = "{{content}}";

    LLMPromptRunner(std::shared_ptr<const LLMClient> client, std::string system);

    // One result per prompt, in prompt order; no prompts, no request. Never throws for a
    // prompt: its error becomes "Fehler beim Ausführen von „<name>“: <error>".
    std::vector<LLMPromptResult> run(const std::vector<LLMPrompt>& prompts, const std::string& content) const;

    // `templateText` with every "{{content}}" replaced by `content` (literal, case-sensitive); the
    // content is not appended when there is none.
    static std::string userText(const std::string& templateText, const std::string& content);

private:
    std::shared_ptr<const LLMClient> client_;
    std::string system_;
};

}  // namespace tessel::integrations
