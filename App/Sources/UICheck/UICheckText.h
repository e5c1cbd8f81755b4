// Small text helpers the checks share: failure texts are built as UTF-8 and handed over as
// QString, whole numbers written without the process locale.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace pelmora::uicheck {

inline QString q(const std::string& text) { return QString::fromStdString(text); }
inline std::string n(std::int64_t value) { return std::to_string(value); }

}  // namespace pelmora::uicheck
