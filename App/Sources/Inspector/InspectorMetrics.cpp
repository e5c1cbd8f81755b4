/*
 * Lays out value and label pairs as one row of equally wide cells and makes each value fit its
 * cell. The constructor builds the whole row once; after that the value labels work on their own,
 * refitting in their resize events. Each value label keeps its full text and base font, so a fit
 * starts from these and not from what an earlier fit left on screen.
 */
#include <Inspector/InspectorMetrics.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <Common/ChromeText.h>

namespace pelmora {

namespace {

// One line that shrinks its font to fit, down to minimumScale, and then cuts with "…".
class ShrinkingLabel final : public QLabel {
public:
    ShrinkingLabel(const QString& text, const QFont& font, QWidget* parent) : QLabel(parent), full_(text), base_(font) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setFont(base_);
        setText(full_);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    // Measured from the base font and the full text, not from what is shown. Otherwise a fit that
    // changes the font would change the hints, and with them the layout that caused the fit.
    QSize sizeHint() const override {
        return {QFontMetrics(base_).horizontalAdvance(full_), QFontMetrics(base_).height()};
    }
    QSize minimumSizeHint() const override { return {0, QFontMetrics(base_).height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit(event->size().width());
    }

private:
    // Takes the first size at which the full text is no wider than the cell. A 10 point base tries
    // 10, 9.5, 9 and so on down to 7, seven sizes in all, before the text is cut.
    void fit(int width) {
        QFont font = base_;
        const double size = base_.pointSizeF();
        // Steps of 5 % from the full size down to the smallest allowed one.
        for (double scale = 1.0; scale >= InspectorMetrics::minimumScale - 1e-9; scale -= 0.05) {
            font.setPointSizeF(size * scale);
            if (QFontMetrics(font).horizontalAdvance(full_) <= width) {
                setFont(font);
                // Brings back the whole text after an earlier, narrower fit had cut it.
                setText(full_);
                return;
            }
        }
        font.setPointSizeF(size * InspectorMetrics::minimumScale);
        setFont(font);
        setText(QFontMetrics(font).elidedText(full_, Qt::ElideRight, width));
    }

    QString full_;
    QFont base_;
};

}  // namespace

InspectorMetrics::InspectorMetrics(std::vector<Item> items, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QStringList spoken;
    QFont valueFont = chrome::styledFont(chrome::TextStyle::callout, font(), QFont::DemiBold);
    valueFont.setStyleHint(QFont::SansSerif);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            auto* divider = new QFrame(this);
            divider->setFrameShape(QFrame::VLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setFixedHeight(26);
            divider->setForegroundRole(QPalette::Mid);
            row->addWidget(divider, 0, Qt::AlignVCenter);
        }
        auto* cell = new QWidget(this);
        // Equal cells: the stretch alone decides their widths, never the texts.
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 7, 0, 7);
        column->setSpacing(1);
        auto* value = new ShrinkingLabel(items[i].value, valueFont, cell);
        value->setObjectName(QStringLiteral("metricValue"));
        column->addWidget(value);
        QLabel* label = chrome::plainLabel(items[i].label, Tone::secondary, cell, "metricLabel");
        label->setFont(chrome::styledFont(chrome::TextStyle::caption2, font()));
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
        row->addWidget(cell, 1);
        values_.push_back(value);
        // Label before value, as in "Inlinks: 12", with the cells joined by commas.
        spoken << items[i].label + QStringLiteral(": ") + items[i].value;
    }
    setAccessibleName(spoken.join(QStringLiteral(", ")));
}

}  // namespace pelmora
