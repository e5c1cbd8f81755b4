// The six tabs of the crawl settings sheet, each built over the sheet's editing helpers as
// one scrolling form (a QFormLayout per tab, section headers as full-width rows).
#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include <TesselEngine/URLRewriteEngine.h>

#include <Common/Tone.h>

class QFormLayout;
class QPushButton;
class QWidget;

namespace pelmora {

struct CrawlSettings;
class CrawlSettingsEditor;
class FileDialogs;

QWidget* buildScopeTab(CrawlSettingsEditor& editor);
// `dialogs` chooses the client certificate.
QWidget* buildAccessTab(CrawlSettingsEditor& editor, FileDialogs& dialogs);
QWidget* buildRewriteTab(CrawlSettingsEditor& editor);
QWidget* buildAnalysisTab(CrawlSettingsEditor& editor);
QWidget* buildCustomRulesTab(CrawlSettingsEditor& editor);
// `dialogs` chooses the screenshot folder and the WARC file.
QWidget* buildRecordingTab(CrawlSettingsEditor& editor, FileDialogs& dialogs);

// The dry run of the rewrite tab: the settings' rules over their sample lines, one entry per
// line, computed from scratch. A stop or the deadline ends it early with the lines done so far.
std::vector<tessel::engine::URLRewriteEngine::DryRunEntry> rewritePreview(
    const CrawlSettings& settings, std::stop_token stop = {},
    std::optional<std::chrono::steady_clock::time_point> deadline = {});
// How long the tab's preview may run as a whole; samples not reached by then are counted.
inline constexpr std::chrono::seconds rewritePreviewTimeLimit{5};

// The message under a search rule: red when the pattern does not compile, else orange when it
// risks catastrophic backtracking, else none. An empty pattern gives none.
std::optional<std::pair<QString, Tone>> searchPatternMessage(std::string_view pattern);

// ---- Shared by the tabs ----------------------------------------------------------------------
// A scrolling page with one form; `form` receives the layout to fill.
QWidget* formPage(QFormLayout*& form);
// A section header row; the first one has no space above.
void addSection(QFormLayout* form, const QString& title);
// A "plus" button with the title.
QPushButton* addButton(const QString& title);

}  // namespace pelmora
