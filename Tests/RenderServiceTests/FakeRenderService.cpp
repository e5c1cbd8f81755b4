// A stand-in for PelmoraRenderer that misbehaves on request, for the client's tests. Started
// by the launcher like the real service (control socket in PELMORA_RENDER_CONTROL_FD); its one
// argument chooses the behaviour:
//   fremd       announces another protocol
//   beides      answers a render with a result and a text
//   leer        answers a render with neither
//   fehler      answers a render and a warm-up with a text only
//   stumm       answers nothing
//   pid0        announces pid 0 and answers nothing
//   zaehlen     answers each render after 150 ms with "<p>N</p>", N the renders open at its arrival
//   schliessen  closes every connection after reading its first call
//   ersteshaengt  closes its first connection after reading its first call, answers the others
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include <PelmoraShared/Envelope.h>
#include <PelmoraShared/Frame.h>
#include <PelmoraShared/RenderServiceProtocol.h>
#include <PelmoraShared/ServiceProcess.h>
#include <TesselRender/RenderWire.h>

namespace rs = pelmora::renderservice;
namespace wire = tessel::render::RenderWire;

namespace {

std::string mode;
std::atomic<int> open{0};
std::mutex writeMutex;

rs::Bytes response(const std::string& html) {
    wire::Response r;
    r.html = html;
    return wire::encode(r);
}

void reply(int fd, rs::Reply r) {
    std::lock_guard lock(writeMutex);
    (void)rs::writeFrame(fd, rs::encode(r));
}

void answer(int fd, const rs::Call& call) {
    rs::Reply r;
    r.id = call.id;
    if (mode == "stumm" || mode == "pid0") return;
    if (call.selector == rs::selector::render) {
        if (mode == "beides") {
            r.data = response("<p>beides</p>");
            r.text = "Warnung nebenbei";
        } else if (mode == "fehler") {
            r.text = "Seite kaputt";
        } else if (mode == "zaehlen" || mode == "ersteshaengt") {
            const int now = ++open;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            r.data = response("<p>" + std::to_string(now) + "</p>");
            --open;
        }  // leer: neither
    } else if (call.selector == rs::selector::warmUp && mode == "fehler") {
        r.text = "Betriebsparameter nicht lesbar";
    }
    reply(fd, std::move(r));
}

void serve(int fd, bool first) {
    rs::Handshake handshake{mode == "fremd" ? "AnderesProtokoll" : std::string(rs::protocolName), rs::protocolVersion,
                            mode == "pid0" ? 0 : static_cast<std::int64_t>(::getpid())};
    if (!rs::writeFrame(fd, rs::encode(handshake))) return;
    for (;;) {
        const rs::FrameRead frame = rs::readFrame(fd);
        if (frame.status != rs::FrameRead::Status::frame) break;
        if (mode == "schliessen" || (mode == "ersteshaengt" && first)) break;
        const rs::Call call = rs::decodeCall(frame.payload);
        std::thread([fd, call] { answer(fd, call); }).detach();
    }
    ::shutdown(fd, SHUT_RDWR);  // descriptors are never reused: threads may still write
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    mode = argc > 1 ? argv[1] : "";
    const char* text = std::getenv(rs::controlFdVariable);
    if (text == nullptr) return 2;
    const int control = std::atoi(text);
    bool firstConnection = true;
    for (;;) {
        const int fd = rs::receiveConnection(control);
        if (fd < 0) break;
        std::thread(serve, fd, firstConnection).detach();
        firstConnection = false;
    }
    std::_Exit(0);
}
