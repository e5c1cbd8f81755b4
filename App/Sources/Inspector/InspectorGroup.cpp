/*
 * Builds a clickable header above a host widget that holds the caller's content, and shows or
 * hides that host. A click goes through setExpanded(), which updates the member, stores the
 * preference and emits expandedChanged; the signal then refreshes the chevron and the host's
 * visibility.
 */
#include <Inspector/InspectorGroup.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <Common/Preferences.h>
#include <Common/RowButton.h>
#include <Common/SymbolIcon.h>
#include <Common/ChromeText.h>

namespace pelmora {

InspectorGroup::InspectorGroup(const QString& title, std::optional<QString> badge, QColor badgeColor, QWidget* content,
                               QString expandedKey, bool expandedByDefault, QWidget* parent)
    : QWidget(parent), content_(content), key_(std::move(expandedKey)) {
    // The preference is read once, here. A stored false wins over a default of true, because
    // value_or() falls back only when there is no stored value.
    expanded_ = Preferences().flag(key_).value_or(expandedByDefault);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new RowButton(this);
    header_->setObjectName(QStringLiteral("groupHeader"));
    header_->setAccessibleName(title);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* chevron = new QLabel(header_);
    chevron->setObjectName(QStringLiteral("chevron"));
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    QLabel* titleLabel = chrome::plainLabel(title, Tone::primary, header_, "groupTitle");
    titleLabel->setFont(chrome::styledFont(chrome::TextStyle::subheadline, font(), QFont::Medium));
    row->addWidget(titleLabel, 0, Qt::AlignVCenter);
    if (badge) {
        QLabel* badgeLabel = chrome::plainLabel(*badge, Tone::secondary, header_, "groupBadge");
        badgeLabel->setFont(chrome::styledFont(chrome::TextStyle::caption2, font()));
        // Set after plainLabel() so that the caller's colour replaces the secondary tone. Without
        // a badge, badgeColor is unused.
        QPalette tinted = badgeLabel->palette();
        tinted.setColor(QPalette::WindowText, badgeColor);
        badgeLabel->setPalette(tinted);
        row->addWidget(badgeLabel, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    column->addWidget(header_);

    contentHost_ = new QWidget(this);
    auto* hostLayout = new QVBoxLayout(contentHost_);
    hostLayout->setContentsMargins(0, 7, 0, 0);
    hostLayout->setSpacing(0);
    // Reparenting hands ownership to the host, so content must not be null and is deleted along
    // with the group.
    content_->setParent(contentHost_);
    hostLayout->addWidget(content_);
    column->addWidget(contentHost_);

    // Reads expanded_ rather than taking an argument, so it serves both the first drawing and the
    // signal. The right-pointing chevron turned by 90 degrees points down.
    const auto show = [this, chevron] {
        const QColor ink = palette().color(QPalette::Disabled, QPalette::Text);
        QPixmap arrow = symbolPixmap("chevron.right", 10, ink);
        if (expanded_) arrow = arrow.transformed(QTransform().rotate(90));
        chevron->setPixmap(arrow);
        contentHost_->setVisible(expanded_);
    };
    // The first drawing needs a direct call, since no signal is emitted for the initial state.
    show();
    connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    connect(this, &InspectorGroup::expandedChanged, this, show);
}

// An unchanged value neither writes the preference nor emits. The member is set before the signal
// because the connected drawing code reads it.
void InspectorGroup::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    Preferences().setFlag(key_, expanded);
    emit expandedChanged(expanded);
}

}  // namespace pelmora
