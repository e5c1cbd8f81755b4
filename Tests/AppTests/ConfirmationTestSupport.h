// The questions asked before work is lost, answered by the test: for one scope, in the order
// given, each question recorded. A question with no answer left fails the test and is answered
// "Abbrechen", so nothing is lost and nothing waits on a dialog. Outside such a scope the test
// environment fails every question the same way.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <vector>

#include <Common/Confirmation.h>

namespace pelmora::testing {

class ScriptedConfirmations {
public:
    using Answer = Confirmation::Answer;

    explicit ScriptedConfirmations(std::initializer_list<Answer> answers = {}) : answers(answers) {
        previous_ = Confirmation::setAnswerer([this](const Confirmation::Question& question) {
            asked.push_back(question);
            if (this->answers.empty()) {
                ADD_FAILURE() << "unanswered question: " << question.text.toStdString();
                return Answer::cancel;
            }
            const Answer next = this->answers.front();
            this->answers.pop_front();
            return next;
        });
    }
    ~ScriptedConfirmations() { Confirmation::setAnswerer(std::move(previous_)); }
    ScriptedConfirmations(const ScriptedConfirmations&) = delete;
    ScriptedConfirmations& operator=(const ScriptedConfirmations&) = delete;

    std::deque<Answer> answers;
    std::vector<Confirmation::Question> asked;

private:
    Confirmation::Answerer previous_;
};

}  // namespace pelmora::testing
