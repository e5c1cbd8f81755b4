// InspectorSectionCard: an optional heading (caption2, semibold, tertiary, upper case, spaced
// 0.4, indented 2) and, 5 below it, a card across the full width: a rounded rectangle (radius
// 7) filled with the quaternary tone at 40 % and outlined 1 wide in the separator colour. Its
// items touch, or, inset, stand 7 apart inside 11 left and right and 9 above and below.
// GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace pelmora {

class InspectorSectionCard : public QWidget {
    Q_OBJECT

public:
    InspectorSectionCard(std::optional<QString> title, bool inset, QWidget* parent = nullptr);

    // Adds an item at the end of the card; the card takes it over.
    void addWidget(QWidget* item);
    QWidget* card() const noexcept { return card_; }
    QLabel* heading() const noexcept { return heading_; }

private:
    QLabel* heading_ = nullptr;
    QWidget* card_ = nullptr;
    QVBoxLayout* items_ = nullptr;
};

}  // namespace pelmora
