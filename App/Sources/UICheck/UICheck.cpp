#include <UICheck/UICheck.h>

#include <QByteArray>

#include <unistd.h>

#include <ModeRegistry.h>

namespace pelmora {

void UICheck::run() {
    ModeRegistry::failNotAvailable("--ui-check");
}

void UICheck::log(const QString& text) {
    const QByteArray line = text.toUtf8() + '\n';
    // One write per line, so nothing else on standard error lands inside it. A failed write
    // has nowhere else to go.
    if (::write(STDERR_FILENO, line.constData(), static_cast<std::size_t>(line.size())) < 0) return;
}

}  // namespace pelmora
