// The robots.txt tester of the tab "Zugang": a typed robots.txt, a path and the live robots
// product token give the verdict the crawl would reach (allowed or not, the deciding rule) and
// the crawl delay that applies. It asks the crawl's own parser and matcher and adds nothing to
// their logic; it fetches nothing and keeps nothing but its widgets.
//
// GUI thread only. The text and the path are settings (written per keystroke through the
// bindings); `refresh()` recomputes the result from them.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include <Common/Binding.h>

class QLabel;
class QLineEdit;

namespace pelmora {

class SettingsLinesEdit;

class CrawlSettingsRobotsTestView : public QWidget {
    Q_OBJECT

public:
    CrawlSettingsRobotsTestView(Binding<std::string> text, Binding<std::string> path,
                                std::function<std::string()> productToken, QWidget* parent = nullptr);

    // Re-reads text, path and token and shows the result.
    void refresh();

    SettingsLinesEdit* textEditor() const { return editor_; }
    QLineEdit* pathField() const { return pathField_; }
    // The result as shown: "Noch keine Datei eingetippt." or the verdict, then the delay line.
    QString resultText() const;
    // "checkmark.circle" or "xmark.circle"; empty while nothing was typed.
    QString verdictSymbol() const;

private:
    Binding<std::string> text_;
    Binding<std::string> path_;
    std::function<std::string()> productToken_;

    SettingsLinesEdit* editor_ = nullptr;
    QLineEdit* pathField_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* verdictRow_ = nullptr;
    QLabel* verdictIcon_ = nullptr;
    QLabel* verdict_ = nullptr;
    QLabel* decidedBy_ = nullptr;
    QLabel* delay_ = nullptr;

    struct Inputs {
        std::string text, path, token;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    std::optional<Inputs> shownFor_;
};

}  // namespace pelmora
