#include <PelmoraShared/BackgroundPriority.h>

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pelmora {

bool lowerToBackgroundPriority() noexcept {
    // PRIO_PROCESS with a thread id names that thread alone.
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, self);
    if (now == -1 && errno != 0) return false;
    if (now >= backgroundNice) return true;
    return ::setpriority(PRIO_PROCESS, self, backgroundNice) == 0;
}

}  // namespace pelmora
