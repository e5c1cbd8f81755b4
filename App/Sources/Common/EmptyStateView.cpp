/*
 * Builds a centred column of icon, title and description once in the constructor; setContent()
 * later changes only what the three labels show. The title and description are not stored
 * separately, so the getters read them back from the labels.
 */
#include <Common/EmptyStateView.h>

#include <QLabel>
#include <QVBoxLayout>

#include <Common/SymbolIcon.h>
#include <Common/ToneColor.h>

namespace pelmora {

namespace {

QLabel* centredLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Shows the text literally, so markup inside a title or description is not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

EmptyStateView::EmptyStateView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    // This stretch and the equal one after the description share the spare height, which keeps the
    // group vertically centred.
    column->addStretch(1);

    icon_ = centredLabel(this, "emptyIcon");
    column->addWidget(icon_);

    title_ = centredLabel(this, "emptyTitle");
    QFont bold = title_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    title_->setFont(bold);
    column->addWidget(title_);

    description_ = centredLabel(this, "emptyDescription");
    QPalette palette = description_->palette();
    // Only the text colour changes, computed from the label's own palette at construction time.
    palette.setColor(QPalette::WindowText, toneColor(Tone::secondary, palette));
    description_->setPalette(palette);
    // Long descriptions wrap within a readable measure instead of the whole pane's width.
    description_->setMaximumWidth(460);
    column->addWidget(description_, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void EmptyStateView::setContent(const QString& title, std::string_view symbol, const QString& description) {
    // The pixmap is rendered again only when the symbol changes. The name is copied into symbol_
    // because a string_view does not keep its characters alive after the call.
    if (symbol != symbol_) {
        symbol_ = std::string(symbol);
        icon_->setPixmap(symbolIcon(symbol, style()).pixmap(40, 40));
    }
    title_->setText(title);
    description_->setText(description);
    // A hidden label takes no room in the column, so the icon and title centre on their own when
    // there is no description.
    description_->setVisible(!description.isEmpty());
}

QString EmptyStateView::title() const { return title_->text(); }

QString EmptyStateView::description() const { return description_->text(); }

}  // namespace pelmora
