/*
 * Builds the failure values of URL normalization and reports them in two ways. The throwing
 * functions raise notResolvable whatever their input, and the try functions return nullopt
 * instead. The string helpers hand back the view they were given and leave their scratch string
 * alone, so their results live only as long as the caller's text.
 */
#include "TesselCore/URLNormalizer.h"

#include "TesselCore/Describe.h"

namespace tessel::core {

// The scheme is moved into scheme_ before the body runs, so the text must be built from scheme_
// and not from the emptied parameter. Only unsupportedScheme puts it into the description.
URLNormalizer::Failure::Failure(Case kind, std::string scheme) : kind_(kind), scheme_(std::move(scheme)) {
    switch (kind_) {
        case Case::unsupportedScheme: text_ = describeCase("unsupportedScheme", scheme_); break;
        case Case::notResolvable: text_ = describeCase("notResolvable"); break;
        case Case::malformed: text_ = describeCase("malformed"); break;
    }
}
URLNormalizer::Failure URLNormalizer::Failure::unsupportedScheme(std::string scheme) {
    return Failure(Case::unsupportedScheme, std::move(scheme));
}
// The empty scheme is just a filler for the constructor; the text for this case doesn't use it.
URLNormalizer::Failure URLNormalizer::Failure::notResolvable() { return Failure(Case::notResolvable, {}); }
URLNormalizer::Failure URLNormalizer::Failure::malformed() { return Failure(Case::malformed, {}); }

// Placeholder bodies; replaced by the scanner.
NormalizedURL URLNormalizer::normalize(std::string_view, const NormalizationPolicy&) { throw Failure::notResolvable(); }
NormalizedURL URLNormalizer::resolve(std::string_view, const NormalizedURL&, const NormalizationPolicy&) {
    throw Failure::notResolvable();
}
NormalizedURL URLNormalizer::normalizeUserInput(std::string_view, const NormalizationPolicy&) {
    throw Failure::notResolvable();
}
// The optional Failure pointer is not written, so nullopt is the only signal a caller gets here.
std::optional<NormalizedURL> URLNormalizer::tryNormalize(std::string_view, const NormalizationPolicy&,
                                                         std::optional<Failure>*) { return std::nullopt; }
std::optional<NormalizedURL> URLNormalizer::tryResolve(std::string_view, const NormalizedURL&,
                                                       const NormalizationPolicy&, std::optional<Failure>*) {
    return std::nullopt;
}
std::optional<NormalizedURL> URLNormalizer::tryNormalizeUserInput(std::string_view, const NormalizationPolicy&,
                                                                  std::optional<Failure>*) { return std::nullopt; }
std::string_view URLNormalizer::sanitize(std::string_view text, std::string&) { return text; }
std::optional<std::size_t> URLNormalizer::schemeTerminator(std::string_view) { return std::nullopt; }
// The whole text becomes the first part, and nullopt as the second means no query, which differs
// from a query that is present but empty.
URLNormalizer::QuerySplit URLNormalizer::splitQuery(std::string_view text) noexcept { return {text, std::nullopt}; }
std::string_view URLNormalizer::removeDotSegments(std::string_view path, std::string&) { return path; }
std::string_view URLNormalizer::normalizePercentEncoding(std::string_view path, std::string&) { return path; }
std::optional<std::string> URLNormalizer::normalizeQuery(std::optional<std::string_view>, const NormalizationPolicy&) {
    return std::nullopt;
}
std::string_view URLNormalizer::applyTrailingSlash(std::string_view path, NormalizationPolicy::TrailingSlash,
                                                   std::string&) { return path; }

}  // namespace tessel::core
