// Runs the extraction layer and reads its flat record as strings.
#pragma once

#include <CLexbor/CLexbor.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace layer_test {

struct Link {
    std::string url, anchor, hreflang;
    int kind = 0;
    int flags = 0;
};

// Shared by three lists that fill it differently: head issues leave value empty, form issues leave
// name empty and keep their action in value, uncrawlable links set both.
struct Issue {
    int kind = 0;
    std::string name, value;
};

struct Image {
    std::string src, alt, loading;
    bool altPresent = false, widthPresent = false, heightPresent = false, srcsetPresent = false;
};

struct Page {
    int code = 0;
    // A shallow copy: the numbers stay readable on their own, but the arena and array pointers
    // still refer to storage this struct does not own.
    tessel_result_t raw{};
    std::string title, description, canonical, robots, h1, h2, keywords, lang, base, viewport,
        charset, amphtml, ogTitle, ogDescription, ogImage, twitterTitle, twitterDescription,
        twitterImage;
    std::vector<Link> links;
    std::vector<Issue> headIssues, uncrawlable, formIssues;
    std::vector<Image> images;
};

// Copies s.length bytes starting s.offset bytes into the arena, so offset 5 and length 3 yield
// bytes 5 to 7; no terminator is needed. Zero length and a null arena both give an empty string,
// so a caller cannot tell an absent value from an empty one.
inline std::string text(const tessel_result_t& r, tessel_str_t s)
{
    if (s.length == 0 || r.arena == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(r.arena) + s.offset, s.length);
}

inline Page read(const tessel_result_t& r, int code)
{
    Page p;
    p.code = code;
    p.raw = r;
    // On a nonzero code only code and raw are set; the strings and lists stay empty, so a test
    // should check code before trusting an empty list.
    if (code != 0) return p;
    p.title = text(r, r.title);
    p.description = text(r, r.meta_description);
    p.canonical = text(r, r.canonical);
    p.robots = text(r, r.meta_robots);
    p.h1 = text(r, r.h1);
    p.h2 = text(r, r.h2);
    p.keywords = text(r, r.meta_keywords);
    p.lang = text(r, r.lang);
    p.base = text(r, r.base_href);
    p.viewport = text(r, r.viewport);
    p.charset = text(r, r.charset);
    p.amphtml = text(r, r.amphtml_href);
    p.ogTitle = text(r, r.og_title);
    p.ogDescription = text(r, r.og_description);
    p.ogImage = text(r, r.og_image);
    p.twitterTitle = text(r, r.twitter_title);
    p.twitterDescription = text(r, r.twitter_description);
    p.twitterImage = text(r, r.twitter_image);
    for (uint32_t i = 0; i < r.link_count; i++) {
        const auto& l = r.links[i];
        p.links.push_back({text(r, l.url), text(r, l.anchor_text), text(r, l.hreflang), l.kind, l.flags});
    }
    for (uint32_t i = 0; i < r.head_issue_count; i++)
        p.headIssues.push_back({r.head_issues[i].kind, text(r, r.head_issues[i].name), {}});
    for (uint32_t i = 0; i < r.uncrawlable_link_count; i++) {
        const auto& u = r.uncrawlable_links[i];
        p.uncrawlable.push_back({u.kind, text(r, u.name), text(r, u.value)});
    }
    for (uint32_t i = 0; i < r.form_issue_count; i++)
        p.formIssues.push_back({r.form_issues[i].kind, {}, text(r, r.form_issues[i].action)});
    for (uint32_t i = 0; i < r.image_count; i++) {
        const auto& im = r.images[i];
        // The presence flags are carried separately because text() returns the same empty string
        // for a missing alt and an empty one.
        p.images.push_back({text(r, im.src), text(r, im.alt), text(r, im.loading), im.alt_present != 0,
                            im.width_present != 0, im.height_present != 0, im.srcset_present != 0});
    }
    return p;
}

class Extractor {
public:
    Extractor() : handle_(tessel_extractor_new()) {}
    ~Extractor() { tessel_extractor_free(handle_); }
    // Copying is deleted because two owners would free the same handle twice.
    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    tessel_extractor_t* handle() { return handle_; }

    // Reuses the one handle for each call, so a configuration set through handle() applies to
    // later runs too. The result starts zeroed, which gives read() defined values even if the call
    // fails before writing any.
    Page run(std::string_view html)
    {
        tessel_result_t r{};
        int code = tessel_extract(handle_, reinterpret_cast<const uint8_t*>(html.data()), html.size(), &r);
        return read(r, code);
    }

private:
    tessel_extractor_t* handle_;
};

inline std::vector<int> kinds(const std::vector<Issue>& issues)
{
    std::vector<int> out;
    for (const auto& i : issues) out.push_back(i.kind);
    return out;
}

}  // namespace layer_test
