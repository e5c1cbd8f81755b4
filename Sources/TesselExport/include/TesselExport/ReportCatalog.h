// ReportCatalog: the one list of the 44 named reports, in the order menus and lists show them.
// The export sheet, the preset runner, the reports view and the self-check all read it.
#pragma once

#include <string_view>
#include <vector>

#include "TesselExport/NamedReport.h"

namespace tessel::exporting {

struct ReportCatalog {
    ReportCatalog() = delete;

    static constexpr std::size_t count = 44;

    // Built on first use, exactly once even when the first calls race, and never changed.
    static const std::vector<AnyNamedReport>& all();

    // The entry whose id equals `id` byte for byte (case-sensitive); nullptr when none does.
    // The pointer stays valid for the life of the process.
    static const AnyNamedReport* report(std::string_view id) noexcept;
};

}  // namespace tessel::exporting
