// Focusing a row picked in another view, and the load figures of the toolbar.

#include <QItemSelectionModel>
#include <QPointer>

#include <algorithm>
#include <optional>

#include <TesselCore/PrintfFormat.h>

#include <DataGrid/GridPresenter.h>
#include <DataGrid/TesselTableView.h>
#include <Window/MainWindowModel.h>

namespace pelmora {

void MainWindowModel::focus(tessel::store::URLID id) {
    setSelection(SidebarItem::allURLs());
    appliedFilterKey_ = FilterIdentity::all();
    if (searchTask_) searchTask_->cancel();
    // At once, also for a large store: the user waits for this one row.
    perform(QStringLiteral("Ausgewählt aus Nebenansicht"));

    const auto positionOf = [this, id]() -> std::optional<int> {
        const auto& ids = index_.ids();
        const auto found = std::find(ids.begin(), ids.end(), id.rawValue);
        if (found == ids.end()) return std::nullopt;
        return static_cast<int>(found - ids.begin());
    };
    std::optional<int> shown = positionOf();
    if (!shown && !searchText_.isEmpty()) {
        // The search would hide the row asked for: the search goes, the row shows.
        setSearchText(QString());
        perform(QStringLiteral("Ausgewählt aus Nebenansicht"));
        shown = positionOf();
    }
    if (!shown) return;
    const int position = *shown;
    setSelectedID(id);

    // After the table has taken the new rows.
    pause(makeTask(), focusScrollDelay, [position](MainWindowModel& model) {
        TesselTableView* table = model.presenter_->tableView();
        if (table == nullptr || table->model() == nullptr || position >= table->model()->rowCount()) return;
        const QModelIndex cell = table->model()->index(position, 0);
        table->selectionModel()->setCurrentIndex(
            cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table->scrollTo(cell);
    });
}

void MainWindowModel::trackLoad(const WindowTaskHandle& task) {
    if (task->isCancelled()) return;
    QPointer<MainWindowModel> weak(this);
    environment_.timer->sleep(WindowTask::loadSample, task->token(), this, [weak, task](bool) {
        if (!weak) return;
        weak->sampleLoad();
        if (task->isCancelled()) return;
        weak->trackLoad(task);
    });
}

void MainWindowModel::sampleLoad() {
    const tessel::core::ProcessLoadSampler::Sample sample = loadSampler_.sample();
    setMemoryText(QString::fromStdString(tessel::core::formatBytes(sample.residentBytes)));
    setCpuText(QString::fromStdString(tessel::core::printfFormat("%.0f %%", {sample.cpuPercent})));
}

}  // namespace pelmora
