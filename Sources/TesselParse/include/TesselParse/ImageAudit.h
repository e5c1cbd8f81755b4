// The per-image record of the HTML extractor: alternative text, size attributes, loading,
// file format and source set of one img element.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessel::parse {

struct ImageAudit {
    std::optional<std::string> src;      // absent when missing or empty
    bool altMissing = false;             // no alt attribute
    bool altEmpty = false;               // alt present, trimmed text empty
    bool altLooksLikeFilename = false;   // trimmed alt not empty and isFilenameLike
    bool altTooLong = false;             // more than 100 user-perceived characters
    bool widthMissing = false;
    bool heightMissing = false;
    std::optional<std::string> loading;  // as written; absent when missing or empty
    std::optional<std::string> format;   // fileFormat(fromSrc:) of src
    bool hasSrcset = false;

    bool operator==(const ImageAudit&) const = default;

    // A missing width or height lets the layout shift when the image arrives.
    bool hasLayoutShiftRisk() const noexcept { return widthMissing || heightMissing; }

    // Lower-cased extension of the address's last path component, when it has 1 to 5 ASCII
    // letters or digits ("photo.JPEG" -> "jpeg", "bild.jpg%20" -> none).
    static std::optional<std::string> fileFormat(std::string_view src);

    // Whether the alt text merely repeats the file name (or its stem) of src, ignoring case,
    // "-" versus "_" versus blank, and surrounding blanks.
    static bool isFilenameLike(std::string_view alt, const std::optional<std::string>& src);

    // Last path segment, query and fragment removed ("/img/a.png?x=1#top" -> "a.png").
    static std::optional<std::string> lastPathComponent(std::string_view address);

    struct NameParts {
        std::string stem;
        std::optional<std::string> ext;
        bool operator==(const NameParts&) const = default;
    };
    // Splits at the last "."; none for names without one or starting with it (".htaccess").
    static NameParts splitExtension(std::string_view name);
};

}  // namespace tessel::parse
