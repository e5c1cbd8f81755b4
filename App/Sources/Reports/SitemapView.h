// SitemapView: the sitemap reconciliation panel: which listed addresses the crawl never
// reached, which do not answer 200, which carry noindex, which crawled pages no sitemap lists,
// and which sitemaps could not be read. It reads everything from the window's
// SitemapController and shows, in this order of precedence: nothing to compare, the comparison
// running, the results page, or a bare progress indicator.
//
// Evaluation: each time the panel is shown it asks the controller for the comparison over the
// window's current store; that request belongs to the panel's presence and is cancelled when
// the panel goes (a comparison already begun still completes). While shown it asks again when
// new sitemap data arrives or a comparison ended without a result, so adopted data never leaves
// the panel spinning. Read failures without addresses get the results page with the failures
// section and every other section empty; nothing is compared for them.
//
// A row of "Gecrawlt, aber in keiner Sitemap" leads to its row in the grid (the window's focus);
// no other row reacts to clicks. Ctrl+C copies the selected entries, one a line.
//
// GUI thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

#include <TesselStore/URLStore.h>

class QLabel;
class QListView;
class QStackedWidget;

namespace pelmora {

class UnavailableContent;
class SitemapController;
class SitemapPageModel;
class SitemapRowDelegate;

// What the panel reads of the window and asks it to do.
struct SitemapPaneSource {
    std::function<std::shared_ptr<const tessel::store::URLStore>()> store;
    std::function<void(tessel::store::URLID)> focus;
};

class SitemapView : public QWidget {
    Q_OBJECT

public:
    enum class State : std::uint8_t { empty, comparing, results, waiting };
    // Rows laid out per turn of the event loop.
    static constexpr int layoutBatch = 20'000;

    SitemapView(SitemapController& controller, SitemapPaneSource source, QWidget* parent = nullptr);
    ~SitemapView() override;

    State state() const noexcept { return state_; }
    QListView* list() const noexcept { return list_; }
    SitemapPageModel* pageModel() const noexcept { return pageModel_; }
    SitemapRowDelegate* delegate() const noexcept { return delegate_; }
    QLabel* headerCount() const noexcept { return headerCount_; }
    QLabel* headerTime() const noexcept { return headerTime_; }
    UnavailableContent* emptyState() const noexcept { return emptyState_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildResults();
    QWidget* buildProgress(const QString& label);
    void evaluate();
    void loadPage();
    void refresh();
    void copySelection() const;

    SitemapController& controller_;
    SitemapPaneSource source_;
    State state_ = State::empty;
    std::stop_source presence_;

    QStackedWidget* stack_ = nullptr;
    UnavailableContent* emptyState_ = nullptr;
    QWidget* comparing_ = nullptr;
    QWidget* waiting_ = nullptr;
    QWidget* results_ = nullptr;
    QLabel* headerCount_ = nullptr;
    QLabel* headerTime_ = nullptr;
    QListView* list_ = nullptr;
    SitemapPageModel* pageModel_ = nullptr;
    SitemapRowDelegate* delegate_ = nullptr;
};

}  // namespace pelmora
