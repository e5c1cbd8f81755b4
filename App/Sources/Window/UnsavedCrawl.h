// The question before the window's crawl goes: a new crawl or a recovered journal replaces it,
// or the window closes. Without unsaved work (MainWindowModel::hasUnsavedCrawl) nothing is
// asked. "Sichern…" saves the crawl as a project document first and lets the action go on only
// once the document was written.
//
// GUI thread only.
#pragma once

#include <cstdint>

class QWidget;

namespace pelmora {

class MainWindowModel;

enum class CrawlDrop : std::uint8_t { newCrawl, recovery, closing };

// Whether the window's crawl may go for `drop`; asks over `parent` when it holds unsaved work.
bool mayDropCrawl(MainWindowModel& model, QWidget* parent, CrawlDrop drop);

}  // namespace pelmora
