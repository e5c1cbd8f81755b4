// Confirmation: the one question asked before something the user cannot get back goes — an
// unsaved crawl replaced or closed, a journal discarded, overrides reset, a plan deleted. The
// desktop's usual sheet: the destructive choice, "Abbrechen" and, where the work can be kept
// first, "Sichern…". Escape and closing the sheet are "Abbrechen".
//
// Tests replace the sheet process-wide with an answerer, so nothing waits on a dialog nobody
// sees.
//
// GUI thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace pelmora {

class Confirmation {
public:
    enum class Answer : std::uint8_t { discard, cancel, save };

    struct Question {
        QString text;    // what is at stake, one sentence
        QString detail;  // what the destructive choice does
        QString discardLabel = QStringLiteral("Verwerfen");
        // Whether "Sichern…" is offered (only where the work can be kept).
        bool offersSave = true;
    };

    // Asks window-modally over `parent`'s window and returns the answer; without a parent,
    // application-modally. The answerer, when one is set, answers instead.
    static Answer ask(QWidget* parent, const Question& question);

    using Answerer = std::function<Answer(const Question&)>;
    // Replaces the sheet for every later question (none: the sheet again); returns the
    // answerer that was set before.
    static Answerer setAnswerer(Answerer answerer);
};

}  // namespace pelmora
