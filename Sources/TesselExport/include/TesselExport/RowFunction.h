// The row source of the streaming table writers.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tessel::exporting {

// The fields of row i, for 0 <= i < row count. The writers call it once per row, in ascending
// order, from one task; the span only has to stay valid until the next call, so a source can
// fill and hand back one reused buffer.
using RowFunction = std::function<std::span<const std::string>(std::int64_t row)>;

}  // namespace tessel::exporting
