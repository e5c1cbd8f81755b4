// Checked libcurl options. Several options carry the transport's policy (only http and https,
// no redirect following, the body cap, the shared DNS and TLS session caches): one that libcurl refuses
// must fail the request with the option's name and libcurl's reason, never be dropped silently.
// Internal to the transport; the tests include it to check the failure text.
#pragma once

#include <curl/curl.h>

#include <string>

#include <TesselNet/HTTP.h>

namespace tessel::net::detail {

// The German text of a refused option.
inline std::string refusedOptionText(const char* option, const char* reason) {
    return std::string("libcurl lehnt die Option ") + option + " ab: " + reason;
}

// Sets an option of an easy handle; throws HTTPTransportError::other naming the option when
// libcurl refuses it.
template <class Value>
void setOption(CURL* handle, CURLoption option, const char* name, Value value) {
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK) throw HTTPTransportError::other(refusedOptionText(name, curl_easy_strerror(code)));
}

// Sets an option of a share handle; returns the failure text, empty when it was accepted.
template <class Value>
std::string setShareOption(CURLSH* share, CURLSHoption option, const char* name, Value value) {
    const CURLSHcode code = curl_share_setopt(share, option, value);
    return code == CURLSHE_OK ? std::string() : refusedOptionText(name, curl_share_strerror(code));
}

}  // namespace tessel::net::detail

// The option's own name goes into the failure text.
#define TESSEL_CURL_SET(handle, option, value) ::tessel::net::detail::setOption(handle, option, #option, value)
#define TESSEL_CURL_SHARE_SET(share, option, value) \
    ::tessel::net::detail::setShareOption(share, option, #option, value)
