// Every figure that leads to the grid says how many rows the grid then shows: the overview's
// tiles, funnel losses, top problems and status legend, and the sidebar's counts. Checked in
// the assembled window (offscreen) after a real loopback crawl of a small site with sitemap
// seeds, noindex PDFs, a redirect, error pages and links to another site (one of them
// unreachable), and again after a second crawl of it that is cancelled midway. Each figure is
// clicked as the user clicks it.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "LoopbackCrawlSupport.h"
#include "SettingsTestSupport.h"
#include "TesselNetTests/Support.h"
#include "WindowTestSupport.h"
#include <Common/ManualTaskTimer.h>
#include <Common/Preferences.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <DataGrid/GridView.h>
#include <DataGrid/TesselTableView.h>
#include <Overview/OverviewView.h>
#include <Overview/OverviewWidgets.h>
#include <Sidebar/SidebarModel.h>
#include <Sidebar/SidebarView.h>
#include <Window/MainWindowModel.h>
#include <Window/MainWindowView.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

// Holds a request until opened (at most 30 s), so a crawl can be cancelled while it runs.
class Gate {
public:
    // Because open_ is the condition, a request that comes after open() passes at once and a
    // spurious wakeup does not end the wait. The result of wait_for is ignored, so after 30 s the
    // handler simply goes on and answers.
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, 30s, [this] { return open_; });
    }
    // The flag changes under the mutex, so a waiter that has just found it false cannot miss the
    // notification. Nothing sets it back: once opened, the gate lets every later request through.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// The strings go into the HTML unescaped, so callers pass ready markup as body and head; head
// lands behind the title, where the robots and description tags belong.
std::string page(const std::string& title, const std::string& body, const std::string& head = {}) {
    return "<!doctype html><html lang=\"de\"><head><title>" + title + "</title>" + head + "</head><body>" + body +
           "</body></html>";
}

// The address is its own link text, and the trailing space keeps links apart when they are strung
// together.
std::string link(const std::string& to) { return "<a href=\"" + to + "\">" + to + "</a> "; }

// The site under test and the other site it links to.
struct SmallSite {
    // Declared before the two servers, because members are destroyed in reverse order: the
    // handlers of the site use the gate and both flags, which therefore have to outlive it.
    Gate gate;
    // Atomic, as are the requests' marks in slowPageAsked, because the test's thread and the
    // server's handler threads share them.
    std::atomic<bool> holdSlowPage{false};
    // Set once a request for /langsam is really being held, and never cleared. True therefore
    // means that a crawl is stuck at that page, or has been.
    std::atomic<bool> slowPageAsked{false};
    tessel::net::test::LoopbackServer other;
    tessel::net::test::LoopbackServer site;

    SmallSite() {
        other.server().Get("/extern", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(page("Fremde Seite", "<p>Anderswo.</p>"), "text/html; charset=utf-8");
        });
        other.server().Get("/extern-fehlt", [](const httplib::Request&, httplib::Response& r) {
            r.status = 404;
            r.set_content(page("404 Not Found", "<p>Fehlt.</p>"), "text/html; charset=utf-8");
        });
        // Has to run before the pages below are put together, since their links contain the port
        // of this server.
        other.start();
        const std::string otherBase = "http://127.0.0.1:" + std::to_string(other.port());

        // The handler keeps its own copy of the content, because it answers long after the
        // constructor and its temporaries are gone.
        const auto html = [this](const std::string& path, std::string content) {
            site.server().Get(path, [content](const httplib::Request&, httplib::Response& r) {
                r.set_content(content, "text/html; charset=utf-8");
            });
        };
        // The text is built for each request, not here: base() needs the port of the site, and the
        // site starts only at the end of the constructor. The sitemap does the same.
        site.server().Get("/robots.txt", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content("User-agent: *\nAllow: /\nSitemap: " + base() + "/sitemap.xml\n", "text/plain");
        });
        site.server().Get("/sitemap.xml", [this](const httplib::Request&, httplib::Response& r) {
            std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                              "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
            // The list overlaps with the links on purpose of variety: /nur-sitemap is linked from
            // no page, /bericht.pdf is both listed and linked, and /anhang.pdf is left out and
            // found through its link alone.
            for (const char* path : {"/", "/a", "/tief/b", "/tief/tiefer/c", "/nur-sitemap", "/bericht.pdf"}) {
                xml += "<url><loc>" + base() + path + "</loc></url>";
            }
            r.set_content(xml + "</urlset>", "application/xml");
        });
        html("/", page("Start", link("/a") + link("/alt") + link("/fehlt") + link("/kaputt") + link("/bericht.pdf") +
                                    link("/anhang.pdf") + link("/intern-noindex") + link("/langsam") +
                                    link(otherBase + "/extern") + link(otherBase + "/extern-fehlt") +
                                    link("http://127.0.0.1:9/unerreichbar"),
                           "<meta name=\"description\" content=\"Die Startseite.\">"));
        html("/a", page("Seite A", link("/tief/b") + link("/")));
        html("/tief/b", page("Seite B", link("/tief/tiefer/c")));
        html("/tief/tiefer/c", page("Seite C", link("/")));
        html("/nur-sitemap", page("Nur in der Sitemap", "<p>Von keiner Seite verlinkt.</p>"));
        html("/neu", page("Neue Seite", link("/")));
        html("/intern-noindex", page("Nicht indexieren", link("/"), "<meta name=\"robots\" content=\"noindex\">"));
        // No page links to /neu and the sitemap does not list it, so the crawl reaches it only by
        // following this redirect.
        site.server().Get("/alt", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/neu", 301); });
        site.server().Get("/fehlt", [](const httplib::Request&, httplib::Response& r) {
            r.status = 404;
            r.set_content(page("404 Not Found", "<p>Fehlt.</p>"), "text/html; charset=utf-8");
        });
        site.server().Get("/kaputt", [](const httplib::Request&, httplib::Response& r) {
            r.status = 500;
            r.set_content(page("Serverfehler", "<p>Kaputt.</p>"), "text/html; charset=utf-8");
        });
        // A PDF has no HTML head for a robots tag, so its noindex comes as a response header.
        // /intern-noindex covers the other way, the meta tag.
        for (const char* pdf : {"/bericht.pdf", "/anhang.pdf"}) {
            site.server().Get(pdf, [](const httplib::Request&, httplib::Response& r) {
                r.set_header("X-Robots-Tag", "noindex");
                r.set_content("%PDF-1.4\n%%EOF\n", "application/pdf");
            });
        }
        // The flag is set before the wait, otherwise the test could not learn that the crawl has
        // reached this page until the page was answered. With holdSlowPage off, the page answers
        // at once like the others.
        site.server().Get("/langsam", [this](const httplib::Request&, httplib::Response& r) {
            if (holdSlowPage) {
                slowPageAsked = true;
                gate.wait();
            }
            r.set_content(page("Langsam", link("/")), "text/html; charset=utf-8");
        });
        site.start();
    }
    // Runs before the servers are destroyed, so a handler still held at the gate gets free and
    // does not keep a stopping server waiting for up to 30 s. This also covers a test that ends
    // early on a failed assertion.
    ~SmallSite() { gate.open(); }

    // Meaningful only once the site has started. There is no slash at the end, so callers append
    // paths that begin with one.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(site.port()); }
};

using pelmora::testing::NoGreenService;

// "1.234" as the views write counts; nothing for "–" and other text.
std::optional<std::int64_t> shownCount(QString text) {
    // The dot is taken as a thousands separator wherever it stands: "1.234" gives 1234, but "1.5"
    // would give 15, so this is for whole counts only. Empty text or a unit behind the number
    // gives nothing.
    text.remove(QLatin1Char('.'));
    bool ok = false;
    const std::int64_t value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// "− 3 Grund" of a funnel row: the rows lost there.
std::optional<std::int64_t> lostCount(const QString& text) {
    // "− 3 Grund" splits into "−", "3" and "Grund", and the second word is the count. The space
    // after the sign matters: in "−3 Grund" the second word would be "Grund", which gives no
    // count.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.size() >= 2 ? shownCount(words[1]) : std::nullopt;
}

class FiguresMatchGrid : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored preferences outlive a window, so they are cleared before the settings are loaded
        // below and again in TearDown; the layout then does not depend on which test ran before.
        testing::clearPreferences();
        // The timer and the window get one and the same clock, and both are in place before the
        // window is built, since it receives them through its options.
        timer->setClock(clock);
        MainWindowView::Options options;
        options.environment.timer = timer;
        options.environment.clock = clock;
        options.runSchedule = false;
        QSettings settings;
        window = std::make_unique<MainWindowView>(MainWindowView::ViewSettings::load(settings), std::move(options));
        CrawlSettings crawl = testing::quickSettings();
        // Without sitemap seeds the crawl would never meet /nur-sitemap.
        crawl.seedsFromSitemaps = true;
        window->model().crawlSettingsStore().setSettings(crawl);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Watches the sidebar's model from here on and checks its signals and indexes for
        // consistency, also while the crawls change its rows.
        sidebarTester = std::make_unique<QAbstractItemModelTester>(&window->sidebar()->sidebarModel());
        testing::pumpEvents(20);
    }
    void TearDown() override {
        // The tester goes first, as the model it watches belongs to the window.
        sidebarTester.reset();
        window.reset();
        testing::clearPreferences();
    }

    MainWindowModel& model() { return window->model(); }

    // The long default limit serves waits for a crawl; waits for a grid after a click pass 10'000
    // instead, because some sidebar rows lead to no grid and each of them uses up its whole limit.
    bool settle(const std::function<bool()>& done, int timeoutMs = 120'000) {
        return testing::settleWithManualTime(*timer, done, timeoutMs);
    }
    // The crawl and everything the window loads after it have ended.
    bool crawlDone() {
        // Both conditions are needed, as the progress can be gone while the store still takes in
        // rows. Pumping events afterwards gives updates that are already queued their turn before
        // figures are read.
        if (!settle([&] { return !model().crawlProgress() && !model().isStoreGrowing(); })) return false;
        testing::pumpEvents(50);
        return true;
    }

    // Null whenever the centre shows another view, which makes it the test for whether the
    // overview is back.
    OverviewView* overviewPane() const { return qobject_cast<OverviewView*>(window->centreView()); }
    // The rows the grid shows, or -1 when the centre shows no grid.
    int gridRows() {
        // An empty grid gives 0 and is thus distinct from no grid at all, so a figure of 0 can be
        // compared too.
        auto* grid = qobject_cast<GridView*>(window->centreView());
        if (grid == nullptr || grid->table() == nullptr) return -1;
        QAbstractItemModel* rows = grid->table()->model();
        // This function is polled while waiting, so the tester is made anew only when the grid has
        // another model. The old pointer is merely compared, not followed.
        if (tested != rows) {
            gridTester = std::make_unique<QAbstractItemModelTester>(rows);
            tested = rows;
        }
        return rows->rowCount();
    }

    // Collected rather than reported on the spot, so one run names all figures that disagree.
    struct Mismatch {
        QString figure;
        std::int64_t shown;
        int rows;
    };

    // Clicks each clickable overview row of `kind` in turn and compares its figure, read by
    // `figure`, with the grid's rows that the click shows.
    template <class Row>
    void checkOverviewRows(const QString& kind, const std::function<std::optional<std::int64_t>(Row&)>& figure,
                           const std::function<QString(Row&)>& name, std::vector<Mismatch>& mismatches, int& checked) {
        // A click replaces the overview by a grid, so rows found in one round are not used in the
        // next: each round goes back to the overview, collects the rows again and takes the i-th.
        // The loop ends when i reaches their number, at once if there are none.
        for (int i = 0;; ++i) {
            model().select(SidebarItem::overview());
            // A failed ASSERT leaves only this function; the caller goes on with the next kind of
            // row.
            ASSERT_TRUE(settle([&] { return overviewPane() != nullptr; }));
            testing::pumpEvents(5);
            QList<Row*> rows;
            for (Row* row : overviewPane()->findChildren<Row*>(kind)) {
                // Visibility is asked relative to the pane, so a row that is merely scrolled out
                // of view counts, while one hidden by itself or by a parent within the pane does
                // not.
                if (row->isVisibleTo(overviewPane()) && row->clickable()) rows.push_back(row);
            }
            if (i >= rows.size()) return;
            Row& row = *rows[i];
            // Figure and name are read before the click, since the row may not survive the change
            // of view.
            const std::optional<std::int64_t> shown = figure(row);
            const QString label = kind + QStringLiteral(" ") + name(row);
            if (!shown) {
                ADD_FAILURE() << label.toStdString() << ": no figure";
                continue;
            }
            QTest::mouseClick(&row, Qt::LeftButton, {}, row.rect().center());
            // The overview was in the centre just before, so a grid here can only come from this
            // click.
            ASSERT_TRUE(settle([&] { return gridRows() >= 0; }, 10'000)) << label.toStdString() << " leads to no grid";
            testing::pumpEvents(5);
            ++checked;
            if (gridRows() != *shown) mismatches.push_back({label, *shown, gridRows()});
        }
    }

    // The sidebar's rows of problems and slices with a count: each count against the grid.
    void checkSidebar(std::vector<Mismatch>& mismatches, int& checked) {
        // Works in two steps: first the tree is walked and the rows with a count are noted, then
        // they are clicked one by one. No click thus changes the view in the middle of the walk.
        SidebarView& sidebar = *window->sidebar();
        SidebarModel& items = sidebar.sidebarModel();
        // The stack starts with the invalid index, which stands for the root. Every row found is
        // pushed as a parent in turn, so rows at any depth are reached without recursion.
        std::vector<QModelIndex> pending{QModelIndex()};
        std::vector<QModelIndex> counted;
        while (!pending.empty()) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            for (int r = 0; r < items.rowCount(parent); ++r) {
                const QModelIndex index = items.index(r, 0, parent);
                pending.push_back(index);
                const std::optional<SidebarItem> item = items.item(index);
                if (!item || (item->kind() != SidebarItem::Case::problem && item->kind() != SidebarItem::Case::slice)) continue;
                if (shownCount(index.data(SidebarModel::CountTextRole).toString())) counted.push_back(index);
            }
        }
        for (const QModelIndex& at : counted) {
            const QPersistentModelIndex index(at);
            const std::int64_t shown = *shownCount(index.data(SidebarModel::CountTextRole).toString());
            const QString label = QStringLiteral("sidebar ") + index.data(Qt::DisplayRole).toString();
            // The click goes to a position in the viewport, so a row further down has to be
            // scrolled in before its rectangle is asked for.
            sidebar.scrollTo(index);
            QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, {}, sidebar.visualRect(index).center());
            if (!settle([&] { return gridRows() >= 0; }, 10'000)) continue;  // a view of its own
            testing::pumpEvents(5);
            ++checked;
            if (gridRows() != shown) mismatches.push_back({label, shown, gridRows()});
        }
    }

    // Goes through the tiles, then the three kinds of labelled rows, then the sidebar. The count
    // in checked runs on through all of them, so the caller must set it to 0.
    std::vector<Mismatch> everyFigure(int& checked) {
        std::vector<Mismatch> mismatches;
        checkOverviewRows<overview::Tile>(
            QStringLiteral("overviewTile"), [](overview::Tile& tile) { return shownCount(tile.value()); },
            [](overview::Tile& tile) { return tile.label(); }, mismatches, checked);
        // Makes the two readers for a row whose texts sit in child labels, found by object name.
        // For a problem row, "problemCount" showing "1.234" gives the figure 1234 and
        // "problemTitle" the name. The captured pointers are string literals, so they stay valid.
        const auto labelled = [](const char* count, const char* title) {
            return std::pair<std::function<std::optional<std::int64_t>(overview::ClickableRow&)>,
                             std::function<QString(overview::ClickableRow&)>>(
                [count](overview::ClickableRow& row) {
                    auto* label = row.findChild<QLabel*>(QString::fromLatin1(count));
                    // The empty optional is spelled out because both returns of the lambda must
                    // have the same type. A row without this label is then reported as having no
                    // figure.
                    if (label == nullptr) return std::optional<std::int64_t>();
                    // Only the funnel's label has a sign before its number and a reason behind it;
                    // the other two hold the bare count.
                    return QString::fromLatin1(count) == QStringLiteral("funnelLoss") ? lostCount(label->text())
                                                                                       : shownCount(label->text());
                },
                [title](overview::ClickableRow& row) {
                    auto* label = row.findChild<QLabel*>(QString::fromLatin1(title));
                    return label != nullptr ? label->text() : QString();
                });
        };
        for (const auto& [kind, count, title] : {std::tuple{"funnelRow", "funnelLoss", "funnelLabel"},
                                                 std::tuple{"problemRow", "problemCount", "problemTitle"},
                                                 std::tuple{"legendRow", "legendCount", "legendLabel"}}) {
            const auto [figure, name] = labelled(count, title);
            checkOverviewRows<overview::ClickableRow>(QString::fromLatin1(kind), figure, name, mismatches, checked);
        }
        checkSidebar(mismatches, checked);
        return mismatches;
    }

    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    std::shared_ptr<tessel::net::ManualClock> clock = std::make_shared<tessel::net::ManualClock>();
    NoGreenService noGreen;
    std::unique_ptr<MainWindowView> window;
    std::unique_ptr<QAbstractItemModelTester> sidebarTester;
    std::unique_ptr<QAbstractItemModelTester> gridTester;
    QAbstractItemModel* tested = nullptr;
};

TEST_F(FiguresMatchGrid, EveryFigureThatLeadsToTheGridCountsTheRowsItShows) {
    // Local to the test body, so the servers are gone before TearDown destroys the window.
    SmallSite site;
    struct Pass {
        const char* name;
        bool cancelled;
        int minimumFigures;  // a window that offered fewer has lost its figures
    };
    const Pass passes[] = {
        {"a finished crawl", false, 15},
        {"a second crawl, cancelled midway", true, 5},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        model().setStartURL(QString::fromStdString(site.base() + "/"));
        // Off in the first pass, so slowPageAsked stays false there and the wait below can only be
        // ended by a request of the second crawl.
        site.holdSlowPage = pass.cancelled;
        model().startCrawl(false);
        if (pass.cancelled) {
            // The slow page holds the crawl open; most rows are in by then.
            ASSERT_TRUE(settle([&] { return site.slowPageAsked.load() && model().store()->count() >= 8; }));
            // Cancelling does not open the gate: the held handler waits on until the site is
            // destroyed or its 30 s are over.
            model().cancelCrawl();
        }
        ASSERT_TRUE(crawlDone());
        // With an empty store, figures and grid could agree on 0 throughout and prove nothing.
        ASSERT_GT(model().store()->count(), 3);

        int checked = 0;
        const std::vector<Mismatch> mismatches = everyFigure(checked);
        // Counts each figure that led to a grid, whether it matched or not.
        EXPECT_GE(checked, pass.minimumFigures);
        for (const Mismatch& m : mismatches) {
            ADD_FAILURE() << m.figure.toStdString() << ": the figure says " << m.shown << ", the grid shows " << m.rows;
        }
    }
}

}  // namespace
}  // namespace pelmora
