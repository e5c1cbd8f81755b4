// Starting, reaching and reaping the render service. Nothing of the service is in the file
// system: the starter keeps one end of a control socketpair, the service gets the other, and
// every connection is a fresh socketpair whose service end travels over the control socket
// (SCM_RIGHTS). Only the process that started the service can reach it.
//
// The service lives as long as its starter: PR_SET_PDEATHSIG(SIGKILL) ends it with the starter,
// and it ends itself when the control socket closes. It leads its own process group, so its
// browser processes can be found and ended with it, and it gets its own mkdtemp folder as
// TMPDIR, where the browsers' profile folders land; reaping removes that folder.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace pelmora::renderservice {

// The service reads the number of its control descriptor from this variable.
inline constexpr const char* controlFdVariable = "PELMORA_RENDER_CONTROL_FD";

struct ServiceProcess {
    pid_t pid = -1;
    int controlFd = -1;            // the starter's end, close-on-exec
    std::string temporaryFolder;   // the service's TMPDIR
};

// Starts `executable` (vfork and exec: the application's memory is never copied or
// write-protected). The start happens on one long-lived thread of this process, since the
// death signal follows the thread that started the child, not the process. Throws
// std::system_error when the socketpair, the folder, the vfork or the exec fails.
ServiceProcess spawnService(const std::string& executable, const std::vector<std::string>& arguments = {});

// Closes the control socket (the service's cue to end), waits up to `grace` for the service to
// exit, then kills it; ends whatever is left of its process group, reaps it and removes its
// temporary folder. Also right after a SIGKILL. Leaves `process` empty.
void reapService(ServiceProcess& process, std::chrono::milliseconds grace = std::chrono::seconds(10));

// A new connection: the service's end goes over the control socket; returns the caller's end
// (close-on-exec), or -1 when the control socket is gone.
int openConnection(int controlFd);

// In the service: the next connection's descriptor (close-on-exec), or -1 once the control
// socket has closed or failed.
int receiveConnection(int controlFd);

}  // namespace pelmora::renderservice
