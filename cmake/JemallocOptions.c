/* jemalloc's start-up options, read from the program itself: each release program links this
 * file beside jemalloc (see CMakeLists.txt).
 *
 * One arena for every thread. With an arena per thread, each crawl worker keeps its own freed
 * pages, takes fresh (page-faulted) ones while another worker's lie idle, and purges its whole
 * arena when the worker ends, with a TLB shootdown per purge. The thread caches take most
 * allocations without touching the arena's locks. */
const char *malloc_conf = "narenas:1";
