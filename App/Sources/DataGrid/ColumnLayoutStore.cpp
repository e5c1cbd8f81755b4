#include <DataGrid/ColumnLayoutStore.h>

#include <QHeaderView>
#include <QStringList>
#include <QVariantMap>

#include <Common/Preferences.h>
#include <DataGrid/URLTableController.h>

namespace pelmora {

namespace {

constexpr const char* columnsField = "columns";
constexpr const char* headerField = "header";

QStringList columnIdentifiers() {
    QStringList identifiers;
    identifiers.reserve(URLTableController::columnTotal);
    for (const auto column : URLTableController::allCases) {
        const std::string_view id = URLTableController::rawValue(column);
        identifiers.append(QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size())));
    }
    return identifiers;
}

}  // namespace

std::unique_ptr<QSettings> ColumnLayoutStore::open() const {
    if (fileName_.isEmpty()) return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(fileName_, QSettings::IniFormat);
}

QVariant ColumnLayoutStore::storedValue() const { return open()->value(QString::fromLatin1(key)); }

void ColumnLayoutStore::setStoredValue(const QVariant& value) const {
    // The application's own file is written off the GUI thread; a file of its own (tests) at once.
    if (fileName_.isEmpty()) {
        Preferences().setValue(QString::fromLatin1(key), value);
        return;
    }
    open()->setValue(QString::fromLatin1(key), value);
}

bool ColumnLayoutStore::restore(QHeaderView& header) const {
    if (header.count() != URLTableController::columnTotal) return false;
    const QVariant value = storedValue();
    if (value.typeId() != QMetaType::QVariantMap) return false;
    const QVariantMap map = value.toMap();
    if (map.value(QString::fromLatin1(columnsField)).toStringList() != columnIdentifiers()) return false;
    const QVariant state = map.value(QString::fromLatin1(headerField));
    if (state.typeId() != QMetaType::QByteArray) return false;

    const QByteArray defaults = header.saveState();
    const bool restored = header.restoreState(state.toByteArray());
    // The header may have taken part of a state before refusing it, or a state that drops
    // columns or hides the address: back to the defaults then.
    const int url = static_cast<int>(URLTableController::Column::url);
    if (!restored || header.count() != URLTableController::columnTotal || header.isSectionHidden(url)) {
        header.restoreState(defaults);
        return false;
    }
    return true;
}

void ColumnLayoutStore::save(const QHeaderView& header) const {
    QVariantMap map;
    map.insert(QString::fromLatin1(columnsField), columnIdentifiers());
    map.insert(QString::fromLatin1(headerField), header.saveState());
    setStoredValue(map);
}

}  // namespace pelmora
