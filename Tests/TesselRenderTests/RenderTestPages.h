// Pages and helpers the Chromium-backed render tests share.
#pragma once

#include <string>

namespace tessel::render::test {

// The render self-check's probe: every expectation holds only if its inline script ran before
// the snapshot (561 bytes).
inline const std::string probePage =
    "<!doctype html>\n<html lang=\"de\">\n<head>\n  <title>Roh</title>\n  <meta name=\"description\" "
    "content=\"roh\">\n</head>\n<body>\n  <a href=\"/roh\">Roher Link</a>\n  <div id=\"ziel\"></div>\n  <script>\n"
    "    document.title = \"Gerendert\";\n    document.querySelector('meta[name=description]').content = "
    "\"gerendert\";\n    var d = document.getElementById('ziel');\n    d.innerHTML = '<a "
    "href=\"/erst-nach-js\">Erst nach JavaScript</a>'\n                + '<p>Dieser Absatz entsteht im "
    "Browser.</p>';\n    console.error(\"Absichtlicher Fehler f\u00fcr das Protokoll\");\n  </script>\n"
    "</body>\n</html>";

// The accessibility probe: an image without alt text and an empty button (147 bytes).
inline const std::string axeProbePage =
    "<!doctype html>\n<html lang=\"de\">\n<head><title>Accessibility-Probe</title></head>\n<body>\n"
    "  <img src=\"/bild.jpg\">\n  <button></button>\n</body>\n</html>";

}  // namespace tessel::render::test
