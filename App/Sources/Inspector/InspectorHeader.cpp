/*
 * Builds the fixed head of the inspector for one row in a single pass, from the host down to the
 * findings line. The store is read during construction and its values are copied into labels and
 * closures, so another row needs a new header. Two static helpers compose the key figures and the
 * findings text. The redirect and findings lines are created only when they apply, and their
 * members stay null otherwise.
 */
#include <Inspector/InspectorHeader.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <TesselCore/PrintfFormat.h>
#include <TesselCore/ProcessMetrics.h>

#include <Common/Desktop.h>
#include <Common/ElidedLabel.h>
#include <Common/SymbolIcon.h>
#include <Common/ToneColor.h>
#include <Inspector/InspectorStatusBadge.h>
#include <Common/ChromeText.h>

namespace pelmora {

namespace store = tessel::store;
using tessel::core::printfFormat;

namespace {

// Formats without digit grouping, unlike chrome::groupedCount(): 1200 stays "1200".
QString plain(long long value) { return QString::fromStdString(printfFormat("%lld", {value})); }

// The findings line: an orange button without chrome inside a thin rounded frame.
class FindingsLine final : public QAbstractButton {
public:
    // The button's own text is never painted, since paintEvent() draws just the frame; the visible
    // text is the label in the layout.
    FindingsLine(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Zum Reiter Befunde"));
        const QColor orange = toneColor(Tone::orange, palette());
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(7, 3, 7, 3);
        row->setSpacing(5);
        const QFont caption2 = chrome::styledFont(chrome::TextStyle::caption2, font());
        // Both icons take the caption2 line height as their side, so they follow the font size.
        const int side = QFontMetrics(caption2).height();
        auto* icon = new QLabel(this);
        icon->setPixmap(symbolPixmap("exclamationmark.triangle.fill", side, orange));
        row->addWidget(icon, 0, Qt::AlignVCenter);
        QLabel* count = chrome::plainLabel(text, Tone::orange, this, "findingsCount");
        count->setFont(chrome::styledFont(chrome::TextStyle::caption, font()));
        row->addWidget(count, 0, Qt::AlignVCenter);
        row->addStretch(1);
        auto* chevron = new QLabel(this);
        chevron->setPixmap(symbolPixmap("chevron.right", side, toneColor(Tone::tertiary, palette())));
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        // Clicks on the icons or the label would otherwise land on those children and not on the
        // button. This has to come after the last child is created, because findChildren() sees
        // only those that exist by then.
        for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Both size hints rely on the layout installed by the constructor.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // QAbstractButton leaves paintEvent() pure virtual, so a subclass has to draw itself.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath frame;
        // The half-pixel inset centres the 1 wide pen inside the widget: at a width of 100 the
        // path runs from 0.5 to 99.5 and the stroke covers 0 to 1 and 99 to 100. Without it the
        // outer half would be cut off.
        frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawPath(frame);
    }
};

}  // namespace

// The id indexes the store's columns directly, so it must be a row of this store.
QString InspectorHeader::keyFigures(const store::URLStore& urls, store::URLID id) {
    QStringList parts;
    const auto row = static_cast<std::size_t>(id.rawValue);
    const std::int32_t length = urls.contentLength()[row];
    // The cast to unsigned is sound because the check has ruled out negative lengths. With a
    // length of 0 the text begins with the time, as in "120 ms · Tiefe 2".
    if (length >= 1) parts << QString::fromStdString(tessel::core::formatBytes(static_cast<std::uint64_t>(length)));
    parts << plain(urls.responseTimeMS()[row]) + QStringLiteral(" ms");
    parts << QStringLiteral("Tiefe ") + plain(urls.depth()[row]);
    return parts.join(QStringLiteral(" \u00B7 "));
}

// A count made by InspectorFindings::problemCount() already includes the rules, so 2 rules and 5
// problem lines read "2 Regeln · 7 Befunde", not 5.
QString InspectorHeader::findingsText(std::int64_t matchedRules, std::int64_t problemCount) {
    const QString findings = chrome::groupedCount(problemCount) + QStringLiteral(" Befunde");
    if (matchedRules < 1) return findings;
    return chrome::groupedCount(matchedRules) + QStringLiteral(" Regeln \u00B7 ") + findings;
}

// The row's id must lie within its store, as the columns are indexed without a check. The desktop
// is held by reference in the copy button's closure and must outlive the header.
InspectorHeader::InspectorHeader(const Row& row, Desktop& desktop, std::function<void()> showFindings, QWidget* parent)
    : QWidget(parent) {
    const store::URLStore& urls = row.store;
    const store::URLID id = row.id;
    // Taken once for both the copy button and the path's tooltip, so the full URL stays reachable
    // when the labels are cut.
    const QString absolute = QString::fromStdString(urls.absoluteString(id));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);

    // 1. host and copy button
    auto* hostLine = new QHBoxLayout();
    hostLine->setSpacing(8);
    // Cutting in the middle keeps both the start and the end of a long host readable.
    host_ = new ElidedLabel(QString::fromStdString(urls.host(id)), Qt::ElideMiddle, this);
    host_->setObjectName(QStringLiteral("host"));
    host_->setFont(chrome::styledFont(chrome::TextStyle::headline, font()));
    host_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hostLine->addWidget(host_, 1, Qt::AlignVCenter);
    copy_ = new QToolButton(this);
    copy_->setObjectName(QStringLiteral("copyURL"));
    copy_->setAutoRaise(true);
    copy_->setIcon(symbolIcon("doc.on.doc"));
    copy_->setToolTip(QStringLiteral("Vollständige URL kopieren"));
    // The button has an icon and no text, so assistive tools need a name from elsewhere.
    copy_->setAccessibleName(copy_->toolTip());
    connect(copy_, &QToolButton::clicked, this, [&desktop, absolute] { desktop.copyText(absolute); });
    hostLine->addWidget(copy_, 0, Qt::AlignVCenter);
    column->addLayout(hostLine);

    // 2. path with its query
    path_ = new ElidedLabel(QString::fromStdString(urls.path(id)), Qt::ElideMiddle, this);
    path_->setObjectName(QStringLiteral("path"));
    path_->setFont(chrome::monospacedFont(chrome::TextStyle::callout, font()));
    chrome::setTextTone(path_, Tone::secondary);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path_->setToolTip(chrome::plainToolTip(absolute));
    column->addWidget(path_);

    // 3. status and key figures
    auto* statusLine = new QHBoxLayout();
    statusLine->setSpacing(8);
    // The badge gets the failure along with the status code.
    badge_ = new InspectorStatusBadge(urls.statusCode()[id.rawValue], urls.failure(id), this);
    statusLine->addWidget(badge_, 0, Qt::AlignVCenter);
    figures_ = chrome::plainLabel(keyFigures(urls, id), Tone::secondary, this, "keyFigures");
    figures_->setFont(chrome::styledFont(chrome::TextStyle::caption, font()));
    statusLine->addWidget(figures_, 0, Qt::AlignVCenter);
    statusLine->addStretch(1);
    column->addLayout(statusLine);

    // 4. redirect target, only for a row of the store
    const store::URLID target = urls.redirectsTo()[id.rawValue];
    // Both tests have to pass before path(target) is read. In a store of 100 rows the last valid
    // target is 99, so 100 is turned down just like "none".
    if (target != store::URLID::none && static_cast<std::int64_t>(target.rawValue) < urls.count()) {
        auto* redirectLine = new QHBoxLayout();
        redirectLine->setSpacing(4);
        const QFont caption = chrome::styledFont(chrome::TextStyle::caption, font());
        auto* arrow = new QLabel(this);
        arrow->setPixmap(symbolPixmap("arrow.turn.down.right", QFontMetrics(caption).height(),
                                      toneColor(Tone::secondary, palette())));
        redirectLine->addWidget(arrow, 0, Qt::AlignVCenter);
        // Cut on the right, unlike the host and path, so the words "Weiterleitung auf" stay
        // visible in a narrow panel.
        redirect_ = new ElidedLabel(QStringLiteral("Weiterleitung auf ") + QString::fromStdString(urls.path(target)),
                                    Qt::ElideRight, this);
        redirect_->setObjectName(QStringLiteral("redirect"));
        redirect_->setFont(caption);
        chrome::setTextTone(redirect_, Tone::secondary);
        redirect_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        redirectLine->addWidget(redirect_, 1);
        column->addLayout(redirectLine);
    }

    // 5. findings line, from one problem on
    if (row.problemCount >= 1) {
        findings_ = new FindingsLine(findingsText(row.matchedRules, row.problemCount), this);
        findings_->setObjectName(QStringLiteral("findingsLine"));
        // The callback can be moved because this is its one use. An empty one is accepted, and the
        // click then does nothing.
        connect(findings_, &QAbstractButton::clicked, this, [showFindings = std::move(showFindings)] {
            if (showFindings) showFindings();
        });
        column->addWidget(findings_);
    }
}

}  // namespace pelmora
