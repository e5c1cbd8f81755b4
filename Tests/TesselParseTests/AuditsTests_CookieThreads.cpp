#include "TesselParse/CookieAudit.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace tessel::parse;

// The crawl's workers parse headers at the same time; the shared Expires reader is built
// on first use by whichever thread comes first.
TEST(CookieAuditThreads, EightThreadsParsingTheSameHeaderAgree) {
    const std::map<std::string, std::string> headers{
        {"Set-Cookie",
         "sid=abc; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Secure; HttpOnly, "
         "pref=dark; Max-Age=+60; SameSite=Lax, "
         "track=1; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Path=/"}};
    constexpr int threads = 8;
    constexpr int rounds = 2000;  // the shared state is built on first use; a few rounds show a race

    std::vector<std::vector<SetCookie>> firstResult(threads);
    std::vector<int> mismatches(threads, 0);
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                firstResult[t] = CookieAudit::parse(headers);
                for (int i = 1; i < rounds; ++i) {
                    if (CookieAudit::parse(headers) != firstResult[t]) ++mismatches[t];
                }
            });
        }
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
        EXPECT_EQ(firstResult[t], firstResult[0]) << "thread " << t;
    }
    ASSERT_EQ(firstResult[0].size(), 3u);
    EXPECT_TRUE(firstResult[0][0].expires.has_value());
    EXPECT_EQ(firstResult[0][1].maxAge, 60);
    EXPECT_TRUE(firstResult[0][2].expires.has_value());
}
