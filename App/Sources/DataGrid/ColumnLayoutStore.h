// ColumnLayoutStore: where the grid keeps its column layout (order, widths, hidden columns)
// between runs: one settings value under the unprefixed key "Pelmora.URLTable.2".
//
// The value is the header's own saveState() wrapped with the column identifiers it was saved
// over. A value of another shape, one saved over other columns (an older grid) or one the
// header refuses leaves the default layout untouched, so a damaged file can never hide the
// address column or scramble the grid.
//
// A value type: it names the settings file and opens it for each read or write (QSettings
// objects of one file share their cache in the process), so a table never holds a settings
// object that might die before it.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

class QHeaderView;

namespace pelmora {

class ColumnLayoutStore {
public:
    static constexpr const char* key = "Pelmora.URLTable.2";

    // The application's settings.
    ColumnLayoutStore() = default;
    // An INI file of its own (tests, benchmarks).
    explicit ColumnLayoutStore(QString iniFileName) : fileName_(std::move(iniFileName)) {}

    // Applies the saved layout to a header over all 52 grid columns. Returns false and leaves
    // the header as it was when there is none or it does not fit.
    bool restore(QHeaderView& header) const;
    void save(const QHeaderView& header) const;

    QVariant storedValue() const;
    void setStoredValue(const QVariant& value) const;

private:
    std::unique_ptr<QSettings> open() const;

    QString fileName_;
};

}  // namespace pelmora
