// What the self-check and benchmark modes share: the line writer and the verdict.
//
// Lines go to standard error at once, as UTF-8 with one line feed, so a run that is killed still
// shows how far it came. Checks take the writer as a function, so tests collect the lines
// instead.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::renderservice {

using DiagnosticLog = std::function<void(std::string_view line)>;

// Writes `line` and a line feed to file descriptor 2 in full (no stdio buffer in between).
void logToStandardError(std::string_view line);

// "OK" and 0 without failures; else one "FEHLGESCHLAGEN: " line per failure, in order, and 1.
int verdict(const std::vector<std::string>& failures, const DiagnosticLog& log);

// An error's default text form: a RenderError's case name with its payload, else what() says.
std::string errorText(const std::exception& error);

// The first four bytes of the PNG signature; the rest of it is not looked at.
bool startsLikePNG(const std::vector<std::uint8_t>& data);

// Seconds in the shared duration form, to the millisecond: "4.012 seconds", "4.0 seconds".
std::string durationText(double seconds);

}  // namespace pelmora::renderservice
