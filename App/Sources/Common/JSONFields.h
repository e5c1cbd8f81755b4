// The strict JSON reader of the settings records lives in TesselCore, shared with the
// outside-data clients; the application names it without the library's namespace.
#pragma once

#include <TesselCore/JSONFields.h>

namespace pelmora {

using tessel::core::canonicalUUID;
using tessel::core::JSONDecodingError;
using tessel::core::JSONFields;
using tessel::core::maxNestingDepth;
using tessel::core::parseUserJSON;

}  // namespace pelmora
