// The building blocks of the overview dashboard: the card frame, a row that takes clicks, the
// key-figure tile, the funnel, problem and legend rows and the bars they paint.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <Common/Tone.h>
#include <Overview/OverviewTexts.h>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace pelmora::overview {

// A titled section: the title in semibold, an optional summary on the right, the content below,
// on a faint rounded fill.
class Card : public QFrame {
    Q_OBJECT

public:
    explicit Card(const QString& title, QWidget* parent = nullptr);

    void setSummary(const std::optional<QString>& summary);
    QString title() const;
    QString summary() const;
    QVBoxLayout* content() const noexcept { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    QVBoxLayout* content_ = nullptr;
};

// A widget whose whole rectangle is a plain button while it has an action.
class ClickableRow : public QFrame {
    Q_OBJECT

public:
    explicit ClickableRow(QWidget* parent = nullptr);

    // None: not clickable, no tooltip.
    void setAction(std::function<void()> action, const QString& toolTip);
    bool clickable() const { return static_cast<bool>(action_); }
    // Runs the action soon after the current event (as a click does); nothing without one.
    void trigger();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> action_;
};

// A painted horizontal bar of coloured rectangles from the leading edge; widths are computed
// from the current width by the owner's function.
class Bars : public QWidget {
    Q_OBJECT

public:
    struct Piece {
        double width = 0;
        QColor color;
    };
    using Layout = std::function<std::vector<Piece>(double width)>;

    Bars(int height, double gap, double radius, bool clipToRounded, QWidget* parent = nullptr);
    void setLayout(Layout layout);
    std::vector<Piece> pieces() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Layout layout_;
    double gap_ = 1;
    double radius_ = 2;
    bool clip_ = false;
};

// A key figure: caption (with a chevron when it leads somewhere), value, detail line.
class Tile : public ClickableRow {
    Q_OBJECT

public:
    explicit Tile(QWidget* parent = nullptr);
    void setTile(const TileSpec& tile, const std::function<void(const SidebarItem&)>& select);

    QString label() const;
    QString value() const;
    QString detail() const;
    bool hasChevron() const;
    QLabel* valueLabel() const noexcept { return value_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_ = nullptr;
    QLabel* chevron_ = nullptr;
    QLabel* value_ = nullptr;
    QLabel* detail_ = nullptr;
};

}  // namespace pelmora::overview
