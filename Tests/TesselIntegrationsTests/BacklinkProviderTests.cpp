// Asking a backlink provider for a list of addresses: order, repeats, and all or nothing.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <TesselIntegrations/BacklinkProvider.h>
#include <TesselIntegrations/IntegrationError.h>

namespace tessel::integrations {
namespace {

// Answers from a table; throws its scripted error for one address.
class ScriptedProvider final : public BacklinkProvider {
public:
    std::map<std::string, BacklinkSummary> answers;
    std::string failing;
    std::vector<std::string> asked;
    BacklinkSummary summary(const std::string& url) override {
        // Recorded before the check below, so the address that fails also shows up in asked.
        asked.push_back(url);
        if (url == failing) throw IntegrationError::quota(30.0);
        // at throws std::out_of_range for an address without an entry, so a test must list an
        // answer for each address it expects to succeed.
        return answers.at(url);
    }
};

// The repeated address is asked a second time rather than served from the first answer; results
// line up one to one with the input.
TEST(FetchBacklinks, AsksEachAddressInOrderAndRepeatsDuplicates) {
    ScriptedProvider provider;
    provider.answers = {{"https://a.test/", {12, 40.5}}, {"https://b.test/", {0, 0}}};
    const std::vector<BacklinkEntry> entries =
        fetchBacklinks({"https://b.test/", "https://a.test/", "https://b.test/"}, provider);
    EXPECT_EQ(entries, (std::vector<BacklinkEntry>{
                           {"https://b.test/", {0, 0}}, {"https://a.test/", {12, 40.5}}, {"https://b.test/", {0, 0}}}));
    EXPECT_EQ(provider.asked, (std::vector<std::string>{"https://b.test/", "https://a.test/", "https://b.test/"}));
}

TEST(FetchBacklinks, FirstErrorPassesUnchangedAndTheRestIsNeverAsked) {
    ScriptedProvider provider;
    provider.answers = {{"1", {1, 1}}, {"3", {3, 3}}};
    provider.failing = "2";
    try {
        (void)fetchBacklinks({"1", "2", "3"}, provider);
        // FAIL returns from the test, so the check of asked below runs only after the expected
        // error was caught.
        FAIL() << "the provider's error must end the call";
    } catch (const IntegrationError& error) {
        EXPECT_EQ(error, IntegrationError::quota(30.0));
    }
    // "3" has an answer in the table, so its absence here comes from the call stopping at "2", not
    // from a missing entry.
    EXPECT_EQ(provider.asked, (std::vector<std::string>{"1", "2"}));
}

TEST(FetchBacklinks, EmptyListCallsNothing) {
    ScriptedProvider provider;
    EXPECT_TRUE(fetchBacklinks({}, provider).empty());
    EXPECT_TRUE(provider.asked.empty());
}

}  // namespace
}  // namespace tessel::integrations
