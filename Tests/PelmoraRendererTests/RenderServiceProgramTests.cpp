// The built PelmoraRenderer, started through the spawn routine and reached over its control
// socket like the application reaches it. Nothing here needs a browser.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <PelmoraShared/Envelope.h>
#include <PelmoraShared/Frame.h>
#include <PelmoraShared/RenderServiceProtocol.h>
#include <PelmoraShared/ServiceProcess.h>

#include "../PelmoraSharedTests/ProcessGroup.h"
#include "ServiceClient.h"

namespace rs = pelmora::renderservice;
using Client = pelmora::testing::ServiceClient;
using Service = pelmora::testing::SpawnedService;

namespace {

rs::Bytes bytesOf(std::string_view s) { return rs::Bytes(s.begin(), s.end()); }

// Linux only, as it reads /proc. std::stol skips the blanks after the colon and stops before the
// unit, so "VmRSS:    5120 kB" gives 5120. The result is -1 when the file can't be opened or has
// no such line, as for a process that has ended.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

TEST(RenderServiceProgram, AnnouncesItselfAndAnswersUndecodablePayloadsWithText) {
    Service service;
    Client client(service.process());
    EXPECT_EQ(client.handshake().protocol, "RenderServiceProtocol");
    EXPECT_EQ(client.handshake().version, rs::protocolVersion);
    EXPECT_EQ(client.handshake().pid, service.process().pid);  // not the socketpair's creator

    const auto warm = client.call(rs::selector::warmUp, bytesOf("no property list"));
    EXPECT_FALSE(warm.data);
    ASSERT_TRUE(warm.text);
    EXPECT_TRUE(warm.text->starts_with("Betriebsparameter nicht lesbar: ")) << *warm.text;

    const auto rendered = client.call(rs::selector::render, bytesOf("no property list"));
    EXPECT_FALSE(rendered.data);
    EXPECT_TRUE(rendered.text);

    // Neither data nor text is the reply of a successful shutdown; a failed call is told apart by
    // its text alone.
    const auto shutdown = client.call(rs::selector::shutdown);
    EXPECT_FALSE(shutdown.data);
    EXPECT_FALSE(shutdown.text);
}

TEST(RenderServiceProgram, AGarbageLengthPrefixClosesOnlyItsConnection) {
    Service service;
    // Connected before the broken clients and called after them, so its last reply shows that
    // their closing left it untouched.
    Client steady(service.process());
    const long before = residentKiB(service.process().pid);
    for (int i = 0; i < 20; ++i) {
        Client broken(service.process());
        // As an unsigned 32-bit length these bytes are 4294967295 in either byte order, just under
        // 4 GiB. The bound below allows 64 MiB of growth for all 20 connections together, so
        // filling a buffer of the announced size would exceed it.
        ASSERT_TRUE(rs::sendAll(broken.fd(), rs::Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
        // The service stops reading there: the call behind the prefix ends without a reply.
        EXPECT_FALSE(broken.awaitOptional(broken.send(rs::selector::shutdown)));
    }
    const long after = residentKiB(service.process().pid);
    EXPECT_LT(after - before, 64 * 1024) << before << " KiB before, " << after << " KiB after";
    EXPECT_FALSE(steady.call(rs::selector::shutdown).text);
}

TEST(RenderServiceProgram, EndsWhenTheControlSocketClosesAndLeavesNoFolder) {
    rs::ServiceProcess process = rs::spawnService(PELMORA_RENDERER_PATH);
    // Folder and pid are copied first, so the checks after reaping don't depend on what
    // reapService leaves in the struct.
    const std::string folder = process.temporaryFolder;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    const pid_t pid = process.pid;
    rs::reapService(process, std::chrono::seconds(60));  // closes the control socket first
    EXPECT_FALSE(std::filesystem::exists(folder));
    // Signal 0 delivers nothing and only asks whether the pid exists. A process that has ended but
    // was not waited for would still be found, so the error also shows that it was collected.
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(RenderServiceProgram, AfterASigkillReapingLeavesNoProcessOfItsGroupAndNoFolder) {
    rs::ServiceProcess process = rs::spawnService(PELMORA_RENDERER_PATH);
    {
        Client client(process);  // the service is up and serving
        EXPECT_FALSE(client.call(rs::selector::shutdown).text);
    }
    // The service's pid serves as the id of its process group too.
    const pid_t group = process.pid;
    const std::string folder = process.temporaryFolder;
    // SIGKILL can't be caught, so the service gets no chance to tidy up and the folder's removal
    // has to come from the reaping side.
    ASSERT_EQ(::kill(process.pid, SIGKILL), 0);
    rs::reapService(process);
    EXPECT_TRUE(pelmora::testing::groupEnds(group));
    EXPECT_FALSE(std::filesystem::exists(folder));
}
