// A crawl that a test kills: spider crawl of ADDRESS with robots rules off and a checkpoint
// every 50 rows into JOURNAL. Run by the recovery test, which ends it with SIGKILL.
#include <cstdio>
#include <memory>

#include <TesselEngine/CrawlConfiguration.h>
#include <TesselEngine/CrawlSession.h>
#include <TesselNet/URLSessionTransport.h>

int main(int argc, char** argv) {
    using namespace tessel;
    if (argc != 3) {
        std::fprintf(stderr, "usage: crawl-recovery-helper ADDRESS JOURNAL\n");
        return 2;
    }
    auto configuration = engine::CrawlConfiguration::site(argv[1], false, 100'000, 30,
                                                          engine::CrawlConfiguration::Duration(0), 4);
    configuration.robotsPolicy.enabled = false;
    configuration.journalDirectory = argv[2];
    configuration.journalInterval = 50;
    auto transport = std::make_shared<net::URLSessionTransport>(configuration.userAgent, 8, 30.0, true,
                                                                net::HTTPAuthentication{});
    engine::CrawlSession session(std::move(configuration), transport);
    session.run();
    return 0;
}
