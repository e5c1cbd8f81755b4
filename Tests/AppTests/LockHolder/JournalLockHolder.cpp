// A second process that holds a journal folder's lock, as a crawl in another Pelmora would:
// takes the lock on the folder named by its argument, writes "gesperrt" and a line feed, and
// holds the lock until its standard input closes.
#include <cstdio>
#include <string>

#include <CrawlSources/JournalFolderLock.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    pelmora::JournalFolderLock lock = pelmora::JournalFolderLock::acquire(argv[1]);
    if (!lock.isHeld()) return 1;
    std::fputs("gesperrt\n", stdout);
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}
