#include <Updates/CrawlWache.h>

#include <algorithm>

#include <Window/MainWindowModel.h>

namespace pelmora {

std::vector<QPointer<MainWindowModel>>& CrawlWache::registry() {
    static std::vector<QPointer<MainWindowModel>> models;
    return models;
}

void CrawlWache::dropReleased() {
    std::erase_if(registry(), [](const QPointer<MainWindowModel>& model) { return model.isNull(); });
}

void CrawlWache::melde(MainWindowModel* model) {
    dropReleased();
    if (model == nullptr) return;
    auto& models = registry();
    if (std::find(models.begin(), models.end(), model) == models.end()) models.emplace_back(model);
}

void CrawlWache::abmelden(MainWindowModel* model) {
    dropReleased();
    std::erase_if(registry(), [model](const QPointer<MainWindowModel>& entry) { return entry.data() == model; });
}

std::vector<MainWindowModel*> CrawlWache::fenster() {
    dropReleased();
    std::vector<MainWindowModel*> models;
    for (const auto& model : registry()) models.push_back(model.data());
    return models;
}

bool CrawlWache::crawlLaeuft() {
    const auto models = fenster();
    return std::any_of(models.begin(), models.end(),
                       [](const MainWindowModel* model) { return model->crawlProgress().has_value(); });
}

}  // namespace pelmora
