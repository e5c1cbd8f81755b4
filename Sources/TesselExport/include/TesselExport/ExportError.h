// ExportError: the error vocabulary of the export library. The cases carry no wording of their
// own; `what()` gives the case name with its payload ("cannotOpenFile(\"/x/y.csv\")"), and the
// controller that shows an error words it for the user.
#pragma once

#include <exception>
#include <string>

namespace tessel::exporting {

class ExportError : public std::exception {
public:
    enum class Case { cannotOpenFile, unsupportedForStreaming, unknownReport };

    static ExportError cannotOpenFile(std::string path) { return {Case::cannotOpenFile, std::move(path)}; }
    static ExportError unsupportedForStreaming(std::string formatName) {
        return {Case::unsupportedForStreaming, std::move(formatName)};
    }
    static ExportError unknownReport(std::string reportID) { return {Case::unknownReport, std::move(reportID)}; }

    Case kind() const noexcept { return kind_; }
    // The path, the format name or the report identifier.
    const std::string& detail() const noexcept { return detail_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const ExportError& a, const ExportError& b) noexcept {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_;
    }

private:
    ExportError(Case kind, std::string detail);

    Case kind_;
    std::string detail_;
    std::string description_;
};

}  // namespace tessel::exporting
