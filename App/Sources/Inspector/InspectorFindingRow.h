// InspectorFindingRow: one clickable line of the findings tab, a button without chrome: a
// disclosure chevron (9 wide, turned down while expanded, transparent but still 9 wide
// without disclosure, so icons of all rows line up), the icon in its colour (13 wide), the
// title (callout, wrapping), at least 6 of space and an optional count (caption, tertiary,
// grouped the German way). Padded 10 left and right and 6 above and below; a click anywhere
// on it emits `clicked`. GUI thread only.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

class QLabel;

namespace pelmora {

class InspectorFindingRow : public QAbstractButton {
    Q_OBJECT

public:
    struct Content {
        std::string_view icon;  // symbol name
        QColor iconColor;
        QString title;
        std::optional<std::int64_t> count;
        bool showsDisclosure = false;
        bool isExpanded = false;
    };

    explicit InspectorFindingRow(const Content& content, QWidget* parent = nullptr);

    QWidget* chevron() const noexcept { return chevron_; }
    QLabel* titleLabel() const noexcept { return title_; }
    // Null without a count.
    QLabel* countLabel() const noexcept { return count_; }
    bool showsDisclosure() const noexcept { return showsDisclosure_; }
    bool isExpanded() const noexcept { return expanded_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int chevronWidth = 9;
    static constexpr int iconWidth = 13;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* chevron_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* count_ = nullptr;
    bool showsDisclosure_;
    bool expanded_;
};

}  // namespace pelmora
