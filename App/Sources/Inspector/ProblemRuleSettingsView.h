// ProblemRuleSettingsView: the sheet "Regeleinstellungen" (640 × 540) over the window's rule
// overrides: one row per catalogue rule with its switch, threshold, severity and reset, and a
// footer with reset-all, loading, saving and "Fertig". It holds no state of its own; every
// control writes through the store, which persists at once. Each real change of the overrides
// while the sheet is open calls `settingsChanged` once (the window's recount); opening calls it
// not at all.
//
// GUI thread only; the store outlives the sheet.
#pragma once

#include <QDialog>

#include <functional>
#include <vector>

#include <ProblemRules/ProblemRule.h>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace pelmora {

class ProblemRuleStore;

class ProblemRuleSettingsView : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 640;
    static constexpr int sheetHeight = 540;
    static constexpr double disabledOpacity = 0.55;

    struct Row {
        const ProblemRule* rule = nullptr;
        QWidget* widget = nullptr;
        QCheckBox* enabled = nullptr;
        QWidget* details = nullptr;
        QLineEdit* threshold = nullptr;
        QLabel* defaultNote = nullptr;
        QComboBox* severity = nullptr;
        QAbstractButton* reset = nullptr;
    };

    ProblemRuleSettingsView(ProblemRuleStore& store, std::function<void()> settingsChanged, QWidget* parent = nullptr);

    const std::vector<Row>& rows() const noexcept { return rows_; }
    const Row* row(std::string_view ruleID) const;
    // The row's opacity (1 or 0.55).
    static double opacity(const Row& row);
    QLabel* statusLine() const noexcept { return status_; }
    QAbstractButton* button(const QString& text) const;

private:
    void addRow(const ProblemRule& rule, QWidget* parent);
    void refresh();
    void refreshRow(Row& row);
    void commitThreshold(const Row& row);

    ProblemRuleStore& store_;
    std::function<void()> settingsChanged_;
    std::vector<Row> rows_;
    QLabel* status_ = nullptr;
};

}  // namespace pelmora
