// Drives the audits that read response headers and the rendered page's rule-engine answer
// with arbitrary bytes: none may crash, and their results must keep their documented shape.
#include "TesselParse/AxeAudit.h"
#include "TesselParse/CookieAudit.h"
#include "TesselParse/HreflangValidator.h"
#include "TesselParse/SecurityHeaderReport.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

using namespace tessel::parse;

// Hands one text to each audit in turn: cookies first, then the security headers, the rule-engine
// answer and the language codes. Where a result has a known bound it is tested and a breach
// aborts; the other calls only have to return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (const std::string& piece : CookieAudit::splitCombinedSetCookieHeader(text)) {
        // Splitting must drop empty pieces, so the single-cookie parser is never given one here.
        if (piece.empty()) std::abort();
        // A piece may be refused, but an accepted cookie has a name.
        if (auto cookie = CookieAudit::parseSingle(piece); cookie && cookie->name.empty()) std::abort();
    }
    // One text under all six names lets a single input reach every header's reader.
    const std::map<std::string, std::string> headers{{"Set-Cookie", std::string(text)},
                                                     {"Strict-Transport-Security", std::string(text)},
                                                     {"X-Content-Type-Options", std::string(text)},
                                                     {"Content-Security-Policy", std::string(text)},
                                                     {"X-Frame-Options", std::string(text)},
                                                     {"Referrer-Policy", std::string(text)}};
    (void)CookieAudit::parse(headers);
    (void)CookieAudit::parseExpires(text);
    // Five is also the number of headers in the map besides Set-Cookie.
    if (SecurityHeaderReport::evaluate(headers).size() > 5) std::abort();
    (void)SecurityHeaderReport::maxAgeValue(text);

    for (const AxeViolation& violation : AxeAudit::parse(text)) {
        // Only the kept targets are capped at five; the node count is tested for its sign alone,
        // so it may be larger than the list.
        if (violation.targets.size() > 5 || violation.nodeCount < 0) std::abort();
    }

    (void)HreflangValidator::isValidCode(text);
    (void)HreflangValidator::validate({{std::string(text), std::string(text), false}}, text);
    return 0;
}
