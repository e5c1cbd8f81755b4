// InspectorFindingsSection: the findings tab of the selected row. A card "Zu beheben" with one
// row per matched rule (critical first) and one per problem group — or, without either, the
// text "Keine Regel und kein Befund trifft auf diese Zeile zu" — and a card "Nur erfasst" with
// the observation groups.
//
// A rule row shows its rule's rows in the grid; its menu does that too or copies its title.
// A group row opens and closes in place: up to eight aggregated lines ("· N×" from two
// occurrences on), and beyond eight a link "Alle <raw lines> ansehen…" that hands every line
// to the finding sheet. A line's menu copies its text and, for an http or https subject,
// opens that address in the browser. The set of open groups (by kind raw value) belongs to
// the section and survives every redraw; problem and observation kinds never overlap.
//
// The section draws what it is given (`setContent`) and keeps nothing else; GUI thread only.
#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <Inspector/InspectorFindingSheet.h>
#include <Inspector/InspectorFindings.h>

class QLabel;
class QVBoxLayout;

namespace pelmora {

class Desktop;
class ProblemRuleStore;

class InspectorFindingsSection : public QWidget {
    Q_OBJECT

public:
    struct Content {
        std::vector<InspectorFindings::RuleMatch> rules;
        std::vector<InspectorFindings::DetailGroup> groups;  // problems and observations, kind order
    };
    struct Actions {
        std::function<void(const std::string& ruleID)> showRule;
        std::function<void(InspectorFindingSheet sheet)> openSheet;
    };

    // Lines an expanded group shows before it hands the rest to the sheet.
    static constexpr std::size_t shownLines = 8;

    InspectorFindingsSection(const ProblemRuleStore& rules, Desktop& desktop, Actions actions, QWidget* parent = nullptr);

    // Draws `content` afresh, keeping which groups are open.
    void setContent(Content content);
    const std::set<std::string>& expanded() const noexcept { return expanded_; }
    // Opens a closed group and closes an open one, then redraws.
    void toggle(InspectorFindingKind kind);

    // The address "Im Browser öffnen" opens: a subject that parses as an address whose scheme
    // is exactly "http" or "https"; nothing otherwise.
    static std::optional<QUrl> browserAddress(const std::optional<std::string>& subject);
    // What a line view reads: "<short subject>: <detail or text>", else the text.
    static QString lineText(const InspectorFindings::AggregatedLine& line);

private:
    void redraw();
    QWidget* ruleRow(const InspectorFindings::RuleMatch& match, QWidget* parent);
    QWidget* groupRow(const InspectorFindings::DetailGroup& group, QWidget* parent);
    QWidget* lineView(const InspectorFindings::AggregatedLine& line, QWidget* parent);

    const ProblemRuleStore& rules_;
    Desktop& desktop_;
    Actions actions_;
    Content content_;
    std::set<std::string> expanded_;
    QWidget* body_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

}  // namespace pelmora
