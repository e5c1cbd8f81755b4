/*
 * Shows one row's title and description as a search result, with a gauge under it for each text's
 * width against its limit. refresh() takes the texts from the crawl store, or from the draft in
 * edit mode, has SerpTruncation cut them and passes the results to the snippet lines and gauge
 * bars. Typing goes the other way: each change is written to the edit store, whose editsChanged
 * signal runs refresh() again. refresh() leaves the text fields alone, so the cursor stays put
 * while typing; fillFields() is the one place that sets them.
 */
#include <Inspector/SerpPreviewSection.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <TesselParse/SerpPixelWidth.h>

#include <Common/SymbolIcon.h>
#include <Common/ToneColor.h>
#include <Inspector/InspectorChrome.h>
#include <Inspector/SerpEditStore.h>
#include <Common/ChromeText.h>

namespace pelmora {

namespace {

constexpr int cardPadding = 10;

// A text field that grows from one to three lines.
class GrowingField : public QPlainTextEdit {
public:
    GrowingField(const QString& placeholder, QWidget* parent) : QPlainTextEdit(parent) {
        setPlaceholderText(placeholder);
        setFont(chrome::styledFont(chrome::TextStyle::callout, font()));
        // Tab moves on to the next control instead of typing a tab character into the draft.
        setTabChangesFocus(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Makes the layout ask for sizeHint() again, without which the field would keep its old
        // height while the text grows.
        connect(this, &QPlainTextEdit::textChanged, this, [this] { updateGeometry(); });
    }
    QSize sizeHint() const override {
        // The document layout of a QPlainTextEdit reports its height in lines, not pixels. Five
        // lines are clamped to 3 and the scroll bar takes over; an empty field still gets 1.
        int lines = std::clamp(static_cast<int>(document()->size().height()), 1, 3);
        int h = fontMetrics().lineSpacing() * lines + 2 * static_cast<int>(document()->documentMargin()) +
                2 * frameWidth();
        return {QPlainTextEdit::sizeHint().width(), h};
    }
    // The minimum height equals the preferred one, so a tight layout cannot squeeze the lines
    // away.
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }
};

QString plain(const std::string& text) { return chrome::fromUTF8(text); }

// A switch's title beside it, wrapped to the column: a check box never wraps its own title, and
// one long line would make the whole inspector wider than its column. A click on the title flips
// the switch, as a click on the box's own title would.
class SwitchTitle : public QLabel {
public:
    // `target` is kept as a bare pointer and is not owned, so it has to live as long as this
    // label.
    SwitchTitle(const QString& text, QAbstractButton* target, QWidget* parent) : QLabel(text, parent), target_(target) {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        // As with a real button, the click counts if the left button is released inside the label,
        // so dragging off cancels it. click() would do nothing on a disabled target anyway.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && target_->isEnabled()) {
            target_->click();
        }
    }

private:
    QAbstractButton* target_;
};

}  // namespace

SerpGaugeBar::SerpGaugeBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// `exceeded` is passed separately because the clamped fraction cannot tell a text exactly at the
// limit from one beyond it: both fill the bar.
void SerpGaugeBar::setState(double fraction, bool exceeded) {
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    exceeded_ = exceeded;
    update();
}

void SerpGaugeBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, 0, width(), height());
    const double radius = height() / 2.0;
    p.setBrush(toneColor(Tone::quaternary, palette()));
    p.drawRoundedRect(track, radius, radius);
    // At 0 the track stays empty.
    if (fraction_ > 0) {
        p.setBrush(toneColor(exceeded_ ? Tone::orange : Tone::accent, palette()));
        p.drawRoundedRect(QRectF(0, 0, track.width() * fraction_, track.height()), radius, radius);
    }
    QColor mark = toneColor(Tone::primary, palette());
    mark.setAlphaF(0.5);
    // The bar's full width stands for the limit, so the mark sits on the last pixel at the right.
    p.fillRect(QRectF(track.width() - 1, 0, 1, track.height()), mark);
}

SerpSnippetLine::SerpSnippetLine(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets the layout ask heightForWidth(), since the number of lines depends on the width given.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Takes a text that is already cut to its pixel limit, along with the width the table measured for
// it. `resultWidth` is the width of one line on the result page, in the same pixels.
void SerpSnippetLine::setContent(const QString& text, const QFont& font, Tone tone, int maxLines, double measuredWidth,
                                 double resultWidth) {
    text_ = text;
    tone_ = tone;
    maxLines_ = std::max(1, maxLines);
    resultWidth_ = std::max(0.0, resultWidth);
    setFont(font);
    // The screen font's own width for the same text. Measured 300 against a natural 250 gives a
    // stretch of 1.2, so the line is drawn as wide as the gauge says. If either is 0 there is no
    // ratio and the stretch is 1.
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    // Bounded: a text the font draws (nearly) without width, such as joiners, stays readable.
    stretch_ = measuredWidth > 0 && natural > 0 ? std::clamp(measuredWidth / natural, 0.5, 2.0) : 1;
    updateGeometry();
    update();
}

// Shrinks the line when the widget is narrower than a line of the result page, and does not
// enlarge it: 300 px for a 600 px line gives 0.5, 800 px gives 1.
double SerpSnippetLine::zoom(int width) const {
    return resultWidth_ > 0 ? std::min(1.0, std::max(0, width) / resultWidth_) : 1;
}

// Converts a widget width into the font's unscaled units, undoing the scaling that paintEvent()
// applies. With zoom 0.5 and stretch 1.2, 300 px hold 500 units. Zoom can be 0 at width 0, so
// lines() returns before it gets here.
double SerpSnippetLine::lineWidth(int width) const { return width / (zoom(width) * stretch_); }

// Breaks the text into at most maxLines_ lines of `lineWidth` unscaled units. `cut` reports
// whether the last one had to be elided, which lines() uses to decide on a second try.
QStringList SerpSnippetLine::layOut(double lineWidth, int mode, bool& cut) const {
    // QLabel neither limits lines nor elides a wrapped text, so the lines are laid out here and
    // the last allowed one carries the rest of the text, elided.
    QStringList out;
    cut = false;
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(static_cast<QTextOption::WrapMode>(mode));
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        // True while the last permitted line is being made. It takes everything from its start on,
        // not just what the layout put there, so that the elision shows that more text follows.
        if (out.size() + 1 == maxLines_) {
            const QString rest = text_.mid(line.textStart());
            const QString shown = QFontMetricsF(font()).elidedText(rest, Qt::ElideRight, lineWidth);
            // elidedText() returns the text unchanged if it fits, so a difference means something
            // was dropped.
            cut = shown != rest;
            out << shown;
            break;
        }
        out << text_.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return out;
}

// Tries breaks at word boundaries first. Both heightForWidth() and paintEvent() use this result,
// so the reserved height and the drawn lines agree.
QStringList SerpSnippetLine::lines(int width) const {
    if (width <= 0 || text_.isEmpty()) return {};
    const double available = lineWidth(width);
    bool cut = false;
    QStringList out = layOut(available, QTextOption::WrapAtWordBoundaryOrAnywhere, cut);
    // A result page measures the text, not where its words break: a text that fits the lines
    // as one run is shown whole, broken inside a word where it must be.
    if (cut && QFontMetricsF(font()).horizontalAdvance(text_) <= available * maxLines_) {
        out = layOut(available, QTextOption::WrapAnywhere, cut);
    }
    return out;
}

int SerpSnippetLine::heightForWidth(int width) const {
    // An empty text still reserves one line, so the widget does not collapse.
    const qsizetype count = std::max<qsizetype>(1, lines(width).size());
    // Line spacing is in unscaled units, hence the factor; rounding up keeps the last line from
    // being clipped.
    return static_cast<int>(std::ceil(count * QFontMetricsF(font()).lineSpacing() * zoom(width)));
}

QSize SerpSnippetLine::sizeHint() const {
    // Asks for the full line width of the result page, or 200 before any content has been set.
    const int width = resultWidth_ > 0 ? static_cast<int>(std::ceil(resultWidth_)) : 200;
    return {width, heightForWidth(width)};
}

// Small on purpose in both directions, so that the line does not keep a narrow column from
// shrinking.
QSize SerpSnippetLine::minimumSizeHint() const {
    return {20, static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing() * zoom(20)))};
}

void SerpSnippetLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(toneColor(tone_, palette()));
    const double scale = zoom(width());
    // The stretch applies to the horizontal axis alone, so the text gets wider or narrower but not
    // taller. Everything drawn below is in unscaled units.
    p.scale(scale * stretch_, scale);
    const double available = lineWidth(width());
    const double spacing = QFontMetricsF(font()).lineSpacing();
    double y = 0;
    for (const QString& line : lines(width())) {
        p.drawText(QRectF(0, y, available, spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += spacing;
    }
}

// Builds the widgets from top to bottom and runs refresh() at the end, since it touches nearly all
// of them. The edit store is held by reference and has to outlive the section.
SerpPreviewSection::SerpPreviewSection(SerpEditStore& editStore, QWidget* parent)
    : QWidget(parent), editStore_(editStore) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* picker = new QWidget(this);
    picker->setAccessibleName(QStringLiteral("Gerät"));
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    devices_ = new QButtonGroup(this);
    for (SerpDevice device : allSerpDevices) {
        auto* button = new QToolButton(picker);
        button->setText(device == SerpDevice::desktop ? QStringLiteral("Desktop") : QStringLiteral("Mobilgerät"));
        button->setCheckable(true);
        button->setChecked(device == device_);
        button->setObjectName(QString::fromUtf8(serp::rawValue(device)));
        // The enum value doubles as the button's ID; the idClicked handler and deviceButton() both
        // convert between the two.
        devices_->addButton(button, static_cast<int>(device));
        pickerRow->addWidget(button);
    }
    pickerRow->addStretch();
    connect(devices_, &QButtonGroup::idClicked, this, [this](int id) { setDevice(static_cast<SerpDevice>(id)); });
    column->addWidget(picker);

    const QString editTitle = QStringLiteral("SERP-Modus — Titel/Beschreibung als Vorschlag bearbeiten");
    auto* editRow = new QHBoxLayout;
    editRow->setSpacing(4);
    editSwitch_ = new QCheckBox(this);
    editSwitch_->setIcon(symbolIcon("pencil"));
    editSwitch_->setAccessibleName(editTitle);
    connect(editSwitch_, &QCheckBox::toggled, this, [this](bool on) { setEditing(on); });
    editRow->addWidget(editSwitch_, 0, Qt::AlignTop);
    editTitle_ = new SwitchTitle(editTitle, editSwitch_, this);
    editTitle_->setFont(chrome::captionFont(font()));
    editRow->addWidget(editTitle_, 1);
    column->addLayout(editRow);

    editor_ = new QWidget(this);
    auto* editColumn = new QVBoxLayout(editor_);
    editColumn->setContentsMargins(0, 0, 0, 0);
    editColumn->setSpacing(6);
    // Takes the member pointer by reference, so the field it creates lands in titleField_ or
    // descriptionField_.
    auto addField = [&](const QString& label, QPlainTextEdit*& field) {
        auto* box = new QVBoxLayout;
        box->setSpacing(2);
        auto* caption = chrome::plainLabel(label, Tone::secondary, editor_);
        caption->setFont(chrome::styledFont(chrome::TextStyle::caption2, font()));
        box->addWidget(caption);
        field = new GrowingField(label, editor_);
        box->addWidget(field);
        editColumn->addLayout(box);
    };
    addField(QStringLiteral("Titel"), titleField_);
    addField(QStringLiteral("Beschreibung"), descriptionField_);
    auto* note = chrome::plainLabel(QStringLiteral("Nur eine lokale Vorschau — ändert nichts am Crawl-Ergebnis. Geht "
                                                   "ausschliesslich als Vorschlag in den Export, nie als Messwert."),
                                    Tone::orange, editor_, "serpNote");
    note->setFont(chrome::styledFont(chrome::TextStyle::caption2, font()));
    note->setWordWrap(true);
    editColumn->addWidget(note);
    column->addWidget(editor_);

    // Each keystroke is a draft; filling the fields programmatically blocks these signals.
    connect(titleField_, &QPlainTextEdit::textChanged, this, [this] {
        if (!hasRow()) return;
        // Hands over the stored texts as originals, so the first keystroke in the title starts a
        // draft that carries the crawled description.
        editStore_.setTitle(titleField_->toPlainText().toStdString(), *id_, storedTitle(), storedDescription());
    });
    connect(descriptionField_, &QPlainTextEdit::textChanged, this, [this] {
        if (!hasRow()) return;
        editStore_.setDescription(descriptionField_->toPlainText().toStdString(), *id_, storedTitle());
    });

    auto* preview = new QVBoxLayout;
    preview->setSpacing(6);
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("serpCard"));
    card_->setAttribute(Qt::WA_StyledBackground, true);
    QColor fill = toneColor(Tone::quaternary, palette());
    fill.setAlphaF(fill.alphaF() * 0.35);
    // The ID selector keeps the background off the labels inside the card, and HexArgb carries the
    // reduced alpha into the style sheet, which the plain colour name would drop.
    card_->setStyleSheet(QStringLiteral("#serpCard { background: %1; border-radius: 6px; }").arg(fill.name(QColor::HexArgb)));
    auto* cardColumn = new QVBoxLayout(card_);
    cardColumn->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    cardColumn->setSpacing(3);
    host_ = chrome::plainLabel(QString(), Tone::green, card_, "serpHost");
    host_->setFont(chrome::styledFont(chrome::TextStyle::caption2, font()));
    // A long host name is cut at the card's edge rather than widening the card.
    host_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    cardColumn->addWidget(host_);
    titleLine_ = new SerpSnippetLine(card_);
    cardColumn->addWidget(titleLine_);
    descriptionLine_ = new SerpSnippetLine(card_);
    cardColumn->addWidget(descriptionLine_);
    // The card takes the column's width up to its own maximum, the rest stays empty. Not an
    // alignment: an aligned item keeps its size hint's width while its height is reckoned for the
    // column's whole width, and the lines of a narrower card then lie over each other.
    auto* cardRow = new QHBoxLayout;
    cardRow->setSpacing(0);
    cardRow->addWidget(card_, 1);
    cardRow->addStretch(0);
    preview->addLayout(cardRow);

    // Creates a bar with its caption below and returns both through the references. Their contents
    // come from refresh().
    auto addGauge = [&](SerpGaugeBar*& bar, QLabel*& caption) {
        auto* gauge = new QVBoxLayout;
        gauge->setSpacing(2);
        bar = new SerpGaugeBar(this);
        gauge->addWidget(bar);
        caption = chrome::plainLabel(QString(), Tone::secondary, this);
        caption->setFont(chrome::styledFont(chrome::TextStyle::caption2, font()));
        caption->setWordWrap(true);
        gauge->addWidget(caption);
        preview->addLayout(gauge);
    };
    addGauge(titleBar_, titleCaption_);
    addGauge(descriptionBar_, descriptionCaption_);
    column->addLayout(preview);

    QPushButton* reset = inspector::linkButton(QStringLiteral("Vorschlag zurücksetzen"), this);
    // Dropping the draft triggers refresh() through the store's signal, but that does not touch
    // the fields, so they are refilled with the stored texts here.
    connect(reset, &QPushButton::clicked, this, [this] {
        if (!id_) return;
        editStore_.reset(*id_);
        fillFields();
    });
    reset_ = reset;
    column->addWidget(reset_, 0, Qt::AlignLeft);

    connect(&editStore_, &SerpEditStore::editsChanged, this, &SerpPreviewSection::refresh);
    refresh();
}

SerpPreviewSection::~SerpPreviewSection() = default;

QAbstractButton* SerpPreviewSection::deviceButton(SerpDevice device) const {
    return devices_->button(static_cast<int>(device));
}

void SerpPreviewSection::showRow(std::shared_ptr<const tessel::store::URLStore> store, URLID id) {
    // Compared before store_ is replaced. The store counts as well as the number, because the same
    // row number in another store is a different page.
    const bool sameRow = store == store_ && id_ && id_->rawValue == id.rawValue;
    store_ = std::move(store);
    id_ = id;
    // Edit mode ends when another row is shown, while showing the same row again keeps it. The
    // switch is set with signals blocked, as this method does the refilling itself.
    if (!sameRow) {
        editing_ = false;
        QSignalBlocker block(editSwitch_);
        editSwitch_->setChecked(false);
    }
    fillFields();
    refresh();
}

void SerpPreviewSection::setDevice(SerpDevice device) {
    device_ = device;
    // Needed when the call comes from code. After a click the button is already checked, and
    // setChecked() does not emit idClicked, so there is no loop.
    if (auto* button = deviceButton(device)) button->setChecked(true);
    refresh();
}

// Reached from the switch and from code. The early return makes a repeated call harmless, and the
// blocker keeps setChecked() from calling back into this method.
void SerpPreviewSection::setEditing(bool on) {
    if (editing_ == on) return;
    editing_ = on;
    {
        QSignalBlocker block(editSwitch_);
        editSwitch_->setChecked(on);
    }
    fillFields();
    refresh();
}

// The guard before reads by row: a store is set, a row is chosen and its number is below the row
// count. With 10 rows, 9 passes and 10 does not.
bool SerpPreviewSection::hasRow() const { return store_ && id_ && id_->rawValue < store_->count(); }

std::string SerpPreviewSection::storedTitle() const { return hasRow() ? store_->title(*id_) : std::string(); }

std::string SerpPreviewSection::storedDescription() const {
    return hasRow() ? store_->metaDescription(*id_) : std::string();
}

// Loads the draft if the row has one, otherwise the stored texts; without a row both fields become
// empty.
void SerpPreviewSection::fillFields() {
    // Showing a row must not create a draft, so the setters stay silent here.
    QSignalBlocker blockTitle(titleField_);
    QSignalBlocker blockDescription(descriptionField_);
    auto draft = hasRow() ? editStore_.editFor(*id_) : std::nullopt;
    titleField_->setPlainText(plain(draft ? draft->title : storedTitle()));
    descriptionField_->setPlainText(plain(draft ? draft->description : storedDescription()));
}

// For a title measured at 650 px on the desktop this gives "Titel: 650 / 600 px — wird
// abgeschnitten".
QString SerpPreviewSection::gaugeCaption(const QString& label, const SerpTruncation& result) {
    using tessel::parse::SerpPixelWidth;
    QString text = label + QStringLiteral(": %1 / %2 px")
                               .arg(SerpPixelWidth::wholePixels(result.fullWidthPixels))
                               .arg(SerpPixelWidth::wholePixels(result.maxPixels));
    if (result.wasTruncated) text += QStringLiteral(" — wird abgeschnitten");
    return text;
}

// Used when there is no description text but possibly a recorded width. 0 means none was captured;
// 1000 against a limit of 920 adds the note that it is over.
QString SerpPreviewSection::measuredCaption(std::uint16_t width, double limit) {
    if (width == 0) return QStringLiteral("Beschreibung: keine erfasst");
    QString text = QStringLiteral("Beschreibung: %1 / %2 px — Text nicht gespeichert, nur die Breite")
                       .arg(width)
                       .arg(static_cast<qint64>(std::trunc(limit)));
    if (width > limit) text += QStringLiteral(" (über der Grenze)");
    return text;
}

// Recomputes everything visible except the contents of the edit fields. It must stay free of
// writes to the edit store, whose change signal calls it.
void SerpPreviewSection::refresh() {
    const bool haveRow = hasRow();
    // A draft counts in edit mode alone. With the mode off the preview shows the crawled texts
    // again, while the draft stays in the edit store.
    auto draft = haveRow && editing_ ? editStore_.editFor(*id_) : std::nullopt;
    editor_->setVisible(editing_);
    reset_->setVisible(editing_ && haveRow && editStore_.isEdited(*id_));

    // The card is one result of the page: its lines are as wide as the page's, the title and the
    // description in the pixel sizes the gauges measure them at, each drawn as wide as measured.
    const double resultWidth = serp::resultWidth(device_);
    // Adds the padding on both sides: 600 + 20 = 620 px for desktop, 900 / 2 + 20 = 470 px for
    // mobile.
    card_->setMaximumWidth(static_cast<int>(std::ceil(resultWidth)) + 2 * cardPadding);
    host_->setText(haveRow ? plain(store_->host(*id_)) : QString());
    // Measures the cut text including its ellipsis, not the whole one, because this is what the
    // snippet line draws and stretches.
    const auto shown = [](const SerpTruncation& result, double fontSize) {
        return tessel::parse::SerpPixelWidth::pixelWidth(result.visibleText, fontSize);
    };

    const std::string title = draft ? draft->title : storedTitle();
    const auto titleResult = SerpTruncation::compute(title, serp::titleFontSize, serp::titleLimit(device_));
    QFont titleFont = font();
    titleFont.setPixelSize(static_cast<int>(serp::titleFontSize));
    titleLine_->setContent(titleResult.visibleText.empty() ? QStringLiteral("(kein Titel)") : plain(titleResult.visibleText),
                           titleFont, Tone::accent, serp::titleLines(device_), shown(titleResult, serp::titleFontSize),
                           resultWidth);

    // Bar and caption get the same `exceeded` flag, so they turn orange together.
    auto setGauge = [](SerpGaugeBar* bar, QLabel* caption, double fraction, bool exceeded, const QString& text) {
        bar->setState(fraction, exceeded);
        caption->setText(text);
        chrome::setTextTone(caption, exceeded ? Tone::orange : Tone::secondary);
    };
    auto fractionOf = [](const SerpTruncation& r) {
        // Capped at 1 for texts over the limit, and 0 for a limit of 0, which would otherwise
        // divide by zero.
        return r.maxPixels > 0 ? std::min(1.0, r.fullWidthPixels / r.maxPixels) : 0.0;
    };
    setGauge(titleBar_, titleCaption_, fractionOf(titleResult), titleResult.wasTruncated,
             gaugeCaption(QStringLiteral("Titel"), titleResult));

    const std::string description = draft ? draft->description : storedDescription();
    // In edit mode the text branch runs even for an empty description, so that its placeholder and
    // gauge react to the first character typed.
    if (!description.empty() || editing_) {
        const auto result =
            SerpTruncation::compute(description, serp::descriptionFontSize, serp::descriptionLimit(device_));
        QFont descriptionFont = font();
        descriptionFont.setPixelSize(static_cast<int>(serp::descriptionFontSize));
        descriptionLine_->setContent(result.visibleText.empty() ? QStringLiteral("(keine Beschreibung)")
                                                                : plain(result.visibleText),
                                     descriptionFont, Tone::secondary, serp::descriptionLines(device_),
                                     shown(result, serp::descriptionFontSize), resultWidth);
        descriptionLine_->setVisible(true);
        setGauge(descriptionBar_, descriptionCaption_, fractionOf(result), result.wasTruncated,
                 gaugeCaption(QStringLiteral("Beschreibung"), result));
    } else {
        descriptionLine_->setVisible(false);
        // The width column is indexed directly by row number, which haveRow has checked; without a
        // row the width is 0.
        const std::uint16_t width = haveRow ? store_->descriptionPixelWidth()[id_->rawValue] : 0;
        const double limit = serp::descriptionLimit(device_);
        // 460 px of 920 fill half the bar. Anything above the limit fills it completely and turns
        // it orange.
        setGauge(descriptionBar_, descriptionCaption_, std::min(1.0, width / limit), width > limit,
                 measuredCaption(width, limit));
    }
}

}  // namespace pelmora
