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
 * same CPU per row within noise and 0.5% more instructions in the allocator. */
const char *malloc_conf = "narenas:1,tcache_nslots_small_max:16";
