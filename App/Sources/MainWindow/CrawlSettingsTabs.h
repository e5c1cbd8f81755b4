// The six tabs of the crawl settings sheet, each built over the sheet's editing helpers as
// one scrolling form (a QFormLayout per tab, section headers as full-width rows).
#pragma once

class QFormLayout;
class QPushButton;
class QString;
class QWidget;

namespace pelmora {

class CrawlSettingsEditor;
class FileDialogs;

QWidget* buildScopeTab(CrawlSettingsEditor& editor);

// ---- Shared by the tabs ----------------------------------------------------------------------
// A scrolling page with one form; `form` receives the layout to fill.
QWidget* formPage(QFormLayout*& form);
// A section header row; the first one has no space above.
void addSection(QFormLayout* form, const QString& title);
// A "plus" button with the title.
QPushButton* addButton(const QString& title);

}  // namespace pelmora
