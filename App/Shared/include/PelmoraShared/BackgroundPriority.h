// The priority of the work the window hands to other threads and processes: the crawl's threads
// and the render service with its browsers take the CPU after the window's thread, so on a
// loaded machine the window still turns its event loop within a frame or so. On Linux the nice
// value belongs to a thread; the threads a lowered thread starts inherit it, and so does a
// process forked from it.
#pragma once

namespace pelmora {

inline constexpr int backgroundNice = 10;

// Lowers the calling thread to backgroundNice (a thread already as low or lower stays as it is);
// false where the system refuses. Async-signal-safe: a forked child may call it before exec.
bool lowerToBackgroundPriority() noexcept;

}  // namespace pelmora
