// PelmoraRenderer: renders pages for the application in a process of its own. A console
// program without a window; it prints nothing. It is started by the application with one end
// of a control socket, receives every connection over it, serves each on a thread of its own
// from the one pool of the process, and ends when the control socket closes (or, through the
// death signal, with the application).
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <PelmoraShared/ServiceProcess.h>

#include "RenderServiceExport.h"
#include "RendererPoolHolder.h"

namespace {

int controlDescriptor() {
    const char* text = std::getenv(pelmora::renderservice::controlFdVariable);
    if (text == nullptr) return -1;
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || fd < 0 || fd > 1'000'000) return -1;
    return static_cast<int>(fd);
}

}  // namespace

int main() {
    // A peer that closes mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Already armed by the starter; armed again in case another program started this one.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 1;

    const int control = controlDescriptor();
    if (control < 0 || ::fcntl(control, F_SETFD, FD_CLOEXEC) != 0) return 2;

    // Lives to the end of the process: connection threads are never joined.
    auto* holder = new pelmora::renderer::RendererPoolHolder(pelmora::renderer::renderPoolFactory());
    std::uint64_t nextConnection = 1;
    for (;;) {
        const int fd = pelmora::renderservice::receiveConnection(control);
        if (fd < 0) break;
        std::thread([holder, fd, id = nextConnection++] { pelmora::renderer::serveRenderConnection(fd, *holder, id); })
            .detach();
    }
    // The application let go of the service: stop the browsers and leave without waiting for
    // connection threads that may still be blocked in reads.
    holder->shutdownAll();
    std::_Exit(0);
}
