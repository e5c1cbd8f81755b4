// The browser sign-in with a test browser that requests the redirect address itself, a token
// endpoint on a loopback fake and a manual timer for the time-out; and the failure log's file
// (its line, its modes, a planted link).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrlQuery>

#include <sys/stat.h>
#include <unistd.h>

#include <TesselIntegrations/LoopbackRedirectListener.h>
#include <TesselIntegrations/OAuthFlow.h>

#include "Integrations/IntegrationsTestSupport.h"

namespace pelmora {
namespace {

namespace ti = tessel::integrations;
using testing::CoordinatorFixture;
using ti::test::FakeAnswer;
using Service = ti::IntegrationService;
using namespace std::chrono_literals;

// A browser that goes straight to the redirect address with `query` ("{state}" replaced by the
// consent page's state), as the provider would send it back.
std::function<void(const QUrl&)> browserReturning(std::string query, std::vector<QUrl>* opened = nullptr) {
    // The query is moved into the closure, while `opened` is borrowed: the caller's vector must
    // outlive the opener. A null pointer means the consent address is not recorded.
    return [query = std::move(query), opened](const QUrl& consent) {
        if (opened != nullptr) opened->push_back(consent);
        const QUrlQuery parameters(consent);
        // The listener's port is not fixed, so it has to come from the consent address. Full
        // decoding turns the percent-encoded redirect_uri back into an address that QUrl can
        // split.
        const QUrl redirect(parameters.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        // Works on a copy, so the captured query keeps its placeholder and a second sign-in with
        // the same opener gets the state of its own consent page.
        std::string text = query;
        if (const auto at = text.find("{state}"); at != std::string::npos) {
            // 7 is the length of "{state}". With "code=c0de&state={state}" the placeholder is
            // found at 16 and the consent page's state takes its place; "error=access_denied" has
            // none and goes out unchanged.
            text.replace(at, 7, parameters.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toStdString());
        }
        tessel::net::HTTPRequest request;
        request.url = tessel::core::NormalizedURL{"http", "localhost", static_cast<std::uint16_t>(redirect.port()),
                                                  "/callback", text};
        request.maxBodyBytes = 65536;
        (void)ti::test::loopbackTransport()->fetch(request);
    };
}

// A file that cannot be opened reads as an empty string, so callers can search a log that was
// never created without a separate check for its existence.
std::string readAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Changes the two client fields on a copy of the current settings and hands the whole back, so the
// other settings keep their values.
void enterClient(IntegrationsCoordinator& coordinator) {
    IntegrationsCoordinator::Settings settings = coordinator.settings();
    settings.clientID = "client-1.apps.example";
    settings.clientSecret = "GOCSPX-secret";
    coordinator.setSettings(settings);
}

// The base is complete before this member's initializer runs, so the preferences are already
// cleared when make() builds the coordinator. Destruction goes the other way: the coordinator goes
// first, while the fake service, timer and temporary folder still exist.
struct SignInFixture : CoordinatorFixture {
    std::unique_ptr<IntegrationsCoordinator> coordinator = [this] {
        auto made = make();
        enterClient(*made);
        return made;
    }();
};

TEST(IntegrationsSignIn, WithoutClientIDOrForAnAPIKeyServiceNothingStarts) {
    struct Case {
        const char* name;
        bool clientID;
        Service service;
        QString status;
    };
    const std::vector<Case> cases = {
        {"no client ID", false, Service::searchConsole, "Erst eine OAuth-Client-ID eintragen."},
        {"API-key service", true, Service::pageSpeedInsights,
         "PageSpeed Insights benutzt keinen OAuth-Anmeldefluss, sondern einen API-Schlüssel."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case clears the preferences again, so no client ID carries over.
        // The plain CoordinatorFixture is needed because SignInFixture would already have entered
        // one.
        CoordinatorFixture f;
        const auto coordinator = f.make();
        if (c.clientID) enterClient(*coordinator);
        bool opened = false;
        coordinator->setBrowserOpener([&opened](const QUrl&) { opened = true; });
        // The spy starts after enterClient, so it counts busy changes from signIn alone. Zero
        // means the coordinator never even became busy for a moment, which a look at isBusy
        // afterwards could not show.
        QSignalSpy busy(coordinator.get(), &IntegrationsCoordinator::isBusyChanged);
        coordinator->signIn(c.service);
        EXPECT_EQ(coordinator->status(), c.status);
        EXPECT_EQ(busy.count(), 0);
        EXPECT_FALSE(opened);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(f.logPath())));
    }
}

TEST(IntegrationsSignIn, ARefusalInTheBrowserIsShownButNotLogged) {
    SignInFixture f;
    std::vector<QUrl> opened;
    f.coordinator->setBrowserOpener(browserReturning("error=access_denied", &opened));

    f.coordinator->signIn(Service::searchConsole);
    // signIn returns while the sign-in is still running, so the results may be read only once the
    // coordinator is idle. ASSERT ends the test here instead of checking a half-finished state.
    ASSERT_TRUE(testing::waitUntilIdle(*f.coordinator));

    EXPECT_EQ(f.coordinator->status(), QStringLiteral("Die Anmeldung wurde abgelehnt: access_denied"));
    EXPECT_TRUE(f.coordinator->authorized().empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(f.logPath())));
    ASSERT_EQ(opened.size(), 1u);
    // The fixture's setup points the accounts host at the loopback fake, which is why the consent
    // page is at 127.0.0.1.
    EXPECT_EQ(opened[0].host(), QStringLiteral("127.0.0.1")) << "the consent page of the configured hosts";
    EXPECT_EQ(opened[0].path(), QStringLiteral("/o/oauth2/v2/auth"));
    // Moves the manual timer past the full waiting time after the sign-in has ended. Events are
    // then pumped so that a late time-out could still reach the status; the unchanged text shows
    // that none did.
    f.timer->advance(IntegrationsCoordinator::signInTimeout);
    EXPECT_EQ(f.timer->pendingCount(), 0u);
    testing::pumpEvents(20);
    EXPECT_EQ(f.coordinator->status(), QStringLiteral("Die Anmeldung wurde abgelehnt: access_denied"))
        << "the time-out was called off";
}

TEST(IntegrationsSignIn, AnAnswerWithoutCodeIsShown) {
    SignInFixture f;
    // The state comes back correctly but with neither a code nor an error, so this is a case apart
    // from the refusal above.
    f.coordinator->setBrowserOpener(browserReturning("state={state}"));
    f.coordinator->signIn(Service::analytics);
    ASSERT_TRUE(testing::waitUntilIdle(*f.coordinator));
    EXPECT_EQ(f.coordinator->status(), QStringLiteral("Die Antwort des Browsers enthielt keinen Code."));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(f.logPath())));
}

TEST(IntegrationsSignIn, ATokenWithoutRefreshTokenIsStoredAndWarnsOfItsHour) {
    SignInFixture f;
    // The answer leaves out refresh_token. Its 3599 seconds are the hour that the status warns of.
    f.fake.answer("POST", "/token",
                  FakeAnswer::json(R"({"access_token":"ya29.new","expires_in":3599,"token_type":"Bearer"})"));
    f.coordinator->setBrowserOpener(browserReturning("code=c0de&state={state}"));

    f.coordinator->signIn(Service::searchConsole);
    ASSERT_TRUE(testing::waitUntilIdle(*f.coordinator));

    EXPECT_EQ(
        f.coordinator->status(),
        QStringLiteral("Search Console: angemeldet. Ohne refresh_token — die Anmeldung läuft in einer Stunde ab."));
    EXPECT_EQ(f.coordinator->authorized(), (IntegrationsCoordinator::Services{Service::searchConsole}));
    const auto stored = f.credentials->load(Service::searchConsole);
    ASSERT_TRUE(stored && stored->oauthToken());
    EXPECT_EQ(stored->oauthToken()->accessToken, "ya29.new");
    const auto requests = f.fake.requests();
    // The browser's request went to the listener's own port and not to the fake, so the token
    // exchange is the one request recorded here.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("code=c0de"), std::string::npos);
    EXPECT_NE(requests[0].body.find("client_secret=GOCSPX-secret"), std::string::npos);
}

TEST(IntegrationsSignIn, ARefusedTokenRequestIsShownInFullAndLoggedWithoutTheAnswer) {
    SignInFixture f;
    // A credential from before the sign-in, of another kind than a token, makes visible whether a
    // failed attempt overwrites or removes what was stored.
    f.credentials->save(ti::IntegrationCredential::apiKey("kept"), Service::searchConsole);
    f.coordinator->refreshAuthorized();
    FakeAnswer refused = FakeAnswer::json("nope", 400);
    refused.contentType = "text/plain";
    f.fake.answer("POST", "/token", refused);
    f.coordinator->setBrowserOpener(browserReturning("code=c0de&state={state}"));

    f.coordinator->signIn(Service::searchConsole);
    ASSERT_TRUE(testing::waitUntilIdle(*f.coordinator));
    // The second failure checks that the log is appended to: a log rewritten each time would hold
    // one line and miss the pattern below.
    f.coordinator->signIn(Service::searchConsole);
    ASSERT_TRUE(testing::waitUntilIdle(*f.coordinator));

    EXPECT_EQ(f.coordinator->status(),
              QStringLiteral("Anmeldung fehlgeschlagen: Token-Anfrage fehlgeschlagen (HTTP 400): nope"));
    EXPECT_EQ(f.credentials->load(Service::searchConsole), ti::IntegrationCredential::apiKey("kept"));
    const std::string log = readAll(f.logPath());
    const std::string line =
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000 service=search-console )"
        R"(redirect=http://localhost:\d+/callback fehler=Token-Anfrage fehlgeschlagen \(HTTP 400\)\n)";
    // The anchored pattern has to match the whole file, so a third line or any stray text fails
    // it, not just a missing line.
    const QRegularExpression twoLines(QRegularExpression::anchoredPattern(QString::fromStdString("(" + line + "){2}")));
    EXPECT_TRUE(twoLines.match(QString::fromStdString(log)).hasMatch()) << "two failures, two lines:\n" << log;
    // One piece of each thing that must stay out of the log: the token endpoint's answer, the
    // authorization code, the client secret and the state. The answer is allowed in the status, as
    // checked above.
    for (const char* secret : {"nope", "c0de", "GOCSPX", "state="}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    struct stat file {};
    ASSERT_EQ(::stat(f.logPath().c_str(), &file), 0);
    // The mask drops the file-type bits that st_mode also carries and leaves the permissions: read
    // and write for the owner, nothing for group and others.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    struct stat folder {};
    ASSERT_EQ(::stat(std::filesystem::path(f.logPath()).parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST(IntegrationsSignIn, APlantedLinkIsNotFollowedAndTheStatusStaysTheSame) {
    SignInFixture f;
    f.fake.answer("POST", "/token", FakeAnswer::json("nope", 400));
    const QString victim = f.state.filePath(QStringLiteral("victim"));
    {
        // The inner scope closes the file, so its content is on disk before the sign-in runs.
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("unchanged");
    }
    // The log's folder does not exist yet in a new fixture, and symlink does not create parent
    // folders.
    ASSERT_TRUE(QDir().mkpath(f.state.filePath(QStringLiteral("Pelmora"))));
    ASSERT_EQ(::symlink(victim.toUtf8().constData(), f.logPath().c_str()), 0);
    f.coordinator->setBrowserOpener(browserReturning("code=c0de&state={state}"));

    f.coordinator->signIn(Service::sheets);
    ASSERT_TRUE(testing::waitUntilIdle(*f.coordinator));

    // The log line cannot be written here, yet the user reads the same message as after a failure
    // that was logged.
    EXPECT_EQ(f.coordinator->status(),
              QStringLiteral("Anmeldung fehlgeschlagen: Token-Anfrage fehlgeschlagen (HTTP 400): nope"));
    EXPECT_EQ(readAll(victim.toStdString()), "unchanged");
}

TEST(IntegrationsSignIn, ASilentBrowserEndsByTheTimeOutOrTheUsersCancelAndEachSaysWhich) {
    struct Case {
        const char* name;
        std::function<void(SignInFixture&)> end;
        QString status;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"time-out", [](SignInFixture& f) { f.timer->advance(IntegrationsCoordinator::signInTimeout); },
         "Anmeldung fehlgeschlagen: Zeitüberschreitung: Der Browser hat sich innerhalb von 5 Minuten nicht "
         "zurückgemeldet.",
         true},
        {"cancel", [](SignInFixture& f) { f.coordinator->cancelSignIn(); }, "Die Anmeldung wurde abgebrochen.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignInFixture f;
        // The opener does nothing, so no redirect arrives and the sign-in stays waiting until the
        // case ends it.
        f.coordinator->setBrowserOpener([](const QUrl&) {});

        f.coordinator->signIn(Service::analytics);
        EXPECT_TRUE(f.coordinator->isBusy());
        EXPECT_TRUE(f.coordinator->isSigningIn());
        EXPECT_EQ(f.coordinator->status(), QStringLiteral("Warte auf die Zustimmung im Browser…"));
        testing::pumpEvents(20);
        EXPECT_TRUE(f.coordinator->isBusy()) << "still waiting before the end";

        c.end(f);
        ASSERT_TRUE(testing::waitUntilIdle(*f.coordinator));

        EXPECT_EQ(f.coordinator->status(), c.status);
        EXPECT_FALSE(f.coordinator->isSigningIn());
        // Compares two truths: whether the line was found and whether it should be there. After a
        // cancel the missing log reads as empty, which gives false on both sides. The search text
        // stops before the port, which varies.
        EXPECT_EQ(readAll(f.logPath()).find("service=ga4 redirect=http://localhost:") != std::string::npos, c.logged);
        // The last delay asked of the timer is the 5 minutes that the time-out message names;
        // advancing a manual timer spares the test the real wait.
        EXPECT_EQ(f.timer->requested().back(), std::chrono::nanoseconds(5min));
    }
}

TEST(IntegrationsSignIn, ACancelWithoutAWaitingSignInChangesNothing) {
    SignInFixture f;
    const std::optional<QString> before = f.coordinator->status();
    EXPECT_FALSE(f.coordinator->isSigningIn());
    f.coordinator->cancelSignIn();
    EXPECT_FALSE(f.coordinator->isBusy());
    EXPECT_EQ(f.coordinator->status(), before);
}

TEST(IntegrationsSignIn, ClosingTheWindowDuringTheWaitEndsItWithoutAnyTrace) {
    SignInFixture f;
    f.coordinator->setBrowserOpener([](const QUrl&) {});
    f.coordinator->signIn(Service::searchConsole);
    ASSERT_TRUE(f.coordinator->isBusy());

    f.coordinator.reset();  // stops the listener and joins the waiting worker
    testing::pumpEvents(20);
    // The timer belongs to the fixture and outlives the coordinator. Advancing it now would run a
    // time-out left pending by the destroyed coordinator.
    f.timer->advance(IntegrationsCoordinator::signInTimeout);

    EXPECT_FALSE(QFile::exists(QString::fromStdString(f.logPath()))) << "a closed window is no failed sign-in";
}

TEST(IntegrationsSignIn, ALogLineOfAListenerThatDidNotStartHasAnEmptyRedirect) {
    const auto error = std::make_exception_ptr(ti::LoopbackRedirectListener::Failure::cannotListen("EMFILE"));
    // The message is built without a coordinator or a running sign-in. An empty redirect leaves
    // its key in place, so the line keeps its three fields.
    EXPECT_EQ(IntegrationsCoordinator::signInFailureMessage(Service::searchConsole, "", error),
              "service=search-console redirect= fehler=Kein lokaler Port: EMFILE");
    // The failure carries the answer's text {"x":1}, but the expected line names the kind of
    // failure alone.
    const auto malformed = std::make_exception_ptr(ti::OAuthFlow::Failure::malformedTokenResponse("{\"x\":1}"));
    EXPECT_EQ(
        IntegrationsCoordinator::signInFailureMessage(Service::analytics, "http://localhost:1/callback", malformed),
        "service=ga4 redirect=http://localhost:1/callback fehler=Token-Antwort nicht lesbar");
}

TEST(OAuthFailureLog, WritesDatedLinesInUTCAndCreatesPrivateFolders) {
    QTemporaryDir state;
    const std::string path = state.filePath(QStringLiteral("a/b/oauth.log")).toStdString();
    const OAuthFailureLog log(path);
    // 1'741'944'413 seconds are 20161 whole days, which end at 2025-03-14 00:00 UTC, plus 34013
    // seconds, or 09:26:53. The second line is one second later.
    const auto moment = std::chrono::system_clock::time_point(std::chrono::seconds(1'741'944'413));
    EXPECT_TRUE(log.append("eins", moment));
    EXPECT_TRUE(log.append("zwei", moment + 1s));
    EXPECT_EQ(readAll(path), "2025-03-14 09:26:53 +0000 eins\n2025-03-14 09:26:54 +0000 zwei\n");
    struct stat folder {};
    // Looks at the outer of the two new folders: the private mode must hold for created parents
    // too, not just for the folder that contains the log.
    ASSERT_EQ(::stat(state.filePath(QStringLiteral("a")).toUtf8().constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST(OAuthFailureLog, DefaultPathFollowsTheStateFolder) {
    // The environment is shared by the whole process, so the old value is kept for the tests that
    // follow. The EXPECT checks do not leave the function on failure, so the restoring code below
    // is still reached.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(OAuthFailureLog::defaultPath(), std::filesystem::path("/srv/state/Pelmora/oauth.log"));
    // The XDG rules accept absolute paths only, so a relative value counts as unset and the path
    // falls back to .local/state under HOME.
    qputenv("XDG_STATE_HOME", "relative");
    EXPECT_EQ(OAuthFailureLog::defaultPath(),
              std::filesystem::path(qgetenv("HOME").toStdString()) / ".local/state/Pelmora/oauth.log");
    // A null array means the variable was not set, unlike an empty value, so it is removed again
    // instead of being set to nothing.
    if (saved.isNull()) {
        qunsetenv("XDG_STATE_HOME");
    } else {
        qputenv("XDG_STATE_HOME", saved);
    }
}

}  // namespace
}  // namespace pelmora
