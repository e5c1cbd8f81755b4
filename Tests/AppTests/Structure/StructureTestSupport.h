// Helpers the structure tests share: a clock whose readings step on, so a build takes a known
// time, and pages with a content fingerprint.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <TesselNet/Clock.h>
#include <TesselStore/URLStore.h>

#include "ExportTestSupport.h"

namespace pelmora::testing {

// Moves on by `step` every time it is read (from any thread).
class SteppingClock final : public tessel::net::Clock {
public:
    explicit SteppingClock(tessel::net::Duration step) : step_(step) {}
    tessel::net::Instant now() const override { return tessel::net::Instant{} + step_ * ++reads_; }

private:
    tessel::net::Duration step_;
    mutable std::atomic<int> reads_{0};
};

// An HTML page answered with `status` whose content has the fingerprint `simhash`.
inline tessel::store::URLStore::Incoming fingerprinted(const std::string& path, std::uint64_t simhash,
                                                       std::int16_t status = 200) {
    tessel::store::URLStore::Incoming row = exportPage(path);
    row.simhash = simhash;
    row.statusCode = status;
    return row;
}

}  // namespace pelmora::testing
