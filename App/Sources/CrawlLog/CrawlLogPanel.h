// CrawlLogPanel: the live crawl log under the window's main content. One row per fetch (time,
// duration, size, status, address, problem), newest at the bottom, a "Nur Probleme" switch,
// and a strip along the top edge that changes the panel's height by dragging.
//
// Thread: the GUI thread. The panel reads only the window's CrawlLogModel and writes only the
// height binding (while the user drags); the window keeps the height in its view state.
//
// Following the newest line: while the view is within 8 pixels of its end it follows; then each
// change of the log (a different number of lines, or a different newest line once the log is
// full and the count stays at 1000) scrolls to the end, at most once per 50 ms of the injected
// monotonic clock: a request inside that time is dropped, not postponed. Growth of the content
// alone never stops following; only the user's scrolling does. Scrolling back to the end
// resumes following and jumps to the newest line. Nothing scrolls when the panel first shows.
//
// The view state (filter, following, throttle, drag) lives as long as the panel: the window
// creates a fresh panel each time it shows the log again.
#pragma once

#include <QWidget>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <TesselNet/Clock.h>

#include <Common/Binding.h>

class QCheckBox;
class QLabel;
class QStackedWidget;
class QTableView;

namespace pelmora {

class CrawlLogModel;
class CrawlLogProblemFilter;
class CrawlLogResizeStrip;
class CrawlLogTableModel;

class CrawlLogPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr double shortestHeight = 120;
    static constexpr double tallestHeight = 420;
    static constexpr int followTolerance = 8;  // pixels between the view's end and the content's
    static constexpr std::chrono::milliseconds autoScrollInterval{50};

    // `clock` times the auto-scroll throttle; the steady clock when null.
    CrawlLogPanel(CrawlLogModel& log, Binding<double> height, std::shared_ptr<const tessel::net::Clock> clock = nullptr,
                  QWidget* parent = nullptr);
    ~CrawlLogPanel() override;

    // A stored height as the panel shows it: clamped to 120…420.
    static double shownHeight(double stored) noexcept;
    // The counter: "5 Zeilen · 1 Probleme", and once the log drops its oldest lines
    // "die neuesten 1.000 von 2.345 Zeilen · 522 Probleme", the problems of every line.
    static QString countText(std::int64_t kept, std::int64_t all, std::int64_t problems);

    bool isFollowingNewest() const noexcept { return following_; }
    bool problemsOnly() const noexcept;
    // Re-reads the height binding, for an owner that changed the stored value itself.
    void refreshHeight();

signals:
    // After each automatic scroll to the newest line (a dropped request emits nothing).
    void autoScrolledToNewest();

private:
    void buildEmptyHint();
    void buildTable();
    void onLogChanged();
    void refreshTexts();
    void onScrollValueChanged();
    void onScrollRangeChanged();
    void setFollowing(bool following);
    bool scrolledToEnd() const;
    void scrollToNewest();
    void onDragged(double translationY);

    CrawlLogModel& log_;
    Binding<double> height_;
    std::shared_ptr<const tessel::net::Clock> clock_;

    CrawlLogTableModel* tableModel_ = nullptr;
    CrawlLogProblemFilter* filter_ = nullptr;
    CrawlLogResizeStrip* strip_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* countLabel_ = nullptr;
    std::int64_t allProblems_ = 0;  // of every line since the log's start
    QCheckBox* problemsOnlyBox_ = nullptr;
    QTableView* table_ = nullptr;

    bool following_ = true;
    std::optional<tessel::net::Instant> lastAutoScrollAt_;
    std::optional<double> dragStartHeight_;
    // What the follow trigger last saw of the log.
    std::size_t seenCount_ = 0;
    std::int64_t seenNextID_ = 0;
};

}  // namespace pelmora
