// The semantic controller against a scripted embedding service in process: settings and their
// reading, the configuration each request shows, the page sample, passes that complete, fail or
// are stopped, the cache key, search, clustering and the cluster map, reset() while an answer is
// still out, and the texts of durations and errors.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <TesselIntegrations/EmbeddingClient.h>
#include <TesselIntegrations/IntegrationError.h>

#include "Semantic/SemanticTestSupport.h"

namespace pelmora {
namespace {

using testing::SemanticRow;
using testing::Operation;
namespace ti = tessel::integrations;

// Gives the suite its name; the tests use transport, timer, secrets, make() and run() from the
// base. Several tests exchange the transport or the stored key in a loop and must do so before
// make(), because the controller takes them over when it is created.
class SemanticControllerTest : public testing::SemanticFixture {};

// Goes through all keys because the part after the prefix is not known to the caller. The result
// is empty when nothing matches.
QStringList keysBeginningWith(const QString& prefix) {
    QSettings settings;
    QStringList found;
    for (const QString& key : settings.allKeys()) {
        if (key.startsWith(prefix)) found << key;
    }
    return found;
}

// ---- settings ----

TEST_F(SemanticControllerTest, StoredSettingsAreReadStrictlyAndUnreadableOnesAreSetAside) {
    const SemanticController::Settings defaults;
    struct Case {
        const char* name;
        std::optional<QByteArray> stored;
        SemanticController::Settings expected;
        bool setAside;
    };
    // Reading is all or nothing: one missing key or one value of the wrong type discards the whole
    // object. With "sampleSize" as the text "50", the readable model "m" is not taken over either,
    // and the defaults apply.
    const Case cases[] = {
        {"nothing stored", std::nullopt, defaults, false},
        {"all four keys", R"({"providerRaw":"openAI","model":"m","baseURL":"http://x","sampleSize":50})",
         {"openAI", "m", "http://x", 50}, false},
        {"without sampleSize", R"({"providerRaw":"openAI","model":"text-embedding-3-small","baseURL":""})", defaults,
         true},
        {"sampleSize as text", R"({"providerRaw":"ollama","model":"m","baseURL":"","sampleSize":"50"})", defaults,
         true},
        {"not JSON", "kaputt", defaults, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before make(), since the settings are read at creation. Without it the
        // set-aside copy of an earlier case would be counted again in the next one.
        QSettings().clear();
        if (c.stored) testing::storeSemanticSettings(*c.stored);
        auto controller = make();
        EXPECT_EQ(controller->settings(), c.expected);
        const QStringList asides = keysBeginningWith(Preferences::semanticSettingsKey + QStringLiteral(".unreadable-"));
        if (!c.setAside) {
            EXPECT_TRUE(asides.isEmpty());
            EXPECT_EQ(controller->status(), std::nullopt);
            continue;
        }
        // The bytes survive the next persist(), and the user is told once.
        ASSERT_EQ(asides.size(), 1);
        EXPECT_EQ(QSettings().value(asides.front()).toByteArray(), *c.stored);
        ASSERT_TRUE(controller->status());
        EXPECT_TRUE(controller->status()->startsWith(QStringLiteral("Gespeicherte Semantik-Einstellungen waren nicht lesbar")));
        controller->persist();
        // persist() writes under the settings key itself, while the copy lies under a key with a
        // suffix, so the unreadable bytes must still be there unchanged.
        EXPECT_EQ(QSettings().value(asides.front()).toByteArray(), *c.stored);
    }
}

TEST_F(SemanticControllerTest, PersistWritesTheFourKeysThatTheNextControllerReads) {
    auto first = make();
    QSignalSpy changed(first.get(), &SemanticController::settingsChanged);
    first->setSettings({"openAI", " m ", " http://b ", 500});
    // The second call passes equal settings and must not signal again, hence one signal for two
    // calls.
    first->setSettings({"openAI", " m ", " http://b ", 500});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(make()->settings(), SemanticController::Settings{}) << "setting alone stores nothing";
    first->persist();
    // Compared byte for byte, so the order of the keys, the escaped slashes and the untrimmed
    // blanks are all fixed here. Another order would be the same JSON and still fail.
    EXPECT_EQ(QSettings().value(Preferences::semanticSettingsKey).toByteArray(),
              QByteArray(R"({"providerRaw":"openAI","model":" m ","baseURL":" http:\/\/b ","sampleSize":500})"));
    EXPECT_EQ(make()->settings(), (SemanticController::Settings{"openAI", " m ", " http://b ", 500}));
}

// ---- configuration, as the requests show it ----

TEST_F(SemanticControllerTest, EachRequestCarriesTheConfigurationOfTheCurrentSettings) {
    struct Case {
        const char* name;
        SemanticController::Settings settings;
        std::optional<std::string> key;
        std::string url;            // empty: no request
        std::string authorization;  // of the request
        QString status;             // when no request goes out
    };
    const Case cases[] = {
        {"lower-case openai is Ollama without a key", {"openai", "m", "", 200}, "sk-1",
         "http://localhost:11434/api/embed", "", {}},
        {"Ollama never sends a stored key", {"ollama", "m", "", 200}, "sk-1", "http://localhost:11434/api/embed", "", {}},
        {"OpenAI sends the stored key", {"openAI", "m", "http://x.test/", 200}, "sk-1",
         "http://x.test/v1/embeddings", "Bearer sk-1", {}},
        {"a base of three blanks is none", {"ollama", "m", "   ", 200}, std::nullopt,
         "http://localhost:11434/api/embed", "", {}},
        {"a base with blanks is passed with them", {"ollama", "m", " http://x ", 200}, std::nullopt, "", "",
         QStringLiteral("Vektorisieren fehlgeschlagen: Antwort nicht lesbar: baseURL lässt sich nicht als absolute "
                        "URL lesen:  http://x ")},
        {"OpenAI without a key", {"openAI", "m", "", 200}, std::nullopt, "", "",
         QStringLiteral("Vektorisieren fehlgeschlagen: Kein API-Schlüssel für OpenAI gesetzt "
                        "(EmbeddingConfiguration.apiKey). (Schlüssel prüfen.)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written in every case, with an empty string for no key. Otherwise "OpenAI without a key"
        // would still find the "sk-1" of an earlier case and send a request.
        EmbeddingSecretStore::save(c.key.value_or(""));
        // A new transport for each case lets the request count start at zero.
        transport = std::make_shared<testing::ScriptedEmbeddingTransport>();
        auto controller = make();
        controller->setSettings(c.settings);
        run(*controller, Operation::embed, testing::titledStore(1));
        const auto requests = transport->requests();
        // An empty url marks the cases in which the configuration is refused before anything
        // reaches the transport; then only the status tells what happened.
        if (c.url.empty()) {
            EXPECT_TRUE(requests.empty());
            EXPECT_EQ(controller->status(), c.status);
            EXPECT_TRUE(controller->embeddedPages().empty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].url, c.url);
        EXPECT_EQ(requests[0].authorization, c.authorization);
        EXPECT_EQ(requests[0].model, "m");
    }
}

// ---- sample ----

TEST_F(SemanticControllerTest, SampleIsTheFirstQualifyingRowsByRowNumber) {
    // Rows alternate: even row numbers have no text, odd ones have a title. The 600 rows thus hold
    // 300 that qualify, far more than the sample of 50.
    std::vector<SemanticRow> rows;
    for (int i = 0; i < 300; ++i) {
        rows.push_back({"/ohne-" + std::to_string(i), {}, {}, {}});  // never qualifies
        rows.push_back({"/" + std::to_string(i), "T" + std::to_string(i), {}, {}});
    }
    auto controller = make();
    controller->setSettings({"ollama", "m", "", 50});
    run(*controller, Operation::embed, testing::semanticStore(rows));

    ASSERT_EQ(transport->count(), 50u);
    ASSERT_EQ(controller->embeddedPages().size(), 50u);
    for (std::uint32_t i = 0; i < 50; ++i) {
        // Page i comes from row 2i + 1: page 0 from row 1, page 49 from row 99. The id stays the
        // row number in the store and is not the position in the sample.
        EXPECT_EQ(controller->embeddedPages()[i].id.rawValue, 2 * i + 1);
        EXPECT_EQ(transport->requests()[i].input, "T" + std::to_string(i));
    }
    // The total counts the pages sampled, not the 600 rows looked through.
    EXPECT_EQ(controller->progressTotal(), 50);
}

TEST_F(SemanticControllerTest, SampleTextJoinsTheFieldsThatArePresentAndTrimsNothing) {
    // Present fields are joined by one blank in the order title, h1, description. "/leer" has none
    // and is skipped, but a title of three blanks counts as present, so blanks alone are sent to
    // the service.
    const auto store = testing::semanticStore({
        {"/alle", "Titel", "Kopf", "Beschreibung"},
        {"/nur-beschreibung", {}, {}, "Nur Text"},
        {"/leer", {}, {}, {}},
        {"/blanks", "   ", {}, {}},
        {"/kopf", {}, "H", "D"},
    });
    auto controller = make();
    run(*controller, Operation::embed, store);

    std::vector<std::string> inputs;
    for (const auto& request : transport->requests()) inputs.push_back(request.input);
    EXPECT_EQ(inputs, (std::vector<std::string>{"Titel Kopf Beschreibung", "Nur Text", "   ", "H D"}));
    const auto& pages = controller->embeddedPages();
    ASSERT_EQ(pages.size(), 4u);
    // Row 2 is skipped, so pages 0 to 3 are rows 0, 1, 3 and 4; up to page 1 the position and the
    // row still agree.
    EXPECT_EQ(pages[1].id.rawValue, 1u);
    // The title stays empty when the row has none; the description that was embedded does not
    // stand in for it.
    EXPECT_EQ(pages[1].title, "");
    EXPECT_EQ(pages[1].url, "https://example.test/nur-beschreibung");
    EXPECT_EQ(pages[2].title, "   ");
    // The duration differs from run to run, so the expected text is built from the value the
    // controller itself holds.
    EXPECT_EQ(controller->status(), QStringLiteral("4 Seiten vektorisiert in ") +
                                        SemanticController::millisekunden(controller->lastEmbedMS()) +
                                        QStringLiteral("."));
}

TEST_F(SemanticControllerTest, StoreWithoutTitlesReportsAnEmptySampleAndNeverTurnsBusy) {
    auto controller = make();
    QSignalSpy busy(controller.get(), &SemanticController::isBusyChanged);
    // The query must not be blank, because a blank one ends the search with a message of its own
    // and the empty sample would not be what is tested.
    controller->setQuery("preise");
    run(*controller, Operation::search, testing::semanticStore({{"/a", {}, {}, {}}}));
    EXPECT_EQ(controller->status(), QStringLiteral("Keine Seiten mit Titel, h1 oder Beschreibung im Bestand."));
    // The sample is found empty before the busy state is set, so observers see no brief change to
    // busy and back.
    EXPECT_EQ(busy.count(), 0);
    EXPECT_TRUE(controller->searchResults().empty());
    EXPECT_EQ(transport->count(), 0u);
}

// ---- passes ----

TEST_F(SemanticControllerTest, FailedRequestDropsThePassAndKeepsItsProgress) {
    // Requests are numbered from 1, so page one succeeds and page two fails. That leaves the
    // progress at 1 of 3, while the vector already received is discarded with the pass.
    transport->failRequest(2);
    auto controller = make();
    // Attached after make(), so only the texts of this pass are counted. The second page adds no
    // progress text because its request fails.
    QSignalSpy statuses(controller.get(), &SemanticController::statusChanged);
    run(*controller, Operation::embed, testing::titledStore(3));

    ASSERT_TRUE(controller->status());
    EXPECT_TRUE(controller->status()->startsWith(QStringLiteral("Vektorisieren fehlgeschlagen: Antwort nicht lesbar: ")))
        << controller->status()->toStdString();
    EXPECT_EQ(transport->count(), 2u) << "no request after the failure";
    EXPECT_TRUE(controller->embeddedPages().empty());
    EXPECT_EQ(controller->progressDone(), 1);
    EXPECT_EQ(controller->progressTotal(), 3);
    EXPECT_EQ(controller->lastEmbedMS(), 0);
    EXPECT_FALSE(controller->isBusy());
    // "Vektorisiere 3 Seiten…", "Vektorisiere 1/3…", the failure.
    EXPECT_EQ(statuses.count(), 3);

    // The next request to embed starts again from the first page.
    run(*controller, Operation::embed, testing::titledStore(3));
    // The transport goes on counting: two requests of the failed pass and three new ones. The
    // failure set for number 2 cannot strike again, since the new pass has the numbers 3 to 5.
    EXPECT_EQ(transport->count(), 5u);
    EXPECT_EQ(controller->embeddedPages().size(), 3u);
}

TEST_F(SemanticControllerTest, PassStoppedBeforeItsFirstPageSendsNothing) {
    std::stop_source stop;
    // The stop is requested before the pass begins. The total of 4 shows that the sample is still
    // taken, and the count of 0 that the stop is noticed before the first request.
    stop.request_stop();
    auto controller = make();
    run(*controller, Operation::embed, testing::titledStore(4), 1, stop.get_token());
    EXPECT_EQ(transport->count(), 0u);
    EXPECT_EQ(controller->status(), QStringLiteral("Vektorisieren abgebrochen."));
    EXPECT_EQ(controller->progressTotal(), 4);
    EXPECT_EQ(controller->progressDone(), 0);
    EXPECT_FALSE(controller->isBusy());
}

TEST_F(SemanticControllerTest, CancellationPassedOnByTheServiceCountsAsCancelled) {
    class CancellingTransport final : public tessel::net::HTTPTransport {
    public:
        // The cancellation comes as an exception out of the request, with no stop requested by the
        // caller. It must end in the same text as a stop and not in "Vektorisieren
        // fehlgeschlagen".
        tessel::net::HTTPResponse fetch(const tessel::net::HTTPRequest&) override { throw ti::OperationCancelled(); }
    };
    // Set up by hand to give the controller the cancelling transport in place of the scripted one.
    SemanticController::Setup setup;
    setup.transport = std::make_shared<CancellingTransport>();
    setup.credentials = std::make_shared<ti::InMemoryCredentialStore>();
    setup.timer = timer;
    SemanticController controller(std::move(setup));
    run(controller, Operation::embed, testing::titledStore(2));
    EXPECT_EQ(controller.status(), QStringLiteral("Vektorisieren abgebrochen."));
    EXPECT_TRUE(controller.embeddedPages().empty());
}

TEST_F(SemanticControllerTest, EmbeddingsAreReusedWhileTheCacheKeyMatches) {
    struct Case {
        const char* name;
        std::function<void(SemanticController&)> change;
        std::int64_t generation;
        std::size_t newRequests;
    };
    // The model, the base address and the store generation decide whether vectors are still valid;
    // the sample size and the API key do not. With 3 pages embedded, a sample size of 2 therefore
    // still leaves all 3 in place.
    const Case cases[] = {
        {"nothing changed", [](SemanticController&) {}, 1, 0},
        {"only the sample size",
         [](SemanticController& c) {
             auto s = c.settings();
             s.sampleSize = 2;
             c.setSettings(s);
         },
         1, 0},
        {"only the key", [](SemanticController& c) { c.saveAPIKey("sk-neu"); }, 1, 0},
        {"the model",
         [](SemanticController& c) {
             auto s = c.settings();
             s.model = "anderes";
             c.setSettings(s);
         },
         1, 3},
        {"the base address",
         [](SemanticController& c) {
             auto s = c.settings();
             // Ollama requests go to this same address when no base is set, yet entering it costs
             // three new requests: the setting as written is compared, not the address it leads
             // to.
             s.baseURL = "http://localhost:11434";
             c.setSettings(s);
         },
         1, 3},
        {"the store generation", [](SemanticController&) {}, 2, 3},
        {"a reset", [](SemanticController& c) { c.reset(); }, 1, 3},
    };
    const auto store = testing::titledStore(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport = std::make_shared<testing::ScriptedEmbeddingTransport>();
        auto controller = make();
        run(*controller, Operation::embed, store, 1);
        ASSERT_EQ(transport->count(), 3u);
        c.change(*controller);
        // Taken after the change, because saving a key sets a status of its own. A reuse must
        // leave whatever stands there untouched.
        const auto status = controller->status();
        run(*controller, Operation::embed, store, c.generation);
        // The first pass made 3 requests; what is left belongs to the second.
        EXPECT_EQ(transport->count() - 3, c.newRequests);
        EXPECT_EQ(controller->embeddedPages().size(), 3u);
        if (c.newRequests == 0) {
            EXPECT_EQ(controller->status(), status);
        }
    }
}

// ---- search ----

// Pages whose vectors point in the direction of their number: page i at angle 10·i degrees.
std::vector<double> angleVector(double degrees) {
    // Both components come from one angle, so the vector has length 1 and the cosine similarity of
    // two such vectors is the cosine of the angle between them. Tests can thus set a similarity by
    // choosing degrees: 20 and 25 degrees give cos 5°, about 0.996.
    const double radians = degrees * M_PI / 180;
    return {std::cos(radians), std::sin(radians)};
}

TEST_F(SemanticControllerTest, SearchListsTheClosestPagesUpToTheLimit) {
    transport->vectorFor = [](const std::string& input) {
        // Must be checked first: "anfrage" without its first six characters is "e", and std::stod
        // throws on that. It also matches only if the controller trimmed the query before sending
        // it.
        if (input == "anfrage") return angleVector(25);
        return angleVector(10 * std::stod(input.substr(6)));  // "Seite <n>"
    };
    auto controller = make();
    controller->setQuery("  anfrage\n");
    controller->setSearchLimit(3);
    const auto store = testing::titledStore(7);
    run(*controller, Operation::search, store);

    std::vector<std::uint32_t> ids;
    for (const auto& hit : controller->searchResults()) ids.push_back(hit.id.rawValue);
    // The query lies at 25°. Pages 2 and 3 (20° and 30°) are 5° away, pages 1 and 4 (10° and 40°)
    // are 15° away. Of each pair the lower row comes first, and the limit of 3 cuts page 4 off.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 3, 1}));
    EXPECT_EQ(controller->searchResults()[0].url, "https://example.test/2");
    EXPECT_EQ(controller->searchResults()[0].title, "Seite 2");
    EXPECT_NEAR(controller->searchResults()[0].score, std::cos(5 * M_PI / 180), 1e-12);
    EXPECT_EQ(transport->requests().back().input, "anfrage");
    EXPECT_EQ(controller->status(), QStringLiteral("3 ähnliche Seiten gefunden."));
    EXPECT_FALSE(controller->isBusy());

    // A limit above the embedded pages lists them all, without a page request.
    controller->setSearchLimit(20);
    run(*controller, Operation::search, store);
    EXPECT_EQ(controller->searchResults().size(), 7u);
    // Seven requests for the pages and one for the query of each of the two searches; the second
    // search reuses the page vectors.
    EXPECT_EQ(transport->count(), 7u + 2u);
    EXPECT_EQ(controller->status(), QStringLiteral("7 ähnliche Seiten gefunden."));
}

TEST_F(SemanticControllerTest, SearchReportsItsQueryWhileTheRequestIsOut) {
    auto controller = make();
    run(*controller, Operation::embed, testing::titledStore(2));
    // Requests 1 and 2 were the pages, so number 3 is the query. It has to be set before the
    // search starts, or the request could pass before it is held.
    transport->holdRequest(3);
    controller->setQuery(" Preise ");
    bool ended = false;
    // Another store object with the same content. The embeddings are reused because the generation
    // matches, so the search goes straight to its query.
    const auto store = testing::titledStore(2);
    controller->search(store, tessel::store::RowIndex::identityUpTo(2), 1, [&ended] { ended = true; });
    // Checked without running the event loop: the busy state and the status are already set when
    // search() returns.
    EXPECT_TRUE(controller->isBusy());
    EXPECT_EQ(controller->status(), QStringLiteral("Suche „Preise“…"));
    // The held request blocks the thread it runs on, which is not this one, so its arrival has to
    // be awaited. Without the release() that follows, the search would never end.
    ASSERT_TRUE(testing::waitUntil([&] { return transport->holding(); }));
    transport->release();
    ASSERT_TRUE(testing::waitUntil([&] { return ended; }));
    EXPECT_EQ(controller->status(), QStringLiteral("2 ähnliche Seiten gefunden."));
}

TEST_F(SemanticControllerTest, BlankQueryAsksForOneAndStartsNoPass) {
    auto controller = make();
    controller->setQuery(" \t\n");
    run(*controller, Operation::search, testing::titledStore(3));
    EXPECT_EQ(controller->status(), QStringLiteral("Eine Anfrage eintippen."));
    EXPECT_EQ(transport->count(), 0u);
}

TEST_F(SemanticControllerTest, FailedQueryKeepsTheEarlierHits) {
    auto controller = make();
    controller->setQuery("a");
    const auto store = testing::titledStore(2);
    run(*controller, Operation::search, store);
    ASSERT_EQ(controller->searchResults().size(), 2u);
    // A copy, so that the comparison after the failed search is against the earlier hits and not
    // against whatever the controller then holds.
    const auto hits = controller->searchResults();

    // Two pages and the first query make three requests, so number 4 is the second query. Only
    // that one fails, and the page vectors stay valid.
    transport->failRequest(4);
    run(*controller, Operation::search, store);
    ASSERT_TRUE(controller->status());
    EXPECT_TRUE(controller->status()->startsWith(QStringLiteral("Suche fehlgeschlagen: Antwort nicht lesbar: ")));
    EXPECT_EQ(controller->searchResults(), hits);
    EXPECT_EQ(controller->embeddedPages().size(), 2u);
    EXPECT_FALSE(controller->isBusy());
}

TEST_F(SemanticControllerTest, SearchOrClusteringDuringAPassReturnsSilently) {
    transport->holdRequest(2);
    auto controller = make();
    const auto store = testing::titledStore(3);
    const auto index = tessel::store::RowIndex::identityUpTo(3);
    bool passEnded = false;
    // Called directly with a callback, so that the test can act while the second page is still
    // held back.
    controller->ensureEmbedded(store, index, 1, [&passEnded] { passEnded = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return transport->holding(); }));

    controller->setQuery("frage");
    for (const Operation operation : {Operation::search, Operation::cluster}) {
        const auto status = controller->status();
        bool ended = false;
        if (operation == Operation::search) controller->search(store, index, 1, [&ended] { ended = true; });
        else controller->cluster(store, index, 1, [&ended] { ended = true; });
        // A refused call still invokes its callback, and does so before it returns. A caller that
        // waits for the end is not left hanging.
        EXPECT_TRUE(ended) << "returns at once";
        EXPECT_EQ(controller->status(), status);
        EXPECT_TRUE(controller->isBusy());
    }
    // A second pass is refused as well.
    bool second = false;
    controller->ensureEmbedded(store, index, 1, [&second] { second = true; });
    EXPECT_TRUE(second);
    transport->release();
    ASSERT_TRUE(testing::waitUntil([&] { return passEnded; }));
    // Exactly the three pages: the refused calls were neither queued nor made up for later.
    EXPECT_EQ(transport->count(), 3u);
    EXPECT_EQ(controller->embeddedPages().size(), 3u);
}

// ---- clustering and the map ----

TEST_F(SemanticControllerTest, ClusterOfFourGivesFourNodesAndThreeLinksFromItsRepresentative) {
    // 0°, 60°, 120° and 180°: a chain at threshold 0.3; 60° is closest to the others on the whole
    // (the first of two equal sums), and 180° lies against it.
    transport->vectorFor = [](const std::string& input) { return angleVector(60 * std::stod(input.substr(6))); };
    auto controller = make();
    // Neighbours 60° apart have similarity 0.5 and join; pages 120° apart have -0.5 and do not.
    // Pages 0 and 3 end up in one cluster only through the pages between them.
    controller->setClusterThreshold(0.3);
    QSignalSpy nodes(controller.get(), &SemanticController::mapNodesChanged);
    QSignalSpy links(controller.get(), &SemanticController::mapLinksChanged);
    const auto store = testing::titledStore(4);
    run(*controller, Operation::cluster, store);

    ASSERT_EQ(controller->clusters().size(), 1u);
    const auto& members = controller->clusters()[0].members;
    std::vector<std::uint32_t> ids;
    for (const auto& m : members) ids.push_back(m.id.rawValue);
    // Sums of the similarities to the others: pages 1 and 2 reach 0.5 + 0.5 - 0.5 = 0.5, pages 0
    // and 3 only 0.5 - 0.5 - 1 = -1. Page 1 wins the tie as the first and leads; the rest follow
    // by similarity to it: 0.5, 0.5, -0.5.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 0, 2, 3}));
    EXPECT_EQ(members[0].score, 1.0);
    EXPECT_LT(members[3].score, 0);
    EXPECT_EQ(controller->status(), QStringLiteral("1 Cluster aus 4 Seiten."));

    const auto& mapNodes = controller->mapNodes();
    ASSERT_EQ(mapNodes.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // The nodes keep the order of the cluster's members, so node 0 is the representative, and
        // the links can name nodes by index.
        EXPECT_EQ(mapNodes[i].id, members[i].id);
        EXPECT_EQ(mapNodes[i].cluster, 0);
        EXPECT_EQ(mapNodes[i].isRepresentative, i == 0);
    }
    const auto& mapLinks = controller->mapLinks();
    ASSERT_EQ(mapLinks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mapLinks[i].a, 0);
        EXPECT_EQ(mapLinks[i].b, static_cast<std::int64_t>(i + 1));
        // The links form a star around node 0. The weight is the similarity but at least 0.05:
        // here about 0.5, 0.5 and, in place of -0.5, the floor.
        EXPECT_EQ(mapLinks[i].weight, std::max(members[i + 1].score, 0.05));
    }
    EXPECT_EQ(mapLinks[2].weight, 0.05) << "a negative similarity pulls with the floor";
    ASSERT_EQ(controller->mapRelative().size(), 4u);
    for (const QPointF& point : controller->mapRelative()) {
        // Positions are relative to a unit square and keep a margin of 0.04 on each side; the
        // 1e-12 allows for rounding.
        EXPECT_GE(point.x(), 0.04 - 1e-12);
        EXPECT_LE(point.x(), 0.96 + 1e-12);
        EXPECT_GE(point.y(), 0.04 - 1e-12);
        EXPECT_LE(point.y(), 0.96 + 1e-12);
    }

    // The same embeddings again: the same clusters, nodes, links and positions.
    const auto clusters = controller->clusters();
    const auto relative = controller->mapRelative();
    // Copied before the second run, because mapNodes and mapLinks are bound as references and the
    // run assigns the controller's nodes and links anew.
    const auto firstNodes = mapNodes;
    const auto firstLinks = mapLinks;
    const int nodeSignals = nodes.count();
    run(*controller, Operation::cluster, store);
    EXPECT_EQ(transport->count(), 4u);
    EXPECT_EQ(controller->clusters(), clusters);
    EXPECT_EQ(controller->mapNodes(), firstNodes);
    EXPECT_EQ(controller->mapLinks(), firstLinks);
    EXPECT_EQ(controller->mapRelative(), relative);
    EXPECT_EQ(nodes.count(), nodeSignals + 1) << "the nodes are announced on every assignment";
    EXPECT_EQ(links.count(), 1) << "links only when they change (the pass's clearing changed nothing)";
}

TEST_F(SemanticControllerTest, ThresholdExactlyAtTheSimilarityJoins) {
    // (5, 0) and (3, 4): cosine 15 / 25, exactly the double 0.6.
    transport->vectorFor = [](const std::string& input) {
        return input == "Seite 0" ? std::vector<double>{5, 0} : std::vector<double>{3, 4};
    };
    // No threshold is set, so the controller's initial one applies. If that value changes, this
    // pair no longer lies on the boundary, and the test needs an explicit threshold to keep its
    // meaning.
    auto controller = make();
    run(*controller, Operation::cluster, testing::titledStore(2));
    ASSERT_EQ(controller->clusters().size(), 1u);
    EXPECT_EQ(controller->clusters()[0].members.size(), 2u);
    EXPECT_EQ(controller->status(), QStringLiteral("1 Cluster aus 2 Seiten."));
}

TEST_F(SemanticControllerTest, SinglePageIsOneNodeInTheMiddle) {
    auto controller = make();
    run(*controller, Operation::cluster, testing::titledStore(1));
    ASSERT_EQ(controller->clusters().size(), 1u);
    ASSERT_EQ(controller->mapNodes().size(), 1u);
    EXPECT_TRUE(controller->mapNodes()[0].isRepresentative);
    // Links run from the representative to the other members, so a cluster of one has none.
    EXPECT_TRUE(controller->mapLinks().empty());
    EXPECT_EQ(controller->mapRelative(), (std::vector<QPointF>{QPointF(0.5, 0.5)}));
}

TEST_F(SemanticControllerTest, ClusteringWaitsForItsPauseOnTheTimer) {
    auto controller = make();
    const auto store = testing::titledStore(2);
    // Embedded beforehand, so that cluster() has no requests to wait for and goes directly to its
    // pause.
    run(*controller, Operation::embed, store);
    bool ended = false;
    controller->cluster(store, tessel::store::RowIndex::identityUpTo(2), 1, [&ended] { ended = true; });
    EXPECT_EQ(controller->status(), QStringLiteral("Bilde Cluster…"));
    EXPECT_TRUE(controller->isBusy());
    // Gives the event loop the chance to deliver clusters too early; without it the empty result
    // would prove nothing.
    testing::pumpEvents(20);
    EXPECT_TRUE(controller->clusters().empty()) << "nothing before the pause has passed";
    ASSERT_EQ(timer->requested().size(), 1u);
    EXPECT_EQ(timer->requested()[0], SemanticController::clusterPause);
    // The pause passes only when the timer is advanced by hand, so the test does not depend on
    // real time.
    timer->advance(SemanticController::clusterPause);
    ASSERT_TRUE(testing::waitUntil([&] { return ended; }));
    EXPECT_EQ(controller->clusters().size(), 1u);
    EXPECT_FALSE(controller->isBusy());
}

// ---- reset ----

TEST_F(SemanticControllerTest, ResetWhileAnAnswerIsOutDropsEverythingOfThatPass) {
    transport->holdRequest(2);
    auto controller = make();
    const auto store = testing::titledStore(3);
    const auto index = tessel::store::RowIndex::identityUpTo(3);
    bool ended = false;
    controller->ensureEmbedded(store, index, 1, [&ended] { ended = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return transport->holding(); }));
    // The arrival of request 2 does not yet mean that the progress of page 1 has reached the
    // controller. Waiting for it makes the later check for 0 show a real reset.
    ASSERT_TRUE(testing::waitUntil([&] { return controller->progressDone() == 1; }));

    controller->reset();
    // The controller is free at once, although the request of the old pass is still blocked.
    EXPECT_FALSE(controller->isBusy());
    transport->release();
    ASSERT_TRUE(testing::waitUntil([&] { return ended; }));
    // The callback of the dropped pass still comes. Running the event loop a little longer lets a
    // late result show itself before the checks below.
    testing::pumpEvents(20);
    EXPECT_TRUE(controller->embeddedPages().empty());
    EXPECT_EQ(controller->status(), std::nullopt);
    EXPECT_TRUE(controller->searchResults().empty());
    EXPECT_FALSE(controller->isBusy());
    EXPECT_EQ(controller->progressDone(), 0);
    EXPECT_EQ(transport->count(), 2u) << "the stopped pass sends no third request";

    // A new pass runs cleanly from the first page.
    run(*controller, Operation::embed, store, 2);
    // Two requests of the stopped pass and three new ones. The hold was for number 2 and does not
    // catch the numbers 3 to 5.
    EXPECT_EQ(transport->count(), 5u);
    EXPECT_EQ(controller->embeddedPages().size(), 3u);
    EXPECT_EQ(controller->progressDone(), 3);
    EXPECT_TRUE(controller->status()->startsWith(QStringLiteral("3 Seiten vektorisiert in ")));
}

TEST_F(SemanticControllerTest, ResetDuringASearchDropsItsHits) {
    auto controller = make();
    const auto store = testing::titledStore(2);
    run(*controller, Operation::embed, store);
    transport->holdRequest(3);
    controller->setQuery("q");
    bool ended = false;
    controller->search(store, tessel::store::RowIndex::identityUpTo(2), 1, [&ended] { ended = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return transport->holding(); }));
    // The query is still out here, so its answer arrives only after the reset and must produce
    // neither hits nor a status.
    controller->reset();
    transport->release();
    ASSERT_TRUE(testing::waitUntil([&] { return ended; }));
    EXPECT_TRUE(controller->searchResults().empty());
    EXPECT_EQ(controller->status(), std::nullopt);
    EXPECT_FALSE(controller->isBusy());
}

TEST_F(SemanticControllerTest, ResetKeepsTheUsersChoicesAndTheLastDuration) {
    auto controller = make();
    controller->setSettings({"ollama", "m", "", 100});
    controller->saveAPIKey("sk");
    controller->setSearchLimit(7);
    controller->setClusterThreshold(0.75);
    controller->setQuery("q");
    run(*controller, Operation::search, testing::titledStore(2));
    // Guards the comparison further down: had the duration been 0, an unchanged value would not
    // show that reset() keeps it.
    ASSERT_GT(controller->lastEmbedMS(), 0);
    const double last = controller->lastEmbedMS();

    controller->reset();
    EXPECT_EQ(controller->settings(), (SemanticController::Settings{"ollama", "m", "", 100}));
    EXPECT_TRUE(controller->hasAPIKey());
    EXPECT_EQ(controller->searchLimit(), 7);
    EXPECT_EQ(controller->clusterThreshold(), 0.75);
    EXPECT_EQ(controller->lastEmbedMS(), last);
    // The query is cleared along with the results, unlike the settings, the key, the limit and the
    // threshold.
    EXPECT_EQ(controller->query(), "");
    EXPECT_TRUE(controller->embeddedPages().empty());
    EXPECT_TRUE(controller->searchResults().empty());
    EXPECT_EQ(controller->progressTotal(), 0);
    EXPECT_EQ(controller->status(), std::nullopt);
}

// ---- the key ----

TEST_F(SemanticControllerTest, SavedKeyIsTrimmedAndABlankOneRemovesTheItem) {
    auto controller = make();
    EXPECT_FALSE(controller->hasAPIKey());
    // The pair under which the key is filed in the backend. Renaming either part would leave keys
    // already stored unfound.
    const InMemorySecretBackend::Key item{"org.pelmora.embedding", "openai-api-key"};

    controller->saveAPIKey("  sk-test \n");
    // Read from the backend itself, to show that the trimmed text is what is stored and not only
    // what the controller reports.
    EXPECT_EQ(secrets->items().at(item), "sk-test");
    EXPECT_TRUE(controller->hasAPIKey());
    EXPECT_EQ(controller->status(), QStringLiteral("API-Schlüssel im Schlüsselbund abgelegt."));
    EXPECT_TRUE(make()->hasAPIKey()) << "read at creation";

    controller->saveAPIKey("   ");
    // The item must be gone, not kept with an empty value.
    EXPECT_FALSE(secrets->items().contains(item));
    EXPECT_FALSE(controller->hasAPIKey());
    EXPECT_EQ(controller->status(), QStringLiteral("API-Schlüssel gelöscht."));
}

TEST_F(SemanticControllerTest, AKeyringThatKeepsItsOldStateIsReportedAsSuch) {
    // A locked or absent keyring: writes are lost and reads answer with what was there before.
    class FrozenBackend final : public SecretBackend {
    public:
        explicit FrozenBackend(std::optional<std::string> held) : held_(std::move(held)) {}
        std::optional<std::string> lookup(const std::string&, const std::string&) override { return held_; }
        // store() and clear() return nothing, so a lost write cannot be seen from the call. The
        // controller learns of it only by reading the key back and comparing.
        void store(const std::string&, const std::string&, std::string_view) override {}
        void clear(const std::string&, const std::string&) override {}

    private:
        std::optional<std::string> held_;
    };
    struct Case {
        const char* name;
        std::optional<std::string> held;
        std::string typed;
        bool hasKey;
        QString status;
    };
    // What counts is the state after the attempt: with "sk-alt" held and "sk-neu" typed, the
    // saving is reported as failed, yet a key is present. A refused removal likewise leaves
    // hasAPIKey() true.
    const Case cases[] = {
        {"a new key is dropped", std::nullopt, "sk", false,
         "API-Schlüssel nicht gesichert: Der Schlüsselbund hat ihn nicht übernommen (gesperrt oder nicht erreichbar)."},
        {"a changed key keeps the old one", std::string("sk-alt"), "sk-neu", true,
         "API-Schlüssel nicht gesichert: Der Schlüsselbund hat ihn nicht übernommen (gesperrt oder nicht erreichbar)."},
        {"a removal is refused", std::string("sk-alt"), "  ", true,
         "API-Schlüssel nicht gelöscht: Der Schlüsselbund hat ihn behalten (gesperrt oder nicht erreichbar)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before make(), because whether a key exists is read at creation.
        EmbeddingSecretStore::setBackend(std::make_shared<FrozenBackend>(c.held));
        auto controller = make();
        controller->saveAPIKey(c.typed);
        EXPECT_EQ(controller->hasAPIKey(), c.hasKey);
        EXPECT_EQ(controller->status(), c.status);
    }
}

TEST_F(SemanticControllerTest, StoredKeyOfIllFormedBytesIsReadWithReplacementCharacters) {
    // Put into the backend directly, past EmbeddingSecretStore::save(). The byte 0xFF occurs
    // nowhere in valid UTF-8; load() must turn it into U+FFFD, the bytes EF BF BD, and keep the
    // readable part.
    secrets->store("org.pelmora.embedding", "openai-api-key", std::string("sk-\xff", 4));
    EXPECT_EQ(EmbeddingSecretStore::load(), std::optional<std::string>("sk-\xEF\xBF\xBD"));
}

// ---- texts ----

TEST(SemanticTexts, DurationsInMillisecondsOrSecondsWithAPoint) {
    struct Case {
        double ms;
        const char* text;
    };
    // The unit is chosen by the unrounded value: 999.6 is below 1000, stays in milliseconds and is
    // then rounded to "1000 ms", while 1000 itself becomes "1.0 s". NaN is not less than any
    // number and so ends up with the seconds.
    const Case cases[] = {
        {850.4, "850 ms"},  {999.6, "1000 ms"}, {1000, "1.0 s"},
        {12345, "12.3 s"},  {0, "0 ms"},        {std::numeric_limits<double>::quiet_NaN(), "nan s"},
    };
    for (const Case& c : cases) EXPECT_EQ(SemanticController::millisekunden(c.ms), QString::fromUtf8(c.text)) << c.ms;
}

TEST(SemanticTexts, ErrorsInTheirGermanWording) {
    struct Case {
        std::exception_ptr error;
        const char* text;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // A waiting time is cut to whole seconds, 12.9 to 12. Infinity, NaN and 1e300 fit no integer
    // type, and converting them would be undefined, so the text leaves the time out. The thrown 42
    // has no what() and gets the general wording.
    const Case cases[] = {
        {std::make_exception_ptr(ti::IntegrationError::network("timeout")), "Netzwerk: timeout"},
        {std::make_exception_ptr(ti::IntegrationError::quota(std::nullopt)), "Kontingent erschöpft"},
        {std::make_exception_ptr(ti::IntegrationError::quota(12.9)), "Kontingent erschöpft, in 12 s wieder versuchen"},
        {std::make_exception_ptr(ti::IntegrationError::quota(infinity)), "Kontingent erschöpft"},
        {std::make_exception_ptr(ti::IntegrationError::quota(std::numeric_limits<double>::quiet_NaN())),
         "Kontingent erschöpft"},
        {std::make_exception_ptr(ti::IntegrationError::quota(1e300)), "Kontingent erschöpft"},
        {std::make_exception_ptr(ti::IntegrationError::unauthorized("Falsch.")), "Falsch. (Schlüssel prüfen.)"},
        {std::make_exception_ptr(ti::IntegrationError::malformedResponse("x")), "Antwort nicht lesbar: x"},
        {std::make_exception_ptr(std::runtime_error("eigener Text")), "eigener Text"},
        {std::make_exception_ptr(42), "unbekannter Fehler"},
    };
    for (const Case& c : cases) EXPECT_EQ(SemanticController::beschreibe(c.error), QString::fromUtf8(c.text));
}

}  // namespace
}  // namespace pelmora
