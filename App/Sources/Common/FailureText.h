// The German reason a file could not be read or written, for status texts the user reads. The
// libraries' errors describe themselves by case name ("notASnapshot", "truncated"), which is
// right for logs and self-check lines but means nothing to a user.
#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace pelmora {

// The reason in German for the snapshot and document failures; any other error keeps its own
// description.
QString failureText(const std::exception& error);

// An outside service's exhausted quota: "Kontingent erschöpft", with ", in <n> s wieder
// versuchen" when the service named a retry time (whole seconds toward zero); a time that is not
// finite or does not fit 64 bits is left out.
QString quotaText(std::optional<double> retryAfterSeconds);

// An outside service's failure for a status line: network, quota and unreadable answers in
// German, a refused login with `unauthorizedHint` after the service's own text, any other error
// its own description.
QString integrationFailureText(const std::exception_ptr& error, const QString& unauthorizedHint);

}  // namespace pelmora
