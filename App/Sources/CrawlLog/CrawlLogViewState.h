// The window's view state of the crawl log panel, kept in the settings: whether the panel is
// shown and its height. The keys are named once, here; widgets get a typed binding.
#pragma once

#include <QSettings>

#include <Common/Binding.h>
#include <Common/Preferences.h>

namespace pelmora {

class CrawlLogViewState {
public:
    static constexpr const char* visibleKey = "org.pelmora.CrawlLog.visible";
    static constexpr const char* heightKey = "org.pelmora.CrawlLog.height";
    static constexpr bool defaultVisible = true;
    static constexpr double defaultHeight = 220;

    // `settings` must outlive this object.
    explicit CrawlLogViewState(QSettings& settings) : settings_(&settings) {}
    // The application's preferences: a drag writes per step, and those writes wait for a quiet
    // moment off the GUI thread. `preferences` must outlive this object.
    explicit CrawlLogViewState(Preferences& preferences) : preferences_(&preferences) {}

    bool visible() const;
    void setVisible(bool visible);
    // The stored height as it was written (a drag clamps it; the panel clamps what it shows).
    // A missing or unreadable value reads as the default.
    double height() const;
    void setHeight(double height);
    // A binding to the stored height for CrawlLogPanel.
    Binding<double> heightBinding();

private:
    QVariant read(const char* key, const QVariant& fallback) const;
    void write(const char* key, const QVariant& value);

    QSettings* settings_ = nullptr;
    Preferences* preferences_ = nullptr;
};

}  // namespace pelmora
