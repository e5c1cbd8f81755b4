// The window's view state of the crawl log panel, kept in the settings: whether the panel is
// shown and its height. The keys are named once, here; widgets get a typed binding.
#pragma once

#include <QSettings>

#include <Common/Binding.h>

namespace pelmora {

class CrawlLogViewState {
public:
    static constexpr const char* visibleKey = "org.pelmora.CrawlLog.visible";
    static constexpr const char* heightKey = "org.pelmora.CrawlLog.height";
    static constexpr bool defaultVisible = true;
    static constexpr double defaultHeight = 220;

    // `settings` must outlive this object.
    explicit CrawlLogViewState(QSettings& settings) : settings_(settings) {}

    bool visible() const;
    void setVisible(bool visible);
    // The stored height as it was written (a drag clamps it; the panel clamps what it shows).
    // A missing or unreadable value reads as the default.
    double height() const;
    void setHeight(double height);
    // A binding to the stored height for CrawlLogPanel.
    Binding<double> heightBinding();

private:
    QSettings& settings_;
};

}  // namespace pelmora
