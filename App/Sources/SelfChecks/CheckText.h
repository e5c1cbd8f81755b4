// Texts the self-check modes share in their lines on standard error.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The list notation of a check line: ["/", "/produkte"]; an empty list is []. The elements are
// written as they are, without escaping: the checks list paths of their own making.
std::string describe(const std::vector<std::string>& texts);

// A check's last lines: "OK" without problems (status 0), else one "FEHLGESCHLAGEN: " line per
// problem, in order (status 1). Returns the status.
int finalLines(const std::function<void(std::string_view)>& log, const std::vector<std::string>& problems);

}  // namespace pelmora
