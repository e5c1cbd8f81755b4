// One full recomputation of the inspector's findings of a row (matched rules, detail groups and
// the aggregation of every group) in a 1,000,000-row synthetic crawl: for a row with 5,000
// images, 2,000 misspelled words and 500 custom findings, and for a row without findings,
// beside a 16.7 ms frame. Nothing is cached between reads and the inspector reads several times
// per render, so one read must stay well inside a frame.
//
// Then the inspector column itself, offscreen: one full rebuild for the heavy row on the
// findings tab with every group open (header, picker, cards, the first lines of each group),
// laid out and painted once, beside the same frame.
#include <QApplication>
#include <QLayout>
#include <QImage>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>

#include <Inspector/InspectorFindings.h>
#include <Inspector/InspectorFindingsSection.h>
#include <Inspector/InspectorView.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>
#include "common/BenchSupport.h"
#include "common/OffscreenApplication.h"

namespace {

namespace store = tessel::store;

constexpr double frameMs = 16.7;

// The heavy row's findings: every image listed (alt missing on every third), every word and
// custom finding a line of its own.
struct HeavyRow {
    std::vector<store::ImageFindingInput> images;
    std::vector<store::MisspellingInput> words;
    std::vector<store::CustomFindingInput> custom;

    HeavyRow() {
        for (int i = 0; i < 5'000; ++i) {
            store::ImageFlags flags = i % 3 == 0 ? store::ImageFlags::altMissing : store::ImageFlags::widthMissing;
            images.push_back({"https://bench.test/bilder/" + std::to_string(i % 1'000) + ".png", flags, std::nullopt,
                              std::nullopt, {1600, 1200, 400, 300}});
        }
        for (int i = 0; i < 2'000; ++i) words.push_back({"Wort" + std::to_string(i), 1 + i % 4});
        for (int i = 0; i < 500; ++i) custom.push_back({"Regel" + std::to_string(i % 50), std::nullopt, i, {}});
    }
};

std::size_t readAll(const pelmora::InspectorFindings& findings) {
    std::size_t sink = findings.matchedRules().size();
    for (const auto& group : findings.detailGroups()) {
        sink += pelmora::InspectorFindings::aggregate(group.lines).size();
    }
    return sink;
}

}  // namespace

int main(int argc, char** argv) {
    const tessel::bench::OffscreenApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = 1'000'000;
    auto urls = std::make_shared<store::URLStore>(
        tessel::fixtures::SyntheticCrawl::build(profile, tessel::fixtures::SyntheticCrawl::standardSeed));
    const auto heavyRow = static_cast<std::uint32_t>(urls->count() / 2);
    const std::uint32_t plainRow = heavyRow + 1;
    auto findings = std::make_shared<store::PageFindings>();
    findings->reserveRows(urls->count());
    {
        const HeavyRow heavy;
        for (std::int64_t row = 0; row < urls->count(); ++row) {
            if (row == heavyRow) {
                findings->appendRow({.images = heavy.images, .customFindings = heavy.custom, .misspellings = heavy.words});
            } else {
                findings->appendRow({});
            }
        }
    }
    auto graph = std::make_shared<store::LinkGraph>(store::LinkGraph::Mode::full);
    graph->finalizeIndex(urls->count());

    pelmora::MainWindowModel::Environment environment;
    environment.timer = std::make_shared<pelmora::ManualTaskTimer>();
    pelmora::MainWindowModel model(environment);
    model.adoptCrawl(urls, findings, graph, {}, {}, QStringLiteral("Bench"));

    std::printf("inspector findings, one full read, in a %lld-row synthetic crawl (goal: far below a %.1f ms frame)\n",
                static_cast<long long>(urls->count()), frameMs);
    std::size_t sink = 0;
    for (const auto& [label, row] : {std::pair{"5,000 images, 2,000 words, 500 custom", heavyRow},
                                     std::pair{"row without findings", plainRow}}) {
        const pelmora::InspectorFindings read{model, store::URLID{row}};
        sink += readAll(read);  // warm: the duplicate-keywords membership is already kept
        const double ms = tessel::bench::bestMs([&] { sink += readAll(read); }, 5);
        std::size_t lines = 0;
        for (const auto& group : read.detailGroups()) lines += group.lines.size();
        std::printf("  %-40s %10.0f µs  (%zu lines, %zu rules)  %s against %.1f ms\n", label, ms * 1000.0, lines,
                    read.matchedRules().size(), tessel::bench::verdict(ms, frameMs), frameMs);
    }

    // The column: built once, then rebuilt, laid out and painted as a frame would.
    QString tab = QStringLiteral("befunde");
    pelmora::InspectorView view(model, pelmora::Binding<QString>::over(tab));
    view.resize(pelmora::InspectorView::columnIdealWidth, 900);
    view.show();
    model.setSelectedID(store::URLID{heavyRow});
    view.rebuild();
    for (const auto& group : pelmora::InspectorFindings{model, store::URLID{heavyRow}}.detailGroups()) {
        view.findingsSection()->toggle(group.kind);
    }
    // Painted into one surface kept across frames, as a window's backing store is.
    QImage surface(view.size(), QImage::Format_ARGB32_Premultiplied);
    const auto frame = [&view, &surface, &sink] {
        view.rebuild();
        view.layout()->activate();
        view.render(&surface);
        sink += static_cast<std::size_t>(surface.pixel(0, 0) & 1U);
    };
    frame();
    const double rebuildOnlyMs = tessel::bench::bestMs([&view] { view.rebuild(); }, 5);
    const double layoutMs = tessel::bench::bestMs(
        [&view] {
            view.rebuild();
            view.layout()->activate();
        },
        5);
    const double rebuildMs = tessel::bench::bestMs(frame, 5);
    std::printf("inspector column: rebuild %.2f ms, with layout %.2f ms\n", rebuildOnlyMs, layoutMs);
    std::printf("inspector column, full rebuild with layout and paint, heavy row, %zu groups open: %.2f ms  %s against "
                "%.1f ms\n",
                view.findingsSection()->expanded().size(), rebuildMs, tessel::bench::verdict(rebuildMs, frameMs), frameMs);
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
