// Readable failure output for the input records.
#pragma once

#include <ostream>

#include <TesselEngine/InputSource.h>

namespace tessel::engine {

inline void PrintTo(const InputSource::InvalidEntry& e, std::ostream* os) {
    *os << "{line " << e.line << ", raw \"" << e.raw << "\", reason \"" << e.reason << "\"}";
}
inline void PrintTo(const InputSource::Entry& e, std::ostream* os) {
    *os << "{line " << e.line << ", " << e.url.absoluteString() << "}";
}

}  // namespace tessel::engine
