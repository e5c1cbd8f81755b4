// InspectorHeader: the fixed head of the inspector for one row, top to bottom 5 apart:
// - the host (headline, cut in the middle when too long) and a button that copies the row's
//   absolute URL ("Vollständige URL kopieren");
// - the path with its query (monospaced callout, secondary; the absolute URL as its help);
// - the status badge and the key figures ("12 KB · 120 ms · Tiefe 2": the size only from one
//   byte on, plain digits, " · " between);
// - "Weiterleitung auf <path>" only when the row redirects to a row of the store;
// - from one problem on, the orange findings line ("7 Befunde" or "2 Regeln · 7 Befunde",
//   grouped the German way) that switches to the findings tab ("Zum Reiter Befunde").
// Crawled text is plain text everywhere. GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

#include <TesselStore/URLStore.h>

class QAbstractButton;
class QLabel;
class QToolButton;

namespace pelmora {

class Desktop;
class ElidedLabel;
class InspectorStatusBadge;

class InspectorHeader : public QWidget {
    Q_OBJECT

public:
    struct Row {
        const tessel::store::URLStore& store;
        tessel::store::URLID id;
        std::int64_t matchedRules = 0;
        std::int64_t problemCount = 0;
    };

    InspectorHeader(const Row& row, Desktop& desktop, std::function<void()> showFindings, QWidget* parent = nullptr);

    // "<size> · <ms> ms · Tiefe <depth>" for the row.
    static QString keyFigures(const tessel::store::URLStore& store, tessel::store::URLID id);
    // "<n> Befunde", or "<r> Regeln · <n> Befunde" from one rule on.
    static QString findingsText(std::int64_t matchedRules, std::int64_t problemCount);

    ElidedLabel* hostLabel() const noexcept { return host_; }
    ElidedLabel* pathLabel() const noexcept { return path_; }
    QToolButton* copyButton() const noexcept { return copy_; }
    InspectorStatusBadge* statusBadge() const noexcept { return badge_; }
    QLabel* keyFiguresLabel() const noexcept { return figures_; }
    // Null when the row has no redirect line, or no findings line.
    ElidedLabel* redirectLabel() const noexcept { return redirect_; }
    QAbstractButton* findingsLine() const noexcept { return findings_; }

private:
    ElidedLabel* host_ = nullptr;
    ElidedLabel* path_ = nullptr;
    QToolButton* copy_ = nullptr;
    InspectorStatusBadge* badge_ = nullptr;
    QLabel* figures_ = nullptr;
    ElidedLabel* redirect_ = nullptr;
    QAbstractButton* findings_ = nullptr;
};

}  // namespace pelmora
