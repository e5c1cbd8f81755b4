/*
 * Builds a vertically centred column of symbol, title and description, with a busy bar below. The
 * constructor creates the widgets once, and present() then changes their content and visibility.
 * The labels and the bar hold the state themselves, so the getters read it back from them.
 */
#include <Common/UnavailableContent.h>

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <Common/SymbolIcon.h>

namespace pelmora {

UnavailableContent::UnavailableContent(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addStretch(1);

    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("symbol"));
    icon_->setAlignment(Qt::AlignCenter);
    // Disabled so that the style draws the symbol faint; the description label below uses the same
    // means.
    icon_->setEnabled(false);
    layout->addWidget(icon_);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    QFont bold = title_->font();
    bold.setBold(true);
    // A font sized in pixels reports a point size of -1 and keeps its size here; a 10 pt font
    // becomes 13 pt.
    if (bold.pointSizeF() > 0) bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title_->setFont(bold);
    layout->addWidget(title_);

    description_ = new QLabel(this);
    description_->setObjectName(QStringLiteral("description"));
    description_->setTextFormat(Qt::PlainText);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    description_->setEnabled(false);
    layout->addWidget(description_);

    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("busyIndicator"));
    busy_->setRange(0, 0);  // indeterminate
    busy_->setTextVisible(false);
    busy_->setFixedSize(48, 8);
    layout->addWidget(busy_, 0, Qt::AlignHCenter);

    layout->addStretch(1);
}

void UnavailableContent::present(std::string_view symbol, const QString& title, const QString& description, bool busy) {
    // The icon is looked up and drawn again when the name differs from the last one, so repeated
    // calls with new texts stay cheap.
    if (symbol_ != symbol) {
        symbol_ = std::string(symbol);
        icon_->setPixmap(symbolIcon(symbol, style()).pixmap(48, 48));
    }
    title_->setText(title);
    description_->setText(description);
    // The busy bar takes the description's place, so a text given together with busy is stored but
    // stays hidden.
    description_->setVisible(!busy && !description.isEmpty());
    busy_->setVisible(busy);
}

QString UnavailableContent::title() const { return title_->text(); }

// isHidden() asks for the widget's own flag, not whether it is on screen, so the answer also holds
// while the window is not shown.
QString UnavailableContent::description() const { return description_->isHidden() ? QString() : description_->text(); }

bool UnavailableContent::isBusy() const { return !busy_->isHidden(); }

}  // namespace pelmora
