/*
 * Logs in through a web form and returns the cookies it gathered as one Cookie header value.
 * logIn() may first load the login page, which fills the cookie jar and the hidden fields; it then
 * posts the merged fields and follows redirects with GET. The jar is local to one login:
 * absorbCookies() writes it and loginRequest() reads it, so a response has to be absorbed before
 * the next request is built. A refused step or an empty jar ends in a FormLoginError.
 */
#include "TesselEngine/FormLogin.h"

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselParse/CookieAudit.h>
#include <TesselParse/CustomExtractor.h>
#include <TesselParse/SerializedElement.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tessel::engine {

using core::NormalizationPolicy;
using core::NormalizedURL;
using core::URLNormalizer;

FormLoginError::FormLoginError(Kind kind, int status) : kind_(kind), status_(status) {
    switch (kind) {
        case Kind::loginPageUnreachable:
            description_ = "Anmeldeseite nicht erreichbar (Status " + std::to_string(status) + ")";
            break;
        case Kind::submissionFailed:
            description_ = "Anmeldung abgelehnt (Status " + std::to_string(status) + ")";
            break;
        case Kind::noSessionCookie:
            // The non-ASCII characters are spelled as UTF-8 bytes. A hex escape swallows all hex
            // digits that follow it, so the character after the last escape must not be one; here
            // they are a space and a "t".
            description_ =
                "Die Anmeldung hinterliess kein Cookie \xE2\x80\x94 vermutlich falsche Zugangsdaten oder ein Feld, "
                "das das Formular zus\xC3\xA4tzlich erwartet";
            break;
    }
}

FormLoginError FormLoginError::loginPageUnreachable(int status) { return {Kind::loginPageUnreachable, status}; }
FormLoginError FormLoginError::submissionFailed(int status) { return {Kind::submissionFailed, status}; }
FormLoginError FormLoginError::noSessionCookie() { return {Kind::noSessionCookie, 0}; }

namespace {

// The character before the suffix must be a dot. With base "site.example", "my.site.example" has
// the dot at index 2 and passes, while "mysite.example" has "y" at index 1 and fails.
bool isAtOrBelow(std::string_view host, std::string_view base) {
    if (host == base) return true;
    return host.size() > base.size() + 1 && host.ends_with(base) && host[host.size() - base.size() - 1] == '.';
}

// The jar is keyed by name alone, so a cookie set again by a later response replaces the earlier
// value.
void absorbCookies(const net::HTTPResponse& response, FormLoginPerformer::CookieJar& jar) {
    for (auto& cookie : parse::CookieAudit::parse(response.headers)) jar[cookie.name] = std::move(cookie.value);
}

// The page load, the post and the redirects all build their requests here, so the body limit and
// the cookie rule below hold for each of them.
net::HTTPRequest loginRequest(const NormalizedURL& url, net::HTTPMethod method, const FormLogin& login,
                              const FormLoginPerformer::CookieJar& jar, const std::string& userAgent) {
    net::HTTPRequest request;
    request.url = url;
    request.method = method;
    request.maxBodyBytes = FormLoginPerformer::maxBodyBytes;
    request.headers["User-Agent"] = userAgent;
    // The session cookie is a credential: it never goes to a host the login did not name.
    if (!jar.empty() && FormLoginPerformer::isLoginHost(url, login)) {
        request.headers["Cookie"] = FormLoginPerformer::cookieHeader(jar);
    }
    return request;
}

}  // namespace

bool FormLoginPerformer::isLoginHost(const NormalizedURL& url, const FormLogin& login) {
    const std::string_view host = url.registrableHost();
    if (isAtOrBelow(host, login.actionURL.registrableHost())) return true;
    return login.loginPageURL && isAtOrBelow(host, login.loginPageURL->registrableHost());
}

std::string FormLoginPerformer::logIn(const FormLogin& login, net::HTTPTransport& transport,
                                      const std::string& userAgent) {
    CookieJar jar;
    std::map<std::string, std::string> fields;

    if (login.loginPageURL) {
        const auto response =
            transport.fetch(loginRequest(*login.loginPageURL, net::HTTPMethod::get, login, jar, userAgent));
        // A 3xx counts as unreachable too: redirects are followed after the post, not here.
        if (response.status < 200 || response.status > 299) throw FormLoginError::loginPageUnreachable(response.status);
        absorbCookies(response, jar);
        if (login.includesHiddenFields) fields = extractHiddenFields(std::span<const std::uint8_t>(response.body));
    }
    // Written after the hidden fields, so a configured value wins over a hidden field of the same
    // name.
    for (const auto& [name, value] : login.fields) fields[name] = value;

    auto post = loginRequest(login.actionURL, net::HTTPMethod::post, login, jar, userAgent);
    post.headers["Content-Type"] = "application/x-www-form-urlencoded";
    const std::string body = formURLEncoded(fields);
    post.body = net::Bytes(body.begin(), body.end());

    // Tracks the URL last requested, because a relative Location is resolved against it and not
    // against the form's action.
    NormalizedURL requestURL = login.actionURL;
    auto response = transport.fetch(post);
    int hops = 0;
    for (;;) {
        absorbCookies(response, jar);
        if (response.status >= 300 && response.status <= 399) {
            // A redirect without a target, one past the limit or one that cannot be resolved is no
            // error by itself; the cookies gathered so far decide below.
            if (!response.location || hops == maxRedirects) break;
            auto next = URLNormalizer::tryResolve(*response.location, requestURL, NormalizationPolicy::crawl());
            if (!next) break;
            requestURL = std::move(*next);
            // The follow-up is a GET without a body whatever the 3xx code, so the posted fields
            // are not sent to the redirect target.
            response = transport.fetch(loginRequest(requestURL, net::HTTPMethod::get, login, jar, userAgent));
            ++hops;
            continue;
        }
        if (response.status < 200 || response.status >= 400) throw FormLoginError::submissionFailed(response.status);
        break;
    }
    // A cookie from the login page, the post or a redirect is enough to pass.
    if (jar.empty()) throw FormLoginError::noSessionCookie();
    return cookieHeader(jar);
}

std::string FormLoginPerformer::cookieHeader(const CookieJar& jar) {
    std::string out;
    for (const auto& [name, value] : jar) {  // std::map orders names bytewise
        // After the first pair `out` is never empty, since "=" is added even for an empty name and
        // value. Cookies a=1 and b=2 give "a=1; b=2".
        if (!out.empty()) out += "; ";
        out += name;
        out += '=';
        out += value;
    }
    return out;
}

std::map<std::string, std::string> FormLoginPerformer::extractHiddenFields(std::span<const std::uint8_t> body) {
    std::map<std::string, std::string> out;
    std::optional<parse::CustomExtractor> extractor;
    try {
        extractor.emplace();
    } catch (...) {
        // Without an extractor the login goes on with the configured fields alone.
        return out;
    }
    // The whole element is requested because both its name and its value are read from it. There
    // is a single rule, so its matches are in the first result.
    extractor->setRules({parse::CustomExtractionRule{"hidden", "input[type=hidden]",
                                                     parse::CustomExtractionMode::outerHTML(),
                                                     static_cast<std::int64_t>(maxHiddenFields)}});
    const auto results = extractor->extract(body);
    if (results.empty()) return out;
    for (const auto& match : results.front().matches) {
        auto name = parse::SerializedElement::attribute("name", match.value);
        if (!name) continue;
        // A missing value attribute is sent as an empty value; of several inputs with one name,
        // the last one counts.
        out[*name] = parse::SerializedElement::attribute("value", match.value).value_or("");
    }
    return out;
}

namespace {

// Letters, marks and digits of any script, plus "-", "." and "_", stay as they are.
bool keepsUnencoded(UChar32 c) {
    if (c == '-' || c == '.' || c == '_') return true;
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string encodeComponent(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Three output characters per input byte, as in "%26" for "&", is the most the loop can
    // produce.
    out.reserve(text.size() * 3);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past one whole character, so its bytes are start up to i; a malformed
        // sequence gives a negative c.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return text;  // not UTF-8: used as it is
        if (keepsUnencoded(c)) {
            out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        } else if (c == ' ') {
            // A literal "+" is not kept unencoded and becomes "%2B", so it stays distinct from a
            // space.
            out += '+';  // what "%20" becomes
        } else {
            // Encodes byte by byte: the euro sign is E2 82 AC in UTF-8 and becomes "%E2%82%AC".
            for (std::int32_t k = start; k < i; ++k) {
                out += '%';
                out += hex[bytes[k] >> 4];
                out += hex[bytes[k] & 0xF];
            }
        }
    }
    return out;
}

}  // namespace

// Names and values are encoded before joining, so a "&" or "=" inside them cannot split a pair:
// pass = "a&b" and user = "x" give "pass=a%26b&user=x".
std::string FormLoginPerformer::formURLEncoded(const std::map<std::string, std::string>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += encodeComponent(name);
        out += '=';
        out += encodeComponent(value);
    }
    return out;
}

}  // namespace tessel::engine
