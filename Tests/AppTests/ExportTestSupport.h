// Shared pieces of the export tests: scripted dialogs, small URL stores, and file helpers.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <TesselStore/URLStore.h>

#include <Common/FileDialogs.h>
#include "SettingsTestSupport.h"

namespace pelmora::testing {

// The export tests' dialogs: answered from a script, recording title, proposed name, filters
// and confirming label.
using ExportDialogs = ScriptedDialogs;

// An HTML page answering 200 on `host`.
inline tessel::store::URLStore::Incoming exportPage(std::string path, std::string host = "example.test") {
    tessel::store::URLStore::Incoming row;
    row.host = std::move(host);
    row.path = std::move(path);
    row.title = "Titel " + row.path;
    row.statusCode = 200;
    row.contentType = "text/html";
    row.flags = tessel::store::URLFlags::isHTML;
    return row;
}

// A store with one page per path.
inline std::shared_ptr<tessel::store::URLStore> storeOf(const std::vector<std::string>& paths,
                                                        const std::string& host = "example.test") {
    auto store = std::make_shared<tessel::store::URLStore>();
    for (const std::string& path : paths) store->append(exportPage(path, host));
    return store;
}

inline std::string readBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const QString& path, const std::string& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << bytes;
}

// The names in a folder, sorted.
inline std::vector<std::string> folderEntries(const QString& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pelmora::testing
