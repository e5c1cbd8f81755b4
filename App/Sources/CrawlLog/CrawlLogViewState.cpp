#include <CrawlLog/CrawlLogViewState.h>

#include <cmath>

namespace pelmora {

bool CrawlLogViewState::visible() const {
    return settings_.value(QString::fromLatin1(visibleKey), defaultVisible).toBool();
}

void CrawlLogViewState::setVisible(bool visible) { settings_.setValue(QString::fromLatin1(visibleKey), visible); }

double CrawlLogViewState::height() const {
    bool ok = false;
    const double stored = settings_.value(QString::fromLatin1(heightKey), defaultHeight).toDouble(&ok);
    return ok && std::isfinite(stored) ? stored : defaultHeight;
}

void CrawlLogViewState::setHeight(double height) { settings_.setValue(QString::fromLatin1(heightKey), height); }

Binding<double> CrawlLogViewState::heightBinding() {
    return Binding<double>{[this] { return height(); }, [this](double changed) { setHeight(changed); }};
}

}  // namespace pelmora
