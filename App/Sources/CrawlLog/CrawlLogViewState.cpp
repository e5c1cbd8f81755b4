/*
 * Reads and writes the panel's visibility and height in the store given to the constructor;
 * exactly one of the two pointers is set, and read() and write() pick it.
 */
#include <CrawlLog/CrawlLogViewState.h>

#include <cmath>

namespace pelmora {

QVariant CrawlLogViewState::read(const char* key, const QVariant& fallback) const {
    return preferences_ ? preferences_->value(QString::fromLatin1(key), fallback)
                        : settings_->value(QString::fromLatin1(key), fallback);
}

void CrawlLogViewState::write(const char* key, const QVariant& value) {
    if (preferences_) {
        preferences_->setValue(QString::fromLatin1(key), value);
    } else {
        settings_->setValue(QString::fromLatin1(key), value);
    }
}

bool CrawlLogViewState::visible() const {
    return read(visibleKey, defaultVisible).toBool();
}

void CrawlLogViewState::setVisible(bool visible) { write(visibleKey, visible); }

double CrawlLogViewState::height() const {
    bool ok = false;
    const double stored = read(heightKey, defaultHeight).toDouble(&ok);
    // A successful conversion is not enough, because text such as "nan" or "inf" also converts.
    return ok && std::isfinite(stored) ? stored : defaultHeight;
}

void CrawlLogViewState::setHeight(double height) { write(heightKey, height); }

Binding<double> CrawlLogViewState::heightBinding() {
    // Both lambdas capture this, so the binding must not outlive this object.
    return Binding<double>{[this] { return height(); }, [this](double changed) { setHeight(changed); }};
}

}  // namespace pelmora
