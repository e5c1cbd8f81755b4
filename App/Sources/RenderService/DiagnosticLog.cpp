/*
 * Helpers for diagnostic runs: a writer that puts each line straight on standard error, a verdict
 * that turns collected failures into 0 or 1, and small conversions and checks for the messages.
 */
#include <RenderService/DiagnosticLog.h>

#include <cerrno>
#include <cmath>

#include <unistd.h>

#include <TesselRender/ExactDuration.h>
#include <TesselRender/RenderError.h>

namespace pelmora::renderservice {

void logToStandardError(std::string_view line) {
    std::string out(line);
    out += '\n';
    std::size_t written = 0;
    // write() may take only part of the buffer, so each round resumes at the first unsent byte. An
    // interrupted call is retried; a result of 0 ends the loop instead of spinning.
    while (written < out.size()) {
        const ssize_t n = ::write(STDERR_FILENO, out.data() + written, out.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere left to report to
        written += static_cast<std::size_t>(n);
    }
}

int verdict(const std::vector<std::string>& failures, const DiagnosticLog& log) {
    if (failures.empty()) {
        log("OK");
        return 0;
    }
    for (const std::string& failure : failures) log("FEHLGESCHLAGEN: " + failure);
    return 1;
}

std::string errorText(const std::exception& error) {
    // The pointer form of the cast yields null for other exceptions instead of throwing.
    if (const auto* renderError = dynamic_cast<const tessel::render::RenderError*>(&error)) {
        return renderError->description();
    }
    return error.what();
}

bool startsLikePNG(const std::vector<std::uint8_t>& data) {
    return data.size() >= 4 && data[0] == 0x89 && data[1] == 0x50 && data[2] == 0x4E && data[3] == 0x47;
}

std::string durationText(double seconds) {
    // Rounds to the nearest millisecond, so 4.0123 becomes 4012.
    const auto milliseconds = static_cast<std::int64_t>(std::llround(seconds * 1000.0));
    return tessel::render::ExactDuration::fromMilliseconds(milliseconds).description();
}

}  // namespace pelmora::renderservice
