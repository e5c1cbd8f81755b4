// The render benchmark's page: a heading and a script that adds 60 links, so only a page whose
// script has run carries them; and the count of links in rendered HTML.
#pragma once

#include <cstddef>
#include <string>

namespace tessel::bench {

inline std::string renderBenchPage(int n) {
    const std::string number = std::to_string(n);
    return "<!doctype html><html lang=\"de\"><head><title>Seite " + number + "</title></head>\n<body><h1>Seite " +
           number +
           "</h1>\n<script>\n  var liste = document.createElement('ul');\n  for (var i = 0; i < 60; i++) {\n"
           "    var li = document.createElement('li');\n    li.innerHTML = '<a href=\"/seite/' + i + '\">Eintrag ' + i "
           "+ '</a>';\n    liste.appendChild(li);\n  }\n  document.body.appendChild(liste);\n</script></body></html>";
}

inline std::size_t linkCount(const std::string& html) {
    std::size_t count = 0;
    for (auto at = html.find("<a "); at != std::string::npos; at = html.find("<a ", at + 1)) ++count;
    return count;
}

}  // namespace tessel::bench
