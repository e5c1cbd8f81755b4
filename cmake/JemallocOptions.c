/* jemalloc's start-up options, read from the program itself: each release program links this
 * file beside jemalloc (see CMakeLists.txt).
 *
 * One arena for every thread. With an arena per thread, each crawl worker keeps its own freed
 * pages, takes fresh (page-faulted) ones while another worker's lie idle, and purges its whole
 * arena when the worker ends, with a TLB shootdown per purge. The thread caches take most
 * allocations without touching the arena's locks.
 *
 * At most 16 cached blocks per small size class and thread (jemalloc's default is up to 200).
 * A page's objects are freed by the session's thread, not by the worker that made them, so a
 * worker refills its cache from the arena while blocks freed elsewhere wait in other caches:
 * sixteen workers with deep caches keep touching fresh pages. Measured on a crawl of 1,172
 * documentation pages, 5,210 -> 4,820 page faults (mean of five runs each); on 20,000
 * generated pages 11,520 -> 10,770 faults and 1,963 -> 1,923 bytes per row at peak, with the
 * same CPU per row within noise and 0.5% more instructions in the allocator.
 *
 * A thread's cache gives its idle blocks back after every 8 KiB it allocates (jemalloc's default
 * is 64 KiB): a worker's blocks of one page otherwise wait in its cache while the other workers
 * take fresh pages, 2-4 MB in all at a crawl's peak. cppreference (4,389 pages, 8 alternating
 * runs each): peak 38 -> 35 MB, CPU the same within noise; JDK API: median peak 75.5 -> 72 MB;
 * Rust's standard library: unchanged; 10,000 generated pages: 1.1% more instructions (callgrind);
 * 200,000 generated pages: 555 -> 558 bytes per row, CPU the same within noise over four
 * alternating pairs. Caching fewer sizes instead (tcache_max 4 KiB) saved as much on the
 * documentation trees but cost the generated site five times the CPU in the shared arena. */
const char *malloc_conf = "narenas:1,tcache_nslots_small_max:16,tcache_gc_incr_bytes:8192";
