// InspectorGroup: a collapsible group. Its header (title in subheadline medium, an optional
// badge in caption2 and the badge colour, then space) opens and closes it on a click anywhere;
// the content sits 7 below, full width. Whether it is open is kept in the preferences under
// the key its creator gives (every group with that key shares the state); while the key was
// never written, the creator's default applies. GUI thread only.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace pelmora {

class InspectorGroup : public QWidget {
    Q_OBJECT

public:
    // Takes `content` over.
    InspectorGroup(const QString& title, std::optional<QString> badge, QColor badgeColor, QWidget* content,
                   QString expandedKey, bool expandedByDefault, QWidget* parent = nullptr);

    bool isExpanded() const noexcept { return expanded_; }
    // Opens or closes the group and stores the state.
    void setExpanded(bool expanded);
    QAbstractButton* header() const noexcept { return header_; }
    QWidget* content() const noexcept { return content_; }

signals:
    void expandedChanged(bool expanded);

private:
    QAbstractButton* header_ = nullptr;
    QWidget* contentHost_ = nullptr;
    QWidget* content_ = nullptr;
    QString key_;
    bool expanded_ = false;
};

}  // namespace pelmora
