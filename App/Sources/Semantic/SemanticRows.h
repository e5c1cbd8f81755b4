// The rows the semantic pane lists pages with: a search hit and a cluster member are the same
// row in two sizes (title, address, score bar, percentage), a button over its whole width that
// shows the page in the grid. Also the score bar and the percentage text both panes use.
//
// Titles and addresses come from crawled pages and are shown as plain text.
//
// GUI thread only.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <Common/RowButton.h>
#include <Semantic/SemanticController.h>
#include <Common/ChromeText.h>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace pelmora {
class ElidedLabel;
}

namespace pelmora::semantic {

// The pane's rows and columns: no margins, `spacing` between the children.
QHBoxLayout* rowLayout(QWidget* owner, int spacing);
QVBoxLayout* columnLayout(QWidget* owner, int spacing);

// A score as a percentage in the user's locale, no fraction digits: negative and NaN read 0,
// there is no upper bound (1.3 → "130 %" in German, with U+00A0 before "%").
QString prozent(double score);

// The filled share of a score bar: the score clamped to 0…1 (NaN: 0).
double scoreAnteil(double score);

// Two capsules from the leading edge: the full track in the faintest colour and over it the
// score's share in the tint colour.
class ScoreBar : public QWidget {
    Q_OBJECT

public:
    ScoreBar(double score, QSize size, QWidget* parent = nullptr);
    double fraction() const noexcept { return fraction_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
};

// The sizes of one kind of row.
struct ZeilenMass {
    chrome::TextStyle title;
    chrome::TextStyle small;  // address and percentage
    int addressWidth;
    QSize bar;
    int percentWidth;
    int padding;  // above and below
};
inline constexpr ZeilenMass trefferMass{chrome::TextStyle::callout, chrome::TextStyle::caption, 220, {120, 8}, 52, 4};
inline constexpr ZeilenMass mitgliedMass{chrome::TextStyle::caption, chrome::TextStyle::caption2, 200, {80, 6}, 44, 2};

// One page of a search result or a cluster; a click reports it through `clicked`.
class ErgebnisZeile : public RowButton {
    Q_OBJECT

public:
    static constexpr const char* toolTipText = "Zeigt die Seite im Grid.";

    ErgebnisZeile(const SemanticController::Match& match, const ZeilenMass& mass, QWidget* parent = nullptr);

    tessel::store::URLID id() const noexcept { return id_; }
    QString titleText() const;
    QString addressText() const;
    QString percentText() const;
    ScoreBar* bar() const noexcept { return bar_; }

private:
    tessel::store::URLID id_;
    ElidedLabel* title_ = nullptr;
    ElidedLabel* address_ = nullptr;
    ScoreBar* bar_ = nullptr;
    QLabel* percent_ = nullptr;
};

}  // namespace pelmora::semantic
