/*
 * Runs a list of prompt templates one after another against a language model client and pairs each
 * prompt's name with the text that came back. A call that throws a standard exception leaves a
 * German error message as that prompt's output, so the remaining prompts still run and the results
 * keep the order and number of the input.
 */
#include "TesselIntegrations/LLMPromptRunner.h"

namespace tessel::integrations {

LLMPromptRunner::LLMPromptRunner(std::shared_ptr<const LLMClient> client, std::string system)
    : client_(std::move(client)),
      system_(std::move(system)) {}

std::string LLMPromptRunner::userText(const std::string& templateText, const std::string& content) {
    std::string out;
    out.reserve(templateText.size() + content.size());
    std::size_t from = 0;
    // The search resumes behind the placeholder in the template, so a placeholder that occurs
    // inside the inserted content stays as plain text.
    for (std::size_t at = templateText.find(placeholder); at != std::string::npos;
         at = templateText.find(placeholder, from)) {
        out.append(templateText, from, at - from);
        out += content;
        from = at + placeholder.size();
    }
    out.append(templateText, from, std::string::npos);
    return out;
}

std::vector<LLMPromptResult> LLMPromptRunner::run(const std::vector<LLMPrompt>& prompts,
                                                  const std::string& content) const {
    std::vector<LLMPromptResult> results;
    results.reserve(prompts.size());
    for (const LLMPrompt& prompt : prompts) {
        std::string output;
        try {
            output = client_->complete(system_, userText(prompt.templateText, content)).text;
        } catch (const std::exception& error) {
            output = "Fehler beim Ausführen von \u201E" + prompt.name + "\u201C: " + error.what();
        }
        results.push_back({prompt.name, std::move(output)});
    }
    return results;
}

}  // namespace tessel::integrations
