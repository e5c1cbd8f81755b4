// Shared helpers of the export tests: the scratch folder, whole-file reads as text, running a
// command line and reading what it prints, finding a tool, and rows for small URL stores.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../TesselStoreTests/TestSupport.h"
#include "TesselStore/URLStore.h"

namespace tessel::exporting::testing {

// The store tests' scratch folder, and what these tests also ask of it.
using store::testing::ScratchDir;

inline std::filesystem::path folder(const ScratchDir& dir) { return std::filesystem::path(dir.file("")).parent_path(); }

// Names of the entries in the folder (temporary files included), sorted.
inline std::vector<std::string> entries(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder(dir))) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Runs a shell command line; the caller quotes its arguments.
inline CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The tool's path: on the PATH, or in /usr/sbin or /sbin, where Debian puts servers (nginx,
// apache2ctl) that a normal user's PATH leaves out. Empty when it is not installed.
inline std::string findTool(const std::string& name) {
    CommandResult found = run("command -v " + name);
    if (found.status == 0 && !found.output.empty()) {
        while (!found.output.empty() && found.output.back() == '\n') found.output.pop_back();
        return found.output;
    }
    for (const char* folder : {"/usr/sbin/", "/sbin/"}) {
        const std::string path = folder + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

inline bool haveTool(const std::string& name) { return !findTool(name).empty(); }

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

// A row with the fields most tests care about; the rest keep their defaults.
inline store::URLStore::Incoming page(std::string path, std::string title = "", std::int16_t status = 200) {
    store::URLStore::Incoming row;
    row.host = "example.test";
    row.path = std::move(path);
    row.title = std::move(title);
    row.statusCode = status;
    row.contentType = "text/html";
    row.flags = store::URLFlags::isHTML;
    return row;
}

}  // namespace tessel::exporting::testing
