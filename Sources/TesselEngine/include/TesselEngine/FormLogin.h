// Logging in through an HTML form before a crawl: fetch the login page (its cookies and,
// when asked, its hidden fields), post the form, follow the answer's redirects and return
// every cookie collected as one "Cookie" header value.
//
// The returned value is the user's credential. It goes only to the crawl's own hosts
// (`loginCookieApplies`), never into the configuration's additional headers, and during the
// login itself only to the login page's and the form action's hosts.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

namespace tessel::engine {

struct FormLogin {
    std::optional<core::NormalizedURL> loginPageURL;  // absent: post without fetching a page first
    core::NormalizedURL actionURL;                    // where the form is posted
    std::map<std::string, std::string> fields;        // posted names and values (user name, password)
    bool includesHiddenFields = false;                // also post the login page's hidden inputs

    friend bool operator==(const FormLogin&, const FormLogin&) = default;
};

class FormLoginError : public std::exception {
public:
    enum class Kind : std::uint8_t { loginPageUnreachable, submissionFailed, noSessionCookie };

    static FormLoginError loginPageUnreachable(int status);
    static FormLoginError submissionFailed(int status);
    static FormLoginError noSessionCookie();

    Kind kind() const noexcept { return kind_; }
    int status() const noexcept { return status_; }  // 0 for noSessionCookie
    // The German description shown to the user.
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const FormLoginError& a, const FormLoginError& b) noexcept {
        return a.kind_ == b.kind_ && a.status_ == b.status_;
    }

private:
    FormLoginError(Kind kind, int status);
    Kind kind_;
    int status_;
    std::string description_;
};

class FormLoginPerformer {
public:
    FormLoginPerformer() = delete;

    using CookieJar = std::map<std::string, std::string>;  // name → value, nothing else

    static constexpr std::int64_t maxBodyBytes = 8'388'608;
    static constexpr int maxRedirects = 5;
    static constexpr std::size_t maxHiddenFields = 100;

    // Performs the login and returns the "Cookie" header value. Throws FormLoginError, or the
    // transport's error unchanged.
    static std::string logIn(const FormLogin& login, net::HTTPTransport& transport, const std::string& userAgent);

    // Names in byte order, "name=value" joined with "; ".
    static std::string cookieHeader(const CookieJar& jar);
    // Named input[type=hidden] elements (at most 100), a later one replacing an earlier one of
    // the same name; a missing value is the empty text.
    static std::map<std::string, std::string> extractHiddenFields(std::span<const std::uint8_t> body);
    static std::map<std::string, std::string> extractHiddenFields(std::string_view body) {
        return extractHiddenFields(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()),
                                                                 body.size()));
    }
    // Names sorted; letters, marks, digits and "-._" kept, everything else %XX per UTF-8 byte,
    // spaces as "+".
    static std::string formURLEncoded(const std::map<std::string, std::string>& fields);

    // Whether a request of the login sequence may carry the jar's cookies: the host of the
    // login page or of the form action, or a host below one of them (ports not compared).
    static bool isLoginHost(const core::NormalizedURL& url, const FormLogin& login);
};

}  // namespace tessel::engine
