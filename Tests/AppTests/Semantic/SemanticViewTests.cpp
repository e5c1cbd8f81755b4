// The semantic pane over a real SemanticController whose embedding requests go to the scripted
// stand-in service (pages about shoes, about trousers and the rest point three ways): the settings rows and the key field, the embedding row, the result
// areas of both panes with their precedence, the rows and the cluster list, the threshold
// slider and the percentage texts (German locale, as every app test runs).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <TesselIntegrations/CredentialStore.h>
#include <TesselStore/RowIndex.h>

#include "AppTestSupport.h"
#include "Semantic/ScriptedEmbeddingTransport.h"
#include "Semantic/SemanticTestSupport.h"
#include "SettingsTestSupport.h"
#include <Common/ElidedLabel.h>
#include <Common/UnavailableContent.h>
#include <CrawlSettings/SecretBackend.h>
#include <Semantic/APIKeyField.h>
#include <Semantic/EmbeddingSecretStore.h>
#include <Semantic/SemanticClusterMap.h>
#include <Semantic/SemanticClusterPane.h>
#include <Semantic/SemanticController.h>
#include <Semantic/SemanticRows.h>
#include <Semantic/SemanticView.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using tessel::integrations::EmbeddingProvider;
using tessel::store::URLID;
using Settings = SemanticController::Settings;

// Drives the semantic pane through its real widgets and checks both what it shows and what reaches
// the controller. The fixture plays the window: its callbacks count requests, forward them to the
// controller over a fixed five-page store and collect the ids the pane wants focused. Embedding
// answers come from a scripted service with one axis per topic, so similarities are exactly 1 or
// 0. Work is asynchronous, so helpers click and then call settle(), which turns the event loop and
// the manual clock until the controller is idle.
class SemanticViewTest : public ::testing::Test {
protected:
    // Preferences and secret backend are replaced first, so the controller and the view start from
    // blank settings and an empty key store.
    void SetUp() override {
        testing::clearPreferences();
        previousSecrets = EmbeddingSecretStore::backend();
        EmbeddingSecretStore::setBackend(secrets);
        SemanticController::Setup setup;
        setup.transport = service;
        setup.credentials = std::make_shared<tessel::integrations::InMemoryCredentialStore>();
        setup.timer = timer;
        controller = std::make_unique<SemanticController>(std::move(setup));
        makeView();
    }
    void TearDown() override {
        // Lets go of a request that a failed test may have left held, before the objects waiting
        // for it are destroyed.
        service->release();
        // The view was built on *controller, so it has to go first.
        view.reset();
        controller.reset();
        EmbeddingSecretStore::setBackend(previousSecrets);
        testing::clearPreferences();
    }

    // Also called in mid-test to replace the pane; the controller and its state survive, only the
    // view is new.
    void makeView() {
        view.reset();
        SemanticPaneWindow window;
        // Reports the fixture's own number, not store->count(), so a test can pretend the store is
        // empty without exchanging it.
        window.storeRows = [this] { return rows; };
        const auto all = [this] { return tessel::store::RowIndex::identityUpTo(store->count()); };
        // The completion callback stays empty because settle() watches isBusy() instead. The
        // generation is fixed at 1 since the store does not change during a test.
        window.ensureEmbedded = [this, all] { controller->ensureEmbedded(store, all(), 1, {}); };
        window.search = [this, all] {
            // Counted before the controller is asked, so the counter shows what the pane requested
            // even if the controller turns it down.
            ++searches;
            controller->search(store, all(), 1, {});
        };
        window.cluster = [this, all] {
            ++clusterings;
            controller->cluster(store, all(), 1, {});
        };
        window.focus = [this](URLID id) { focused.push_back(id); };
        view = std::make_unique<SemanticView>(*controller, std::move(window));
        view->resize(900, 900);
        view->show();
        // Key clicks and isVisible() checks need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Runs the event loop (and the clustering's pause) until the controller is idle again.
    bool settle() {
        // The bound turns a controller that stays busy into a false result instead of a hanging
        // test. Events are pumped before the check so that work queued by the preceding click gets
        // its turn.
        for (int turn = 0; turn < 2000; ++turn) {
            testing::pumpEvents(2);
            timer->advance(SemanticController::clusterPause);
            if (!controller->isBusy()) return true;
        }
        return false;
    }
    void embed() {
        view->embedButton()->click();
        ASSERT_TRUE(settle());
        // Four of the five pages: /leer has no text to embed. On failure the controller's status
        // is printed, as it may tell why the pass ended early.
        ASSERT_EQ(controller->embeddedPages().size(), 4u) << controller->status().value_or(QString()).toStdString();
    }
    void search(const QString& query) {
        // Cleared first because keyClicks types into the existing text; a second search would
        // otherwise extend the first query.
        view->queryField()->clear();
        QTest::keyClicks(view->queryField(), query);
        view->searchButton()->click();
        ASSERT_TRUE(settle());
    }
    void cluster() {
        // The mode comes first, so that the button clicked next belongs to the visible pane.
        view->modusButton(SemanticView::Modus::cluster)->click();
        view->clusterPane()->clusterButton()->click();
        ASSERT_TRUE(settle());
        // A few more turns deliver events posted as the controller became idle, before a test
        // reads rows or clicks on the map.
        testing::pumpEvents(5);
    }
    // Another controller reads what this one persisted.
    static Settings stored() { return SemanticController().settings(); }
    // Asks about visibility relative to the view: false once the widget or a parent below the view
    // is hidden, whatever the state of the window itself.
    bool shown(const QWidget* widget) const { return widget->isVisibleTo(view.get()); }

    std::shared_ptr<SecretBackend> previousSecrets;
    std::shared_ptr<InMemorySecretBackend> secrets = std::make_shared<InMemorySecretBackend>();
    std::shared_ptr<testing::ScriptedEmbeddingTransport> service = [] {
        auto transport = std::make_shared<testing::ScriptedEmbeddingTransport>();
        // Pages and queries pass through the same function, so the query "Schuh" gets {1, 0, 0}
        // and matches both shoe pages with 1 and the others with 0. The match is case-sensitive
        // and the first hit wins.
        transport->vectorFor = [](const std::string& text) {
            if (text.find("Schuh") != std::string::npos) return std::vector<double>{1, 0, 0};
            if (text.find("Hose") != std::string::npos) return std::vector<double>{0, 1, 0};
            return std::vector<double>{0, 0, 1};
        };
        return transport;
    }();
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    // Two pages about shoes, one about trousers, a contact page known by its H1 only, and one
    // without title, H1 or description (left out of the sample).
    std::shared_ptr<const tessel::store::URLStore> store = testing::semanticStore({
        {"/schuhe/rot", "Schuh <b>rot</b>", {}, {}},
        {"/schuhe/blau", "Schuh blau", {}, {}},
        {"/hosen", "Hose lang", {}, {}},
        {"/kontakt", {}, "Kontakt und Anfahrt", {}},
        {"/leer", {}, {}, {}},
    });
    // Equals the number of rows in the store above; tests set it to 0 to get the placeholder.
    std::int64_t rows = 5;
    int searches = 0;
    int clusterings = 0;
    std::vector<URLID> focused;
    std::unique_ptr<SemanticController> controller;
    // Declared after the controller, so that destruction in reverse order also drops the view
    // first.
    std::unique_ptr<SemanticView> view;
};

TEST_F(SemanticViewTest, StoreWithoutRowsShowsOnlyThePlaceholder) {
    rows = 0;
    // Changing the number sends no signal; the pane notices it only when told to refresh.
    view->refresh();
    EXPECT_TRUE(view->showsPlaceholder());
    EXPECT_TRUE(view->placeholder()->isVisible());
    EXPECT_EQ(view->placeholder()->title(), QStringLiteral("Keine Semantik"));
    EXPECT_EQ(view->placeholder()->description(), QStringLiteral("Noch kein Crawl geladen."));
    EXPECT_EQ(view->placeholder()->symbol(), "point.3.connected.trianglepath.dotted");
    EXPECT_FALSE(view->modelField()->isVisible()) << "no settings are reachable";
    rows = 5;
    view->refresh();
    EXPECT_FALSE(view->showsPlaceholder());
    EXPECT_TRUE(view->modelField()->isVisible());
}

TEST_F(SemanticViewTest, ProviderSwitchSwapsOnlyTheDefaultModelsAndStoresEverySwitch) {
    struct Case {
        const char* model;
        EmbeddingProvider to;
        const char* expected;
    };
    // A model name is replaced only if it is the default of the provider being left. In the first
    // case ollama's "nomic-embed-text" becomes "text-embedding-3-small"; in the last one the same
    // name is left under openAI, where it is not the default, and so stays.
    const Case cases[] = {
        {"nomic-embed-text", EmbeddingProvider::openAI, "text-embedding-3-small"},
        {"text-embedding-3-small", EmbeddingProvider::ollama, "nomic-embed-text"},
        {"mein-modell", EmbeddingProvider::openAI, "mein-modell"},
        {"mein-modell", EmbeddingProvider::ollama, "mein-modell"},
        {"nomic-embed-text", EmbeddingProvider::ollama, "nomic-embed-text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Settings start;
        // Starts at the opposite provider, so that the click is a real switch in every case.
        start.providerRaw = c.to == EmbeddingProvider::openAI ? "ollama" : "openAI";
        start.model = c.model;
        // Address and sample size differ from the defaults, so comparing the whole struct would
        // reveal a switch that resets them.
        start.baseURL = "http://127.0.0.1:9";
        start.sampleSize = 100;
        controller->setSettings(start);
        view->providerButton(c.to)->click();
        Settings expected = start;
        expected.providerRaw = c.to == EmbeddingProvider::openAI ? "openAI" : "ollama";
        expected.model = c.expected;
        EXPECT_EQ(controller->settings(), expected);
        EXPECT_EQ(stored(), expected);
        EXPECT_EQ(view->modelField()->text(), QString::fromStdString(c.expected));
        EXPECT_TRUE(view->providerButton(c.to)->isChecked());
    }
}

TEST_F(SemanticViewTest, ProviderDecidesPlaceholderKeyRowAndHintAndUnknownOnesCountAsOllama) {
    const QString ollamaHint = QStringLiteral(
        "Läuft auf diesem Rechner über Ollama — die Seiteninhalte verlassen ihn nicht. Voraussetzung: Ollama läuft, "
        "und das Modell ist gezogen.");
    const QString openAIHint = QStringLiteral(
        "Je Seite eine Anfrage gegen dein OpenAI-Konto — die Inhalte gehen an den Anbieter. Kosten trägst du.");
    struct Case {
        const char* providerRaw;
        bool openAI;
    };
    // The raw name is matched exactly: "openai" in lower case and the empty string both fall back
    // to Ollama, with the key row hidden.
    for (const Case c : {Case{"ollama", false}, Case{"openAI", true}, Case{"openai", false}, Case{"", false}}) {
        SCOPED_TRACE(c.providerRaw);
        Settings settings;
        settings.providerRaw = c.providerRaw;
        controller->setSettings(settings);
        EXPECT_EQ(view->providerButton(EmbeddingProvider::openAI)->isChecked(), c.openAI);
        EXPECT_EQ(view->providerButton(EmbeddingProvider::ollama)->isChecked(), !c.openAI);
        EXPECT_EQ(view->modelField()->placeholderText(),
                  c.openAI ? QStringLiteral("text-embedding-3-small") : QStringLiteral("nomic-embed-text"));
        EXPECT_EQ(shown(view->keyRow()), c.openAI);
        EXPECT_EQ(view->providerHint()->text(), c.openAI ? openAIHint : ollamaHint);
    }
    EXPECT_EQ(view->baseURLField()->placeholderText(), QStringLiteral("Standard des Anbieters"));
}

TEST_F(SemanticViewTest, EveryKeystrokeAndSampleChoiceIsStoredAtOnce) {
    view->modelField()->setFocus();
    // Selecting the text makes the first key replace the default model instead of adding to it.
    view->modelField()->selectAll();
    QTest::keyClicks(view->modelField(), QStringLiteral("mxb"));
    EXPECT_EQ(controller->settings().model, "mxb");
    // Read back without Return or a change of focus, so each edit has to be persisted as it
    // happens.
    EXPECT_EQ(stored().model, "mxb");
    QTest::keyClicks(view->baseURLField(), QStringLiteral("http://gpu.test"));
    EXPECT_EQ(stored().baseURL, "http://gpu.test");
    EXPECT_EQ(view->sampleButton(200)->isChecked(), true);
    view->sampleButton(500)->click();
    EXPECT_EQ(stored().sampleSize, 500);
    EXPECT_EQ(view->sampleButton(500)->text(), QStringLiteral("500 Seiten"));
    // A size the picker does not offer checks none of its segments.
    Settings odd = controller->settings();
    // 500 was checked just before; taking over 7 must clear that segment too, not leave the old
    // choice standing.
    odd.sampleSize = 7;
    controller->setSettings(odd);
    for (const std::int64_t size : SemanticView::stichprobenGroessen) EXPECT_FALSE(view->sampleButton(size)->isChecked());
}

TEST_F(SemanticViewTest, KeyFieldSavesRemovesAndNeverSavesWhatLoeschenFindsTyped) {
    Settings openAI;
    openAI.providerRaw = "openAI";
    controller->setSettings(openAI);
    APIKeyField& key = *view->keyField();
    EXPECT_EQ(key.field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(key.field()->placeholderText(), QStringLiteral("sk-…"));
    EXPECT_EQ(key.button()->text(), QStringLiteral("Sichern"));
    EXPECT_FALSE(key.button()->isEnabled());
    QTest::keyClicks(key.field(), QStringLiteral("  "));
    EXPECT_FALSE(key.button()->isEnabled()) << "blanks only";
    // Typed behind the two blanks, so the field now holds "  sk-test ". The stored key below is
    // "sk-test": blanks are cut at both ends.
    QTest::keyClicks(key.field(), QStringLiteral("sk-test "));
    ASSERT_TRUE(key.button()->isEnabled());
    key.button()->click();
    EXPECT_EQ(EmbeddingSecretStore::load(), std::optional<std::string>("sk-test"));
    EXPECT_TRUE(controller->hasAPIKey());
    EXPECT_TRUE(key.field()->text().isEmpty());
    // A saved key is shown only through this placeholder; the field itself is emptied and does not
    // display it.
    EXPECT_EQ(key.field()->placeholderText(), QStringLiteral("•••••••• gespeichert"));
    EXPECT_EQ(controller->status(), QStringLiteral("API-Schlüssel im Schlüsselbund abgelegt."));

    // "Löschen" removes the stored key and drops what was typed.
    EXPECT_EQ(key.button()->text(), QStringLiteral("Löschen"));
    // Enabled although the field is empty, because with a key stored the button deletes instead of
    // saving.
    EXPECT_TRUE(key.button()->isEnabled());
    // With a key stored, the click must delete even though new text is waiting; saving "sk-neu"
    // here would leave a key the user asked to remove.
    QTest::keyClicks(key.field(), QStringLiteral("sk-neu"));
    key.button()->click();
    EXPECT_EQ(EmbeddingSecretStore::load(), std::nullopt);
    EXPECT_FALSE(controller->hasAPIKey());
    EXPECT_TRUE(key.field()->text().isEmpty());
    EXPECT_EQ(controller->status(), QStringLiteral("API-Schlüssel gelöscht."));

    // Return saves; in an empty field it removes a stored key.
    QTest::keyClicks(key.field(), QStringLiteral("sk-zwei"));
    QTest::keyClick(key.field(), Qt::Key_Return);
    EXPECT_EQ(EmbeddingSecretStore::load(), std::optional<std::string>("sk-zwei"));
    // The same deletion message was already expected once above; clearing the status proves that
    // this second removal reports it anew.
    controller->setStatus(std::nullopt);
    QTest::keyClick(key.field(), Qt::Key_Return);
    EXPECT_EQ(EmbeddingSecretStore::load(), std::nullopt);
    EXPECT_FALSE(controller->hasAPIKey());
    EXPECT_EQ(controller->status(), QStringLiteral("API-Schlüssel gelöscht."));
}

TEST(SemanticTexts, PercentageAndBarFollowTheScore) {
    struct Case {
        double score;
        const char* text;
        double bar;
    };
    // Scores are clamped to 0 … 1 and NaN counts as 0, for text and bar alike. The text shows
    // whole percents while the bar keeps the fraction: 0.874 reads 87 % but fills 0.874. A
    // no-break space precedes the percent sign.
    const Case cases[] = {
        {1.3, "130\u00A0%", 1.0},
        {-0.2, "0\u00A0%", 0.0},
        {std::numeric_limits<double>::quiet_NaN(), "0\u00A0%", 0.0},
        {0.6, "60\u00A0%", 0.6},
        {0.874, "87\u00A0%", 0.874},
        {0, "0\u00A0%", 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(semantic::prozent(c.score), QString::fromUtf8(c.text)) << c.score;
        EXPECT_EQ(semantic::ScoreBar(c.score, {120, 8}).fraction(), c.bar) << c.score;
    }
}

TEST_F(SemanticViewTest, SliderReachesBothEndsExactlyAndOnlySetsTheThreshold) {
    // Both ends are compared exactly, so the conversion must not leave a rounding residue there.
    // One step is 0.001: 0.6 lies (0.6 − 0.3) / 0.001 = 300 steps from the left.
    EXPECT_EQ(SemanticClusterPane::sliderThreshold(0), 0.3);
    EXPECT_EQ(SemanticClusterPane::sliderThreshold(SemanticClusterPane::sliderSteps), 0.95);
    EXPECT_EQ(SemanticClusterPane::sliderPosition(0.6), 300);
    view->modusButton(SemanticView::Modus::cluster)->click();
    SemanticClusterPane& pane = *view->clusterPane();
    EXPECT_EQ(pane.thresholdLabel()->text(), QStringLiteral("60\u00A0%"));
    QSlider& slider = *pane.slider();
    EXPECT_EQ(slider.width(), 220);
    // The keys below are meant for the slider, which therefore takes the focus as it would for a
    // user.
    slider.setFocus();
    QTest::keyClick(&slider, Qt::Key_Home);
    EXPECT_EQ(controller->clusterThreshold(), 0.3);
    EXPECT_EQ(pane.thresholdLabel()->text(), QStringLiteral("30\u00A0%"));
    QTest::keyClick(&slider, Qt::Key_End);
    EXPECT_EQ(controller->clusterThreshold(), 0.95);
    EXPECT_EQ(pane.thresholdLabel()->text(), QStringLiteral("95\u00A0%"));
    QTest::keyClick(&slider, Qt::Key_Left);
    // One step below 0.95. Values between the ends are computed in floating point, hence the
    // tolerance.
    EXPECT_NEAR(controller->clusterThreshold(), 0.949, 1e-12);
    EXPECT_EQ(clusterings, 0) << "moving the slider does not cluster";
    // A threshold set elsewhere moves the slider.
    controller->setClusterThreshold(0.5);
    // (0.5 − 0.3) / 0.001 = 200 steps.
    EXPECT_EQ(slider.value(), 200);
}

TEST_F(SemanticViewTest, SearchResultAreaFollowsEmbeddingsBusyFlagAndResults) {
    // Not embedded and idle: the placeholder.
    EXPECT_TRUE(shown(view->notEmbedded()));
    EXPECT_EQ(view->notEmbedded()->title(), QStringLiteral("Noch nicht vektorisiert"));
    EXPECT_FALSE(shown(view->queryHint()));
    EXPECT_FALSE(shown(view->progressBar()));

    // The first pass runs: the hint instead of the placeholder, progress and counter.
    service->holdRequest(1);
    view->embedButton()->click();
    ASSERT_TRUE(controller->isBusy());
    EXPECT_FALSE(view->embedButton()->isEnabled());
    EXPECT_FALSE(view->searchButton()->isEnabled());
    EXPECT_FALSE(shown(view->notEmbedded()));
    EXPECT_TRUE(shown(view->queryHint()));
    EXPECT_EQ(view->queryHint()->text(), QStringLiteral("Eine Anfrage eintippen und „Suchen“ drücken."));
    EXPECT_TRUE(shown(view->progressBar()));
    // The maximum counts the pages that have text, not the five rows of the store.
    EXPECT_EQ(view->progressBar()->maximum(), 4);
    EXPECT_EQ(view->progressCounter()->text(), QStringLiteral("0/4"));
    EXPECT_EQ(view->statusLabel()->fullText(), QStringLiteral("Vektorisiere 4 Seiten…"));
    // Return searches even now; the controller decides what that does.
    const int before = searches;
    // The search button is disabled during the pass, but Return in the field still reaches the
    // window's search callback.
    QTest::keyClick(view->queryField(), Qt::Key_Return);
    EXPECT_EQ(searches, before + 1);
    service->release();
    ASSERT_TRUE(settle());

    // Embedded, no results: the hint; the progress is gone.
    EXPECT_TRUE(view->embedButton()->isEnabled());
    EXPECT_FALSE(shown(view->progressBar()));
    EXPECT_FALSE(shown(view->progressCounter()));
    EXPECT_TRUE(shown(view->queryHint()));
    // Only the beginning is compared, since the rest of the message gives the elapsed time.
    EXPECT_TRUE(view->statusLabel()->fullText().startsWith(QStringLiteral("4 Seiten vektorisiert in ")));

    // Results: one row each, best first.
    view->limitStepper()->setValue(3);
    EXPECT_EQ(controller->searchLimit(), 3);
    search(QStringLiteral("Schuh"));
    EXPECT_EQ(controller->query(), "Schuh");
    ASSERT_EQ(view->hitRows().size(), 3u);
    EXPECT_FALSE(shown(view->queryHint()));
    EXPECT_TRUE(shown(view->hitRows()[0]));
    // Both shoe pages score 1, and the one earlier in the store is expected first. Its tags must
    // appear literally, not as bold text.
    EXPECT_EQ(view->hitRows()[0]->titleText(), QStringLiteral("Schuh <b>rot</b>")) << "plain text";
    EXPECT_EQ(view->hitRows()[0]->percentText(), QStringLiteral("100\u00A0%"));
    EXPECT_EQ(view->hitRows()[0]->bar()->fraction(), 1.0);
    EXPECT_EQ(view->hitRows()[2]->percentText(), QStringLiteral("0\u00A0%"));
    EXPECT_EQ(view->hitRows()[0]->toolTip(), QStringLiteral("Zeigt die Seite im Grid."));
}

TEST_F(SemanticViewTest, HitWithoutTitleShowsItsAddressTwiceAndAClickFocusesIt) {
    embed();
    // "Kontakt" contains neither "Schuh" nor "Hose" and so gets the third axis, the same as the
    // contact page.
    search(QStringLiteral("Kontakt"));
    ASSERT_FALSE(view->hitRows().empty());
    const semantic::ErgebnisZeile* contact = nullptr;
    // Looked up by address rather than by position, so the test does not depend on the ranking.
    for (const semantic::ErgebnisZeile* row : view->hitRows()) {
        if (row->addressText() == QStringLiteral("https://example.test/kontakt")) contact = row;
    }
    ASSERT_NE(contact, nullptr);
    // The fallback is the address, not the H1, although the H1 is what was embedded for this page.
    EXPECT_EQ(contact->titleText(), contact->addressText());
    // QTest::mouseClick needs a mutable widget; the cast is confined to this call.
    QTest::mouseClick(const_cast<semantic::ErgebnisZeile*>(contact), Qt::LeftButton);
    EXPECT_TRUE(focused.empty()) << "focus waits for the next turn of the event loop";
    testing::pumpEvents(5);
    ASSERT_EQ(focused.size(), 1u);
    EXPECT_EQ(focused[0], contact->id());
}

TEST_F(SemanticViewTest, ClusterPaneShowsPlaceholderHintThenMapAndCollapsedGroups) {
    view->modusButton(SemanticView::Modus::cluster)->click();
    SemanticClusterPane& pane = *view->clusterPane();
    EXPECT_FALSE(shown(view->searchPane()));
    EXPECT_TRUE(shown(&pane));
    EXPECT_TRUE(shown(pane.notEmbedded()));
    EXPECT_EQ(pane.notEmbedded()->description(),
              QStringLiteral("Erst „Vektorisieren“ drücken — danach lassen sich Cluster bilden."));
    // The button does not wait for embeddings, even while the placeholder is shown.
    EXPECT_TRUE(pane.clusterButton()->isEnabled());

    embed();
    EXPECT_FALSE(shown(pane.notEmbedded()));
    EXPECT_TRUE(shown(pane.clusterHint()));
    EXPECT_FALSE(shown(pane.results()));

    cluster();
    // Pages on the same axis have similarity 1 and the others 0, so the default threshold of 60 %
    // yields shoes (two pages), trousers and contact.
    ASSERT_EQ(controller->clusters().size(), 3u);
    EXPECT_TRUE(shown(pane.results()));
    EXPECT_FALSE(shown(pane.clusterHint()));
    EXPECT_EQ(pane.summary()->text(), QStringLiteral("3 Cluster, 4 Seiten"));
    EXPECT_EQ(pane.map()->height(), SemanticClusterPane::mapHeight);
    EXPECT_EQ(pane.map()->nodes().size(), 4u);
    ASSERT_EQ(pane.groups().size(), 3u);
    for (std::size_t i = 0; i < pane.groups().size(); ++i) {
        const SemanticClusterGroup& group = *pane.groups()[i];
        // Groups are expected in the controller's cluster order, so one index serves both lists.
        const SemanticController::Cluster& cluster = controller->clusters()[i];
        EXPECT_FALSE(group.isExpanded());
        EXPECT_EQ(group.countText(), QString::number(cluster.members.size()) + QStringLiteral(" Seiten"));
        EXPECT_EQ(group.dotColor(), SemanticClusterMap::clusterColor(cluster.id));
        // The first member names the group. The contact page has no title, so its group carries
        // the address.
        const auto& first = cluster.members.front();
        EXPECT_EQ(group.labelText(), QString::fromStdString(first.title.empty() ? first.url : first.title));
    }

    // A one-page cluster says "1 Seiten" and opens to an empty list; the shoes list one member.
    for (SemanticClusterGroup* group : pane.groups()) {
        QTest::mouseClick(group->header(), Qt::LeftButton);
        EXPECT_TRUE(group->isExpanded());
        // The member that names the group is not repeated in the list: two pages give one row, one
        // page gives none.
        const std::size_t members = group->countText() == QStringLiteral("1 Seiten") ? 0u : 1u;
        EXPECT_EQ(group->memberRows().size(), members) << group->labelText().toStdString();
    }
    // Opening groups only unfolds what is there; it must not trigger another clustering.
    EXPECT_EQ(clusterings, 1);
}

TEST_F(SemanticViewTest, MemberRowAndMapNodeFocusTheirPage) {
    embed();
    cluster();
    SemanticClusterPane& pane = *view->clusterPane();
    SemanticClusterGroup* shoes = nullptr;
    for (SemanticClusterGroup* group : pane.groups()) {
        // Only the shoe cluster has two pages, so the count is enough to identify it.
        if (group->countText() == QStringLiteral("2 Seiten")) shoes = group;
    }
    ASSERT_NE(shoes, nullptr);
    // Groups start collapsed; the member row has to be unfolded before it can be clicked.
    QTest::mouseClick(shoes->header(), Qt::LeftButton);
    ASSERT_EQ(shoes->memberRows().size(), 1u);
    semantic::ErgebnisZeile* member = shoes->memberRows()[0];
    QTest::mouseClick(member, Qt::LeftButton);
    testing::pumpEvents(5);
    ASSERT_EQ(focused.size(), 1u);
    EXPECT_EQ(focused[0], member->id());

    SemanticClusterMap& map = *pane.map();
    // Points and nodes share their index, which the last check relies on to turn the picked point
    // into a page id.
    ASSERT_EQ(map.points().size(), map.nodes().size());
    // The wiring from a tap to the window: which node a tap picks is the map's own test.
    const QPoint click = map.points().back().toPoint();
    // The click is rounded to whole pixels and another node may lie close by, so the expected node
    // is worked out from the click instead of assuming the last one.
    const std::optional<std::size_t> picked = SemanticClusterMap::nearestPoint(map.points(), click);
    ASSERT_TRUE(picked.has_value());
    QTest::mouseClick(&map, Qt::LeftButton, {}, click);
    testing::pumpEvents(5);
    // The list still holds the id from the member row, so the map's click is the second entry.
    ASSERT_EQ(focused.size(), 2u);
    EXPECT_EQ(focused[1], map.nodes()[*picked].id);
}

TEST_F(SemanticViewTest, ModeStartsInSearchEachTimeThePaneIsMade) {
    view->modusButton(SemanticView::Modus::cluster)->click();
    EXPECT_EQ(view->modus(), SemanticView::Modus::cluster);
    // The new pane gets the same controller, so a mode kept there or in the preferences would show
    // up here as cluster.
    makeView();
    EXPECT_EQ(view->modus(), SemanticView::Modus::suche);
    EXPECT_TRUE(view->modusButton(SemanticView::Modus::suche)->isChecked());
    EXPECT_EQ(view->modusButton(SemanticView::Modus::cluster)->text(), QStringLiteral("Cluster"));
    EXPECT_EQ(view->limitStepper()->minimum(), 1);
    EXPECT_EQ(view->limitStepper()->maximum(), 100);
    // The default limit of 20 appears together with its unit in the stepper's own text.
    EXPECT_EQ(view->limitStepper()->text(), QStringLiteral("20 Treffer"));
}

}  // namespace
}  // namespace pelmora
