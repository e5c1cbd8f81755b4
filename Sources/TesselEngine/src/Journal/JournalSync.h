// The call with which the journal flushes its files and its folder, replaceable so a test can
// play a file system that cannot sync a folder. Not for use outside the journal and its tests.
#pragma once

namespace tessel::engine::detail {

using SyncCall = int (*)(int fd);

// Installs `call` (nullptr: the real fsync) and returns the one installed before.
SyncCall exchangeJournalSync(SyncCall call) noexcept;

}  // namespace tessel::engine::detail
