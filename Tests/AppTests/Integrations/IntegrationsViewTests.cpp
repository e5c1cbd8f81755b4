// The integrations sheet offscreen over a window model whose coordinator reaches a loopback fake:
// which controls each state enables, the connected marks and key prompts, the labelled counts
// after fetches that matched all, none or only field data, the CSV export through a scripted save
// dialog, and the fixed texts.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include "Integrations/IntegrationsTestSupport.h"
#include <Common/ToneColor.h>
#include <Integrations/IntegrationsView.h>

namespace pelmora {
namespace {

namespace ti = tessel::integrations;
using Service = ti::IntegrationService;
using tessel::store::URLID;
using testing::searchConsolePath;
using testing::searchConsoleRows;
using ti::test::FakeAnswer;

// Each test sets up the fixture's model, loopback fake and credential store, opens the sheet and
// then works its widgets with key presses and clicks. Results are read back from the widgets, from
// the coordinator behind integrations() and, for a saved key, from the credential store. What is
// prepared before open() is picked up when the sheet is shown, while later changes have to reach
// the open sheet on their own, and several tests depend on that. A fetch finishes asynchronously,
// so its outcome is checked only after fetched() has returned true.
struct SheetFixture : testing::IntegrationsWindowFixture {
    // The sheet is built over the base fixture's model. As a member of the derived struct it is
    // destroyed before the base's members, so it is gone before the model is.
    std::unique_ptr<IntegrationsView> sheet;

    // The exposure check is an EXPECT, so a timeout fails the test but lets it run on with a sheet
    // that exists.
    void open() {
        sheet = std::make_unique<IntegrationsView>(*model);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    }
    const IntegrationsView::ServiceRow& row(Service service) const { return sheet->row(service); }
    // Sends one key event per character, so the field reports each step as user editing, which
    // setText would not do. The text is added to what the field already holds.
    void type(QLineEdit* field, const QString& text) { QTest::keyClicks(field, text); }
    // Callers wrap this in ASSERT_TRUE, because the checks after it would otherwise read the state
    // of an unfinished fetch.
    bool fetched() { return testing::waitUntilIdle(integrations()); }
};

// The loops over this list dereference signIn without a null check, so a service whose row lacks
// that button must not be added here.
constexpr Service browserServices[] = {Service::searchConsole, Service::analytics, Service::sheets};
// The counterpart for rows with a key field and a save button; signIn is null in these rows.
constexpr Service keyServices[] = {Service::pageSpeedInsights, Service::chromeUXReport, Service::backlinks};

TEST(IntegrationsView, ConnectsByBrowserExactlyWhereTheOAuthFlowKnowsScopes) {
    SheetFixture f;
    f.open();
    for (const Service service : browserServices) {
        SCOPED_TRACE(std::string(ti::IntegrationServices::rawValue(service)));
        EXPECT_TRUE(IntegrationsView::signsInThroughBrowser(service));
        EXPECT_NE(f.row(service).signIn, nullptr);
        EXPECT_EQ(f.row(service).key, nullptr);
    }
    for (const Service service : keyServices) {
        SCOPED_TRACE(std::string(ti::IntegrationServices::rawValue(service)));
        EXPECT_FALSE(IntegrationsView::signsInThroughBrowser(service));
        EXPECT_EQ(f.row(service).signIn, nullptr);
        // An ASSERT, because the next line dereferences the field.
        ASSERT_NE(f.row(service).key, nullptr);
        EXPECT_EQ(f.row(service).key->echoMode(), QLineEdit::Password);
    }
    EXPECT_EQ(f.row(Service::searchConsole).extra->placeholderText(),
              QStringLiteral("Property, z. B. https://www.example.com/ oder sc-domain:example.com"));
    EXPECT_EQ(f.row(Service::analytics).extra->placeholderText(), QStringLiteral("GA4-Property-ID (nur die Zahl)"));
    EXPECT_EQ(f.sheet->size(), QSize(620, 560));
}

// The fixture starts without a client ID. Browser sign-ins need one, whereas an API key can be
// typed and saved without it.
TEST(IntegrationsView, WithoutClientIDTheBrowserSignInsAreDisabledWhileTheKeyRowsStayUsable) {
    SheetFixture f;
    f.open();
    for (const Service service : browserServices) {
        EXPECT_FALSE(f.row(service).signIn->isEnabled());
        EXPECT_EQ(f.row(service).signIn->text(), QStringLiteral("Anmelden…"));
    }
    for (const Service service : keyServices) {
        SCOPED_TRACE(std::string(ti::IntegrationServices::rawValue(service)));
        EXPECT_TRUE(f.row(service).key->isEnabled());
        EXPECT_FALSE(f.row(service).save->isEnabled()) << "an empty draft cannot be saved";
        EXPECT_EQ(f.row(service).key->placeholderText(), QStringLiteral("API-Schlüssel"));
    }
    // Blanks are a draft: the coordinator, not the sheet, judges them.
    f.type(f.row(Service::backlinks).key, QStringLiteral("  "));
    // Two spaces are enough to enable saving, so the button depends on the text being non-empty,
    // not on its trimmed form.
    EXPECT_TRUE(f.row(Service::backlinks).save->isEnabled());
    // Drafts belong to one service each, so typing in one key row leaves the others unsavable.
    EXPECT_FALSE(f.row(Service::chromeUXReport).save->isEnabled());

    f.type(f.sheet->clientIDField(), QStringLiteral("1-abc.apps.example"));
    EXPECT_EQ(f.integrations().settings().clientID, "1-abc.apps.example") << "every keystroke reaches the settings";
    // The client secret field is still empty here, so the client ID alone is what enables the
    // buttons.
    for (const Service service : browserServices) EXPECT_TRUE(f.row(service).signIn->isEnabled());
}

TEST(IntegrationsView, SavingAKeyConnectsTheServiceAndSigningOutDisconnectsIt) {
    SheetFixture f;
    f.open();
    // One row reference serves the whole test, so saving and signing out must update these widgets
    // in place and not build new ones.
    const IntegrationsView::ServiceRow& psi = f.row(Service::pageSpeedInsights);
    // isHidden() reports the widget's own hidden flag, so the answer does not depend on whether
    // its parents are on screen.
    EXPECT_TRUE(psi.signOut->isHidden());
    EXPECT_EQ(psi.icon->property("symbol").toString(), QStringLiteral("circle.dashed"));

    f.type(psi.key, QStringLiteral(" psi-key "));
    // The draft is filed under the service's raw value and keeps the blanks as typed; trimming
    // happens on the way to the store, where " psi-key " becomes "psi-key".
    EXPECT_EQ(f.sheet->apiKeyDrafts().at("pagespeed-insights"), " psi-key ");
    psi.save->click();

    EXPECT_TRUE(f.integrations().authorized().contains(Service::pageSpeedInsights));
    const auto stored = f.credentials->load(Service::pageSpeedInsights);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, ti::IntegrationCredential::apiKey("psi-key"));
    EXPECT_TRUE(psi.key->text().isEmpty());
    // Saving leaves the entry in the map with an empty text. Showing the sheet again, by contrast,
    // empties the map itself.
    EXPECT_TRUE(f.sheet->apiKeyDrafts().at("pagespeed-insights").empty());
    EXPECT_FALSE(psi.save->isEnabled());
    // The stored key is not put back into the field; the placeholder alone tells the user that one
    // exists.
    EXPECT_EQ(psi.key->placeholderText(), QStringLiteral("Schlüssel hinterlegt — neu eintragen"));
    EXPECT_FALSE(psi.signOut->isHidden());
    EXPECT_EQ(psi.icon->property("symbol").toString(), QStringLiteral("checkmark.seal.fill"));

    psi.signOut->click();
    EXPECT_FALSE(f.integrations().authorized().contains(Service::pageSpeedInsights));
    EXPECT_TRUE(psi.signOut->isHidden());
    EXPECT_EQ(psi.key->placeholderText(), QStringLiteral("API-Schlüssel"));
}

TEST(IntegrationsView, AnmeldenStartsTheBrowserSignInOfItsService) {
    SheetFixture f;
    std::vector<QUrl> opened;
    // Replaces the browser before anything can be clicked, so the consent address is recorded and
    // no real browser starts.
    f.integrations().setBrowserOpener([&opened](const QUrl& consent) { opened.push_back(consent); });
    f.open();
    f.type(f.sheet->clientIDField(), QStringLiteral("1-abc.apps.example"));

    f.row(Service::analytics).signIn->click();
    // The address may arrive only once the event loop has run, hence the wait. It is an ASSERT
    // because opened[0] is read next.
    ASSERT_TRUE(testing::waitUntil([&opened] { return !opened.empty(); }));
    // The scope in the query shows that the clicked row's service was started and not one of the
    // other two.
    EXPECT_TRUE(opened[0].query().contains(QStringLiteral("analytics.readonly"))) << opened[0].toString().toStdString();
    EXPECT_TRUE(f.integrations().isBusy()) << "waiting for the browser";
    // Nobody answers the consent page, so the sign-in stays pending, and one pending sign-in
    // blocks all three buttons, including the one that began it.
    for (const Service service : browserServices) EXPECT_FALSE(f.row(service).signIn->isEnabled());
    EXPECT_FALSE(f.sheet->busyIndicator()->isHidden());
}

// Hiding and showing the same object counts as a new presentation, so the reset has to happen on
// showing and not in the constructor.
TEST(IntegrationsView, EachPresentationRefreshesTheConnectedMarksAndStartsWithoutDrafts) {
    SheetFixture f;
    f.open();
    f.type(f.row(Service::backlinks).key, QStringLiteral("halb getippt"));
    f.sheet->hide();
    // Stored behind the sheet's back, as another window would.
    f.credentials->save(ti::IntegrationCredential::oauth({"t", std::nullopt, std::nullopt}), Service::sheets);
    f.sheet->show();
    // The map has no entries at all here, so the half-typed key is forgotten and not merely
    // blanked on screen.
    EXPECT_TRUE(f.sheet->apiKeyDrafts().empty());
    EXPECT_TRUE(f.row(Service::backlinks).key->text().isEmpty());
    // A connected browser service keeps its sign-in button under a new text, so the user can sign
    // in again without signing out first.
    EXPECT_EQ(f.row(Service::sheets).signIn->text(), QStringLiteral("Neu anmelden"));
    EXPECT_FALSE(f.row(Service::sheets).signOut->isHidden());
}

TEST(IntegrationsView, WithoutCrawledRowsTheFetchIsDisabledEvenWhenSignedIn) {
    SheetFixture f;
    // Connecting first leaves the missing rows as the only reason for the disabled fetch.
    f.connect(Service::searchConsole);
    f.open();
    EXPECT_EQ(f.model->counts().total, 0);
    EXPECT_FALSE(f.sheet->fetchButton()->isEnabled());
    EXPECT_FALSE(f.sheet->csvButton()->isEnabled());
    // The rows arrive while the sheet is open, so the button has to follow the model without a new
    // presentation.
    f.adopt({"/produkte"});
    EXPECT_TRUE(f.sheet->fetchButton()->isEnabled());
}

TEST(IntegrationsView, AFetchWhereEveryRowMatchedShowsTheCountAndExportsTheCSV) {
    SheetFixture f;
    f.fake.answer("POST", searchConsolePath, searchConsoleRows({"https://www.example.com/produkte/"}));
    // "Every row matched" refers to the answered rows: /kontakt gets no data, yet it does not
    // count as unmatched.
    f.adopt({"/produkte", "/kontakt"});
    f.connect(Service::searchConsole);
    f.open();
    f.type(f.row(Service::searchConsole).extra, QStringLiteral("https://example.com/"));
    f.type(f.sheet->clientIDField(), QStringLiteral("1-abc.apps.example"));
    EXPECT_TRUE(f.sheet->matchedRow()->isHidden());

    // The checks up to fetched() do not wait for anything, so they see the state that the click
    // itself leaves behind.
    f.sheet->fetchButton()->click();
    // While it runs: the small indicator, and nothing that would start a second operation.
    EXPECT_FALSE(f.sheet->busyIndicator()->isHidden());
    EXPECT_FALSE(f.sheet->fetchButton()->isEnabled());
    for (const Service service : browserServices) EXPECT_FALSE(f.row(service).signIn->isEnabled());
    EXPECT_TRUE(f.row(Service::searchConsole).signOut->isEnabled()) << "signing out stays possible";
    ASSERT_TRUE(f.fetched());

    EXPECT_TRUE(f.sheet->busyIndicator()->isHidden());
    EXPECT_FALSE(f.sheet->matchedRow()->isHidden());
    // The counts are kept per source; nothing was fetched from Analytics, so GA4 stays at 0.
    EXPECT_EQ(f.sheet->matchedValue()->text(), QStringLiteral("Search Console 1, GA4 0"));
    EXPECT_TRUE(f.sheet->unmatchedRow()->isHidden());
    EXPECT_TRUE(f.sheet->unmatchedCaption()->isHidden());
    EXPECT_EQ(f.sheet->statusLabel()->text(), QStringLiteral("Search Console: 1 zugeordnet, 0 ohne Zeile"));
    // Plain text keeps any markup in a status message visible as characters; it is not rendered.
    EXPECT_EQ(f.sheet->statusLabel()->textFormat(), Qt::PlainText);

    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("anbindungen.csv"));
    // The scripted dialog takes its answer from this queue, so the path must be there before the
    // click.
    f.dialogs.answers.push_back(target);
    ASSERT_TRUE(f.sheet->csvButton()->isEnabled());
    f.sheet->csvButton()->click();
    ASSERT_EQ(f.dialogs.asked.size(), 1u);
    EXPECT_EQ(f.dialogs.asked[0].proposedName, QStringLiteral("anbindungen.csv"));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray csv = written.readAll();
    EXPECT_TRUE(csv.startsWith("URL")) << csv.toStdString();
    EXPECT_TRUE(csv.contains("https://example.com/produkte")) << csv.toStdString();
}

TEST(IntegrationsView, TheLabelledCountsFollowWhatIsAttached) {
    struct Case {
        const char* name;
        std::vector<std::string> answered;  // Search Console rows of the fetch; none: no fetch
        bool fieldDataOnly;
        bool matchedShown;
        // Compared only when matchedShown is set, so the cases that hide the row leave it empty;
        // unmatched and unmatchedShown work the same way.
        QString matched;
        bool unmatchedShown;
        QString unmatched;
        bool csvEnabled;
    };
    // Unmatched rows are shown only beside attached data. In the first case /weg has no crawled
    // row, but nothing is attached, so both counts stay hidden and the export is disabled. In the
    // third the same address gives "1 / 0", because /produkte did match. Field data alone counts
    // as attached even though both sources show 0.
    const std::vector<Case> cases = {
        {"a fetch that matched nothing", {"https://example.com/weg"}, false, false, {}, false, {}, false},
        {"field data only", {}, true, true, "Search Console 0, GA4 0", false, {}, true},
        {"one matched, one without row",
         {"https://example.com/produkte", "https://example.com/weg"},
         false,
         true,
         "Search Console 1, GA4 0",
         true,
         "1 / 0",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case keeps one case's attached data out of the next.
        SheetFixture f;
        f.adopt({"/produkte"});
        f.open();
        if (c.fieldDataOnly) {
            // Writes to the data store directly, for the row of /produkte. No wait follows, so the
            // sheet must have taken up the change by the time the checks run.
            f.integrations().data().setPageSpeed(URLID{0}, ti::PageSpeedResult{});
        } else {
            f.fake.answer("POST", searchConsolePath, searchConsoleRows(c.answered));
            f.connect(Service::searchConsole);
            f.type(f.row(Service::searchConsole).extra, QStringLiteral("https://example.com/"));
            f.sheet->fetchButton()->click();
            ASSERT_TRUE(f.fetched());
        }
        EXPECT_EQ(!f.sheet->matchedRow()->isHidden(), c.matchedShown);
        if (c.matchedShown) {
            EXPECT_EQ(f.sheet->matchedValue()->text(), c.matched);
        }
        EXPECT_EQ(!f.sheet->unmatchedRow()->isHidden(), c.unmatchedShown);
        EXPECT_EQ(!f.sheet->unmatchedCaption()->isHidden(), c.unmatchedShown);
        if (c.unmatchedShown) {
            EXPECT_EQ(f.sheet->unmatchedValue()->text(), c.unmatched);
            // The expected orange is derived from the sheet's own palette, so the check does not
            // depend on the colour scheme in use.
            EXPECT_EQ(f.sheet->unmatchedValue()->palette().color(QPalette::WindowText),
                      toneColor(Tone::orange, f.sheet->palette()));
        }
        EXPECT_EQ(f.sheet->csvButton()->isEnabled(), c.csvEnabled);
    }
}

TEST(IntegrationsView, TheAccessCaptionIsOneTextOf397BytesWithItsQuotes) {
    const QByteArray caption = IntegrationsView::accessCaption().toUtf8();
    // The size counts UTF-8 bytes, not characters: an umlaut takes two and the opening quote
    // U+201E takes three.
    EXPECT_EQ(caption.size(), 397);
    EXPECT_EQ(caption.count("\u201E"), 2);
    // The opening quote is typographic but the closing one is plain ASCII. Changing a closing
    // quote to U+201C would fail this check and also add two bytes to the size.
    EXPECT_TRUE(caption.contains("\u201EDesktop-App\". Es ist bewusst"));
    EXPECT_TRUE(caption.contains("\u201EGoogle Auth Platform\" auch bei"));
    SheetFixture f;
    f.open();
    EXPECT_EQ(f.sheet->accessCaptionLabel()->text(), IntegrationsView::accessCaption());
    EXPECT_EQ(f.sheet->clientSecretField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.sheet->statusLabel()->text(), QStringLiteral(" ")) << "a blank keeps the footer's height";
    EXPECT_TRUE(f.sheet->closeButton()->isDefault());
}

TEST(IntegrationsView, SchliessenClosesTheSheet) {
    SheetFixture f;
    f.open();
    f.sheet->closeButton()->click();
    EXPECT_FALSE(f.sheet->isVisible());
    // The button ends the dialog by accepting it; a dialog that was merely hidden would still
    // report Rejected.
    EXPECT_EQ(f.sheet->result(), QDialog::Accepted);
}

}  // namespace
}  // namespace pelmora
