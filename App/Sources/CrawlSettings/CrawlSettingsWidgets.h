// Small controls of the crawl settings sheet that Qt's own would get wrong for bound settings:
//
// - `SettingsStepper` shows the stored value as stored and writes only on a click: a QSpinBox
//   would clamp an imported out-of-range value into its range and write it back.
// - `SettingsNumberField` writes 64-bit whole numbers, shown and parsed with German digit
//   grouping ("10.000"), with no bounds (a QSpinBox is 32-bit and clamps).
// - `SettingsLinesEdit` edits a text (a list as lines, a robots.txt, a snippet); it never
//   replaces its text while it has the focus (a stored list is normalised at every keystroke,
//   the display follows on focus-out), so the cursor does not jump.
//
// Each control holds a Binding and a `refresh()` that re-reads it under a QSignalBlocker.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <Common/Binding.h>
#include <Common/Tone.h>

class QLabel;
class QToolButton;

namespace pelmora {

class SettingsStepper : public QWidget {
    Q_OBJECT

public:
    SettingsStepper(const QString& label, Binding<std::int64_t> value, std::int64_t minimum, std::int64_t maximum,
                    std::int64_t step, std::function<QString(std::int64_t)> format, QWidget* parent = nullptr);

    void refresh();
    void stepUp();
    void stepDown();

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }
    QLabel* valueLabel() const { return value_; }

private:
    Binding<std::int64_t> binding_;
    std::int64_t minimum_, maximum_, step_;
    std::function<QString(std::int64_t)> format_;
    QLabel* value_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
};

class SettingsNumberField : public QLineEdit {
    Q_OBJECT

public:
    explicit SettingsNumberField(Binding<std::int64_t> value, QWidget* parent = nullptr);

    // German grouping, written and read explicitly (not the process locale).
    static QString format(std::int64_t value);
    static std::optional<std::int64_t> parse(const QString& text);

    // Shows the stored value unless the field has the focus or already reads as that value.
    void refresh();
    // Shown instead of the binding's value (a switched-off limit shows its suggestion).
    void setShownValue(std::int64_t value);
    // The stored value with its grouping, as after the user finished typing.
    void showFormatted();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    Binding<std::int64_t> binding_;
};

class SettingsLinesEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit SettingsLinesEdit(Binding<QString> text, int height = 56, QWidget* parent = nullptr);
    void refresh();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    Binding<QString> binding_;
};

// ---- Texts -----------------------------------------------------------------------------------

QFont captionFont();
QFont monospacedBodyFont();
void setTextTone(QWidget* widget, Tone tone);
// A plain-text label (user text is never markup).
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
// Caption size in the secondary colour, wrapping.
QLabel* captionLabel(const QString& text, QWidget* parent = nullptr);
// A symbol followed by a caption-size text in the tone; the symbol is tinted with `iconTone`
// (the text's tone when absent). The labels are named "symbol" (properties "symbol", "tone")
// and "text".
QWidget* symbolLabel(std::string_view symbol, const QString& text, Tone tone, QWidget* parent = nullptr,
                     std::optional<Tone> iconTone = std::nullopt);
// Sets a symbol label's icon, tinted.
void setSymbol(QLabel* label, std::string_view symbol, Tone tone);
// The orange warning that a setting has no effect.
QWidget* warningLabel(const QString& text, QWidget* parent = nullptr);
// A borderless button showing only the symbol, its text kept as tooltip and accessible name.
QToolButton* symbolButton(std::string_view symbol, const QString& text, QWidget* parent = nullptr);

// „pattern“ ist kein gültiger regulärer Ausdruck: <ICU's error name and offset>, or nothing when
// the pattern compiles (no flags). An empty pattern gives nothing.
std::optional<QString> invalidPatternMessage(std::string_view pattern);

inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace pelmora
