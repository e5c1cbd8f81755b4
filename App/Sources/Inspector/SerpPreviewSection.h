// SerpPreviewSection: the selected row as a search result would show it (host, title and
// description cut to the pixel budget of the chosen device) with one gauge per text, and the
// "SERP-Modus" in which the user types a draft title and description into the window's
// SerpEditStore. The device survives a row change, the edit mode does not.
//
// GUI thread only; the store of drafts outlives the section.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include <TesselStore/URLStore.h>

#include <Common/Tone.h>
#include <Inspector/SerpPreview.h>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace pelmora {

class SerpEditStore;

// A capsule bar that fills `fraction` of its width, orange when exceeded, with a limit mark at
// its end.
class SerpGaugeBar : public QWidget {
    Q_OBJECT

public:
    explicit SerpGaugeBar(QWidget* parent = nullptr);
    void setState(double fraction, bool exceeded);
    double fraction() const noexcept { return fraction_; }
    bool exceeded() const noexcept { return exceeded_; }
    QSize sizeHint() const override { return {120, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
    bool exceeded_ = false;
};

// Snippet lines as a result page draws them, with at most `maxLines` lines, the last one elided.
// The text is drawn as wide as the result page's measure says it is (`measuredWidth`, the
// font's own width stretched or narrowed to it), and where the widget is narrower than a line of
// the result page (`resultWidth`), the lines show that page scaled down as a whole: a text the
// measure lets fit is shown whole at any width.
class SerpSnippetLine : public QWidget {
    Q_OBJECT

public:
    explicit SerpSnippetLine(QWidget* parent = nullptr);
    // `measuredWidth` 0 draws the text at the font's own width; `resultWidth` 0 never scales.
    void setContent(const QString& text, const QFont& font, Tone tone, int maxLines, double measuredWidth = 0,
                    double resultWidth = 0);
    QString text() const { return text_; }
    int maxLines() const noexcept { return maxLines_; }
    // The lines as drawn at `width`.
    QStringList lines(int width) const;
    // How much the result page is scaled down at `width`: 1 from the result width on.
    double zoom(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The lines at a line width in the font's own pixels, wrapped as `mode` says; `cut` tells
    // whether the last line was elided.
    QStringList layOut(double lineWidth, int mode, bool& cut) const;
    // Width of one line, in the font's own pixels, at a widget width.
    double lineWidth(int width) const;

    QString text_;
    Tone tone_ = Tone::primary;
    int maxLines_ = 1;
    double stretch_ = 1;
    double resultWidth_ = 0;
};

class SerpPreviewSection : public QWidget {
    Q_OBJECT

public:
    using URLID = tessel::store::URLID;

    explicit SerpPreviewSection(SerpEditStore& editStore, QWidget* parent = nullptr);
    ~SerpPreviewSection() override;

    // Shows `id` of `store`; a different row switches the edit mode off.
    void showRow(std::shared_ptr<const tessel::store::URLStore> store, URLID id);

    SerpDevice device() const noexcept { return device_; }
    void setDevice(SerpDevice device);
    bool editing() const noexcept { return editing_; }
    void setEditing(bool on);

    // The parts, for tests.
    QAbstractButton* deviceButton(SerpDevice device) const;
    QCheckBox* editSwitch() const noexcept { return editSwitch_; }
    // The switch's title beside it; a click on it flips the switch.
    QLabel* editSwitchTitle() const noexcept { return editTitle_; }
    QPlainTextEdit* titleField() const noexcept { return titleField_; }
    QPlainTextEdit* descriptionField() const noexcept { return descriptionField_; }
    QWidget* editor() const noexcept { return editor_; }
    QWidget* card() const noexcept { return card_; }
    QLabel* hostLabel() const noexcept { return host_; }
    SerpSnippetLine* titleLine() const noexcept { return titleLine_; }
    SerpSnippetLine* descriptionLine() const noexcept { return descriptionLine_; }
    SerpGaugeBar* titleBar() const noexcept { return titleBar_; }
    QLabel* titleCaption() const noexcept { return titleCaption_; }
    SerpGaugeBar* descriptionBar() const noexcept { return descriptionBar_; }
    QLabel* descriptionCaption() const noexcept { return descriptionCaption_; }
    QAbstractButton* resetButton() const noexcept { return reset_; }

    // "Titel: 41 / 600 px" (and " — wird abgeschnitten" when cut).
    static QString gaugeCaption(const QString& label, const SerpTruncation& result);
    // The gauge of the width measured while crawling, for a row without description text.
    static QString measuredCaption(std::uint16_t width, double limit);

private:
    void refresh();
    void fillFields();
    bool hasRow() const;
    std::string storedTitle() const;
    std::string storedDescription() const;

    SerpEditStore& editStore_;
    std::shared_ptr<const tessel::store::URLStore> store_;
    std::optional<URLID> id_;
    SerpDevice device_ = SerpDevice::desktop;
    bool editing_ = false;

    QButtonGroup* devices_ = nullptr;
    QCheckBox* editSwitch_ = nullptr;
    QLabel* editTitle_ = nullptr;
    QWidget* editor_ = nullptr;
    QPlainTextEdit* titleField_ = nullptr;
    QPlainTextEdit* descriptionField_ = nullptr;
    QWidget* card_ = nullptr;
    QLabel* host_ = nullptr;
    SerpSnippetLine* titleLine_ = nullptr;
    SerpSnippetLine* descriptionLine_ = nullptr;
    SerpGaugeBar* titleBar_ = nullptr;
    QLabel* titleCaption_ = nullptr;
    SerpGaugeBar* descriptionBar_ = nullptr;
    QLabel* descriptionCaption_ = nullptr;
    QAbstractButton* reset_ = nullptr;
};

}  // namespace pelmora
