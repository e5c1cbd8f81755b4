/*
 * Connects input controls to settings through a Binding and supplies the fonts, labels and symbols
 * around them. User input goes into the binding at once, as a click or a keystroke, while the way
 * back is pulled: nothing here watches the binding, so whoever changes a stored value elsewhere
 * must call refresh(). Programmatic text changes run under a signal blocker to keep them from
 * looking like user input. The free functions build on each other, from plainLabel and setSymbol
 * through symbolLabel to warningLabel.
 */
#include <CrawlSettings/CrawlSettingsWidgets.h>

#include <Common/DisplayFormat.h>

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

#include <TesselEngine/UserPattern.h>

#include <Common/SymbolIcon.h>
#include <Common/ToneColor.h>

namespace pelmora {

// ---- SettingsStepper -------------------------------------------------------------------------

SettingsStepper::SettingsStepper(const QString& label, Binding<std::int64_t> value, std::int64_t minimum,
                                 std::int64_t maximum, std::int64_t step, std::function<QString(std::int64_t)> format,
                                 QWidget* parent)
    : QWidget(parent), binding_(std::move(value)), minimum_(minimum), maximum_(maximum), step_(step),
      format_(std::move(format)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(plainLabel(label, this));
    value_ = plainLabel(QString(), this);
    value_->setObjectName(QStringLiteral("value"));
    row->addWidget(value_);
    row->addStretch(1);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    down_->setAccessibleName(QStringLiteral("Verringern"));
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    up_->setAccessibleName(QStringLiteral("Erhöhen"));
    row->addWidget(down_);
    row->addWidget(up_);
    connect(up_, &QToolButton::clicked, this, &SettingsStepper::stepUp);
    connect(down_, &QToolButton::clicked, this, &SettingsStepper::stepDown);
    // Must come last: refresh() uses the value label and both buttons, which exist only from here
    // on.
    refresh();
}

// The binding is read once, so the text and both button states describe the same value. format_
// must hold a callable, because an empty std::function throws when it is called.
void SettingsStepper::refresh() {
    const std::int64_t v = binding_.get();
    value_->setText(format_(v));
    // A stored value outside the range is shown as stored; only the way back is offered.
    up_->setEnabled(v < maximum_);
    down_->setEnabled(v > minimum_);
}

// Comparing with maximum_ - step_ before adding keeps the sum from passing the maximum or
// overflowing. With range 1 to 10 and step 4, 7 is above 6 and becomes 10, while 3 becomes 7. The
// clamp matters for stored values below the range: -20 would step to -16 and is lifted to 1.
void SettingsStepper::stepUp() {
    const std::int64_t v = binding_.get();
    if (v >= maximum_) return;
    binding_.set(std::clamp(v > maximum_ - step_ ? maximum_ : v + step_, minimum_, maximum_));
    // Reads the binding again instead of reusing the computed number, so the label shows what the
    // setting holds after the write.
    refresh();
}

// Mirror of stepUp. With range 1 to 10 and step 4, 3 is below 5 and becomes 1; an out-of-range 50
// would step to 46 and is clamped to 10, so one click brings it back.
void SettingsStepper::stepDown() {
    const std::int64_t v = binding_.get();
    if (v <= minimum_) return;
    binding_.set(std::clamp(v < minimum_ + step_ ? minimum_ : v - step_, minimum_, maximum_));
    refresh();
}

// ---- SettingsNumberField ---------------------------------------------------------------------

SettingsNumberField::SettingsNumberField(Binding<std::int64_t> value, QWidget* parent)
    : QLineEdit(parent), binding_(std::move(value)) {
    // textEdited fires for user edits only, not for setText, so showing a value never writes it
    // back to the binding.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Text that is no whole number leaves the stored value alone.
        if (const auto parsed = parse(text)) binding_.set(*parsed);
    });
    // Grouping is applied only once typing is finished; doing it per keystroke would move the
    // cursor.
    connect(this, &QLineEdit::editingFinished, this, &SettingsNumberField::showFormatted);
    refresh();
}

QString SettingsNumberField::format(std::int64_t value) {
    return QLocale(QLocale::German).toString(static_cast<qlonglong>(value));
}

std::optional<std::int64_t> SettingsNumberField::parse(const QString& text) { return parseDisplayCount(text); }

void SettingsNumberField::refresh() {
    if (!hasFocus()) setShownValue(binding_.get());
}

// Puts the stored value back over whatever was typed, which also discards text that did not parse.
// It can run twice for one loss of focus, through editingFinished and focusOutEvent; the second
// run finds equal text and returns.
void SettingsNumberField::showFormatted() {
    const QString text = format(binding_.get());
    if (text == this->text()) return;
    const QSignalBlocker blocker(this);
    setText(text);
}

// Does not check the focus, unlike refresh(), and leaves the binding untouched. Text that does not
// parse yields an empty optional, which equals no number, so it is replaced.
void SettingsNumberField::setShownValue(std::int64_t value) {
    // Text that already reads as the value stays as typed ("1000" is not regrouped mid-input).
    if (parse(text()) == value) return;
    const QString text = format(value);
    const QSignalBlocker blocker(this);
    setText(text);
}

void SettingsNumberField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A disabled field is skipped here because its text may come from setShownValue and differ
    // from the binding's value.
    if (isEnabled()) showFormatted();
}

// ---- SettingsLinesEdit -----------------------------------------------------------------------

SettingsLinesEdit::SettingsLinesEdit(Binding<QString> text, int height, QWidget* parent)
    : QPlainTextEdit(parent), binding_(std::move(text)) {
    setFont(monospacedBodyFont());
    setFixedHeight(height);
    // Tab moves to the next control instead of inserting a tab character into the stored text.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { binding_.set(toPlainText()); });
    refresh();
}

void SettingsLinesEdit::refresh() {
    if (hasFocus()) return;
    const QString stored = binding_.get();
    if (stored == toPlainText()) return;
    // setPlainText emits textChanged, whose handler would otherwise write the text just read
    // straight back into the binding.
    const QSignalBlocker blocker(this);
    setPlainText(stored);
}

// Once the focus has moved on, refresh() gets past its focus check and replaces the typed text
// with the stored form.
void SettingsLinesEdit::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    refresh();
}

// ---- Texts -----------------------------------------------------------------------------------

QFont captionFont() {
    // A font sized in pixels reports a point size of -1 and is left unscaled; a 10 pt font becomes
    // 8.5 pt.
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// Takes the family from the system's fixed font but the size from the application font, so code
// lines up with the body text beside it.
QFont monospacedBodyFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont body = QApplication::font();
    if (body.pointSizeF() > 0) font.setPointSizeF(body.pointSizeF());
    return font;
}

// Sets both roles because labels draw with WindowText and text inputs with Text. The colours are
// computed now, so a later palette change needs another call.
void setTextTone(QWidget* widget, Tone tone) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, toneColor(tone, palette));
    palette.setColor(QPalette::Text, toneColor(tone, palette));
    widget->setPalette(palette);
}

// QLabel guesses the format by default and would render text such as "<b>x</b>" as bold; with
// PlainText the tags stay visible.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    label->setFont(captionFont());
    label->setWordWrap(true);
    setTextTone(label, Tone::secondary);
    return label;
}

void setSymbol(QLabel* label, std::string_view symbol, Tone tone) {
    // The icon is as high as a caption line, so it sits level with the text next to it.
    const int side = QFontMetrics(captionFont()).height();
    QPixmap pixmap = symbolIcon(symbol).pixmap(side, side);
    if (!pixmap.isNull()) {
        // The icon's shape in the tone's colour.
        QPainter painter(&pixmap);
        // SourceIn keeps the pixmap's alpha and replaces its colour, so the fill tints only the
        // drawn shape and leaves transparent areas transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), toneColor(tone, label->palette()));
    }
    // The painter has ended with its block, so the pixmap is complete here. A symbol without an
    // image gives an empty label, yet both properties are still set.
    label->setPixmap(pixmap);
    label->setProperty("symbol", qs(symbol));
    label->setProperty("tone", static_cast<int>(tone));
}

QWidget* symbolLabel(std::string_view symbol, const QString& text, Tone tone, QWidget* parent,
                     std::optional<Tone> iconTone) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(box);
    icon->setObjectName(QStringLiteral("symbol"));
    setSymbol(icon, symbol, iconTone.value_or(tone));
    // Top alignment keeps the icon beside the first line when the text wraps; the text's stretch
    // of 1 gives it the remaining width.
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = plainLabel(text, box);
    label->setObjectName(QStringLiteral("text"));
    label->setFont(captionFont());
    label->setWordWrap(true);
    setTextTone(label, tone);
    row->addWidget(label, 1);
    return box;
}

QWidget* warningLabel(const QString& text, QWidget* parent) {
    return symbolLabel("exclamationmark.triangle", text, Tone::orange, parent);
}

QToolButton* symbolButton(std::string_view symbol, const QString& text, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(symbol));
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(text);
    button->setAccessibleName(text);
    return button;
}

// Compiles the pattern only to see whether it throws and drops the result. Exceptions other than
// RegexError pass through to the caller.
std::optional<QString> invalidPatternMessage(std::string_view pattern) {
    if (pattern.empty()) return std::nullopt;
    try {
        (void)tessel::engine::UserPattern::compile(pattern);
        return std::nullopt;
    } catch (const tessel::engine::RegexError& error) {
        QString detail = qs(error.errorName());
        // A negative offset means there is no position to name; an offset of 3 appends " an
        // Position 3".
        if (error.offset() >= 0) detail += QStringLiteral(" an Position ") + QString::number(error.offset());
        return QStringLiteral("„") + qs(pattern) + QStringLiteral("“ ist kein gültiger regulärer Ausdruck: ") + detail;
    }
}

}  // namespace pelmora
