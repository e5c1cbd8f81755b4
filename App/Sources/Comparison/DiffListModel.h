// DiffListModel: the rows of one comparison category of a DiffResult, for the comparison pane.
// Flat for "missing", "added" and "redirects"; for "changed" two top-level sections,
// "Statuswechsel" and "Meta-Regressionen" (always both, possibly empty), with their entries as
// children. Every entry of the result is a row, in the result's order, and its texts are built
// in data() when a view asks: a list of a million entries costs no more than the rows shown.
//
// `a` ids are looked up in the comparison state, `b` and added ids in the window's store. An
// id outside the store it is looked up in is never resolved: its path reads "–".
//
// GUI thread only. The model holds the result and both stores it reads; setSource replaces
// them (a model reset) and is a no-op when nothing changed.
#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <memory>
#include <string>

#include <TesselDiff/DiffResult.h>
#include <TesselStore/URLStore.h>

#include <Common/Tone.h>
#include <Sidebar/SidebarItem.h>

namespace pelmora {

class DiffListModel : public QAbstractItemModel {
    Q_OBJECT

public:
    using URLStore = tessel::store::URLStore;
    using DiffResult = tessel::diff::DiffResult;

    // Display role: the path (a row) or the title (a section).
    enum Role : int {
        TrailingRole = Qt::UserRole + 1,  // right of the path: status code, "from → to"; or invalid
        TrailingToneRole,                 // Tone as int
        InlinksRole,                      // "<n> Inlinks" (missing); or invalid
        DetailRole,                       // second line: lost fields, redirect kind; or invalid
        DetailToneRole,                   // Tone as int
        NoteRole,                         // third line: "vorher: <path>", the hop chain; or invalid
        IsSectionRole,                    // true for the two section rows of "changed"
    };

    static inline const QString statusChangesTitle = QStringLiteral("Statuswechsel");
    static inline const QString metaRegressionsTitle = QStringLiteral("Meta-Regressionen");

    // "Titel weg, H1 geändert", or "unverändert" for none of the six members.
    static QString beschreibe(tessel::diff::MetaRegression::Fields fields);
    // "Kette über 3 Hops", "endet auf 404", "Schleife", ...
    static QString beschreibe(const tessel::diff::RedirectFinding::Kind& kind);
    // The stored path of `id` in `store`; "–" for an id outside it (or no store, or none).
    static QString pathOf(const URLStore* store, tessel::store::URLID id);

    explicit DiffListModel(DiffCategory category, QObject* parent = nullptr);

    DiffCategory category() const noexcept { return category_; }
    void setSource(std::shared_ptr<const DiffResult> result, std::shared_ptr<const URLStore> previous,
                   std::shared_ptr<const URLStore> current);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // internalId of a row: 0 for a top-level row, 1 + section for an entry of "changed".
    bool sectioned() const noexcept { return category_ == DiffCategory::changed; }
    int entries(int section) const;
    QVariant sectionData(int section, int role) const;
    QVariant missingData(int row, int role) const;
    QVariant addedData(int row, int role) const;
    QVariant statusChangeData(int row, int role) const;
    QVariant metaRegressionData(int row, int role) const;
    QVariant redirectData(int row, int role) const;

    DiffCategory category_;
    std::shared_ptr<const DiffResult> result_;
    std::shared_ptr<const URLStore> previous_;
    std::shared_ptr<const URLStore> current_;
};

}  // namespace pelmora
