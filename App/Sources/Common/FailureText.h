// The German reason a file could not be read or written, for status texts the user reads. The
// libraries' errors describe themselves by case name ("notASnapshot", "truncated"), which is
// right for logs and self-check lines but means nothing to a user.
#pragma once

#include <QString>

#include <exception>

namespace pelmora {

// The reason in German for the snapshot and document failures; any other error keeps its own
// description.
QString failureText(const std::exception& error);

}  // namespace pelmora
