// The window's outside data follows its rows: a new crawl empties it, so nothing fetched for
// the previous crawl stays attached to the new rows.
#include <gtest/gtest.h>

#include <TesselIntegrations/SearchConsoleClient.h>

#include "AppTestSupport.h"
#include <Common/Preferences.h>
#include <Integrations/IntegrationsCoordinator.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

using tessel::store::URLID;

TEST(IntegrationsWindow, StartingACrawlEmptiesTheOutsideDataOfThePreviousRows) {
    // The green-hosting check after the crawl goes to a closed loopback port.
    Preferences().setString(Preferences::greenCheckBaseURLKey, QStringLiteral("http://127.0.0.1:9/"));
    MainWindowModel::Environment environment;
    environment.timer = std::make_shared<ManualTaskTimer>();
    MainWindowModel model(environment);
    EXPECT_EQ(model.integrations().kind(), IntegrationsCoordinator::Kind::persistent);
    IntegrationDataStore& data = model.integrations().data();
    data.setSearchConsole({{URLID{0}, {"https://example.com/", 3, 4, 0.5, 2}}});
    data.setUnmatchedAnalytics(2);
    const auto generation = data.generation();
    const auto before = model.store();

    model.setMode(MainWindowModel::Mode::synthetic);
    model.setPlannedRecords(50);
    model.startCrawl(false);
    ASSERT_TRUE(testing::waitUntil([&] { return model.store() != before; }));

    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(data.unmatchedAnalytics(), 0);
    EXPECT_GT(data.generation(), generation) << "a fetch still waiting drops its answer";
    model.cancelCrawl();
    Preferences().remove(Preferences::greenCheckBaseURLKey);
}

}  // namespace
}  // namespace pelmora
