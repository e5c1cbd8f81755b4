/*
 * Keeps an earlier crawl as the baseline, compares the open crawl with it and exports the outcome
 * as redirect files. Loading sets the baseline, run() computes a result inline or on a worker
 * thread, and publish() stores it for the export. Each new run, load or clear raises a generation
 * number, by which a late background result is recognised and dropped. State changes go through
 * setters that emit the matching signal, and user messages go through the status. The export needs
 * a result computed from the very store it is given.
 */
#include <Comparison/DiffCoordinator.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <TesselCore/Text.h>
#include <TesselDiff/RedirectMap.h>
#include <TesselDiff/RelaunchDiff.h>
#include <TesselExport/ExportFolder.h>
#include <TesselStore/CrawlSnapshot.h>

#include <Common/DisplayFormat.h>
#include <Common/FailureText.h>
#include <Common/FileDialogs.h>
#include <Common/UserFiles.h>

namespace pelmora {

namespace {

using tessel::diff::RedirectFormat;

const QString exportFirst = QStringLiteral("Erst vergleichen, dann exportieren.");

QString fromUTF8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Encodes the name the way Qt does for the local file system, for the libraries that take plain
// byte paths.
std::string localPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// What an earlier export of a format begins with: the comment header up to its counts, or the
// CSV header line as a whole.
struct OwnMark {
    // The text to look for: the whole first line, or its beginning when `prefix` is set.
    std::string line;
    bool prefix = false;

    // A header such as "# Erzeugt von Pelmora: 12 ..." is cut right after the colon and blank, so
    // an export with other counts still matches. A text without that phrase, such as a CSV, must
    // match in its whole first line.
    static OwnMark of(std::string_view text) {
        std::string_view first = text.substr(0, text.find('\n'));
        constexpr std::string_view generated = "Erzeugt von Pelmora: ";
        const std::size_t at = first.find(generated);
        if (at != std::string_view::npos) return {std::string(first.substr(0, at + generated.size())), true};
        return {std::string(first), false};
    }

    // Tells whether a file on disk starts like the export this mark was taken from. The file is
    // opened in binary mode, so its bytes are compared as they stand.
    bool marks(const std::filesystem::path& file) const {
        std::ifstream in(file, std::ios::binary);
        std::string first;
        // A first line longer than any header of ours is not ours; the limit keeps a big file from
        // being read whole.
        constexpr std::streamsize limit = 4096;
        char c = 0;
        while (static_cast<std::streamsize>(first.size()) < limit && in.get(c) && c != '\n') first.push_back(c);
        // An empty or unreadable file carries no mark and so counts as foreign. A file that ends
        // without a line break still has its first line compared.
        if (!in && first.empty()) return false;
        return prefix ? first.starts_with(line) : first == line;
    }
};

}  // namespace

// ---- fixed settings ----

const tessel::diff::MatchingConfig& DiffCoordinator::matchingConfig() {
    // Built on the first call and shared afterwards, so the reference stays valid until the
    // program ends.
    static const tessel::diff::MatchingConfig config = [] {
        tessel::diff::MatchingConfig c;
        c.enabledStages = {tessel::diff::allMatchStages.begin(), tessel::diff::allMatchStages.end()};
        // The redirect generator gets the same normalisation, so matching and export treat paths
        // alike.
        c.pathNormalization = redirectNormalization();
        c.simhashMaxDistance = 3;
        // Keep the bands above the maximum distance: three differing bits touch at most three of
        // four bands, so at least one band stays equal.
        c.simhashBands = 4;
        c.simhashBucketLimit = 64;
        c.maxRedirectHops = 10;
        c.slugMinimumSimilarity = 0.62;
        c.slugCandidateLimit = 200;
        c.slugPostingLimit = 500;
        c.slugCompareLimit = 96;
        c.mediaSizeTolerance = 0.0;  // media matches need equal sizes
        c.reviewConfidence = 0.9;
        return c;
    }();
    return config;
}

tessel::diff::HostMapping DiffCoordinator::hostMapping(std::vector<tessel::diff::HostMapping::Rule> rules) {
    return tessel::diff::HostMapping{std::move(rules), false, true};
}

tessel::diff::PathNormalization DiffCoordinator::redirectNormalization() {
    return tessel::diff::PathNormalization{true, false, false};
}

tessel::diff::RedirectMapGenerator::Options DiffCoordinator::generatorOptions() {
    // The values are bound by position, here and in the other option builders, so a reordered
    // field in the target type would change what they mean.
    return tessel::diff::RedirectMapGenerator::Options{0.9, true, 3, false, 301};
}

tessel::diff::ExportOptions DiffCoordinator::exportOptions() {
    return tessel::diff::ExportOptions{tessel::diff::ExportOptions::URLStyle::autoDetect,
                                       "tessel_redirect",
                                       "rest",
                                       true,
                                       false,
                                       std::nullopt,
                                       true,
                                       "https"};
}

DiffCoordinator::DiffCoordinator(FileDialogs& dialogs, std::shared_ptr<const tessel::net::Clock> clock,
                                 QObject* parent)
    : QObject(parent), dialogs_(dialogs), clock_(std::move(clock)) {
    // One thread makes background comparisons run one after another; a newer one waits until the
    // older has finished.
    worker_.setMaxThreadCount(1);
}

// The worker's task uses this object, so it must have ended before the members go. A delivery
// still queued by then is discarded with the object, and its `done` is not called.
DiffCoordinator::~DiffCoordinator() { worker_.waitForDone(); }

// Disowns a comparison under way without stopping it: the worker computes to the end, but its
// generation no longer matches. The running flag is cleared here because the dropped result will
// not reach publish().
void DiffCoordinator::supersede() {
    ++generation_;
    setRunning(false);
}

// ---- observed state ----

void DiffCoordinator::setPreviousStore(std::shared_ptr<const URLStore> store) {
    previousStore_ = std::move(store);
    emit previousStoreChanged();
}

void DiffCoordinator::setPreviousName(std::optional<QString> name) {
    if (previousName_ == name) return;
    previousName_ = std::move(name);
    emit previousNameChanged();
}

void DiffCoordinator::setPreviousRowCount(std::int64_t count) {
    if (previousRowCount_ == count) return;
    previousRowCount_ = count;
    emit previousRowCountChanged();
}

void DiffCoordinator::setResult(std::shared_ptr<const DiffResult> result, std::shared_ptr<const URLStore> comparedWith) {
    result_ = std::move(result);
    // Held weakly, so remembering the compared store does not keep it alive. Without a result no
    // store is remembered either.
    comparedStore_ = result_ ? std::move(comparedWith) : nullptr;
    emit resultChanged();
}

void DiffCoordinator::setRunning(bool running) {
    if (isRunning_ == running) return;
    isRunning_ = running;
    emit isRunningChanged();
}

void DiffCoordinator::setStatus(std::optional<QString> status) {
    if (status_ == status) return;
    status_ = std::move(status);
    emit statusChanged();
}

void DiffCoordinator::setHostMapText(const QString& text) {
    if (hostMapText_ == text) return;
    hostMapText_ = text;
    emit hostMapTextChanged();
}

std::optional<DiffCounts> DiffCoordinator::counts() const {
    if (!result_) return std::nullopt;
    return countsOf(*result_);
}

DiffCounts DiffCoordinator::countsOf(const DiffResult& result) {
    const auto size = [](const auto& list) { return static_cast<std::int64_t>(list.size()); };
    return DiffCounts{size(result.missing), size(result.added), size(result.statusChanges),
                      size(result.metaRegressions), size(result.redirectFindings)};
}

// The count is in nanoseconds, cut down to tenths and not rounded. 3,725,480,000,000 gives 37254
// tenths, hence 3725 seconds and "1:02:05,4". A negative span shows as zero.
QString DiffCoordinator::formatElapsed(tessel::net::Duration elapsed) {
    const std::int64_t tenths = std::max<std::int64_t>(0, elapsed.count() / 100'000'000);
    const std::int64_t seconds = tenths / 10;
    return QStringLiteral("%1:%2:%3,%4")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

// ---- the comparison state ----

void DiffCoordinator::load(const QString& path, const QString& name) {
    std::shared_ptr<const URLStore> store;
    try {
        // Reading comes before any state changes, so the old baseline stays in place until the
        // outcome is known.
        store = std::make_shared<const URLStore>(tessel::store::CrawlSnapshot::loadStore(localPath(path)));
    } catch (const std::exception& error) {
        // A failed load also drops the former baseline and result, so the error message never
        // stands beside data of another file.
        supersede();
        setPreviousStore(nullptr);
        setPreviousName(std::nullopt);
        setPreviousRowCount(0);
        setResult(nullptr, nullptr);
        setStatus(QStringLiteral("Konnte ") + name + QStringLiteral(" nicht lesen: ") + failureText(error));
        return;
    }
    // Taken before the store is moved into its member, after which the local pointer is empty.
    const std::int64_t rows = store->count();
    // Comes before the swap: a comparison still running against the old baseline must not publish
    // over the new one.
    supersede();
    setPreviousStore(std::move(store));
    setPreviousName(name);
    setPreviousRowCount(rows);
    setResult(nullptr, nullptr);
    setStatus(name + QStringLiteral(": ") + displayCount(rows) + QStringLiteral(" Zeilen geladen."));
}

void DiffCoordinator::loadPrevious() {
    const std::optional<QString> chosen = dialogs_.openFile(
        QStringLiteral("Vergleichsstand öffnen"), {documentFilter},
        QStringLiteral("Ein früherer Crawl als \u201Evorher\". Der gerade offene Crawl ist \u201Enachher\"."));
    // Cancelling the dialog leaves baseline, result and status as they were.
    if (!chosen || chosen->isEmpty()) return;
    load(*chosen, QFileInfo(*chosen).fileName());
}

void DiffCoordinator::clearPrevious() {
    supersede();
    setPreviousStore(nullptr);
    setPreviousName(std::nullopt);
    setPreviousRowCount(0);
    setResult(nullptr, nullptr);
    setStatus(std::nullopt);
}

// For a change of the open crawl: the baseline stays, but a result about the former store goes,
// whether finished or still being computed. The checks avoid a result signal when there is nothing
// to drop.
void DiffCoordinator::storeReplaced() {
    if (isRunning_) supersede();
    if (result_) setResult(nullptr, nullptr);
}

// ---- comparing ----

DiffCoordinator::HostMapRules DiffCoordinator::hostMappingRules() const {
    HostMapRules parsed;
    int number = 0;
    for (const QString& piece : hostMapText_.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        ++number;
        const std::string bytes = piece.toStdString();
        const std::string_view line = tessel::core::text::trimBlanks(bytes);
        if (line.empty()) continue;
        const std::size_t equals = line.find('=');
        // Splits at the first equals sign and wants text on both sides: "alt.de=neu.de" is a rule,
        // while "=neu.de" and "alt.de=" are reported as problems. Blank lines are skipped
        // silently.
        if (equals != std::string_view::npos && equals > 0 && equals + 1 < line.size()) {
            parsed.rules.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        } else {
            parsed.problems.push_back(QStringLiteral("Zeile ") + QString::number(number) +
                                      QStringLiteral(" ist keine Zuordnung ALT=NEU: ") + fromUTF8(line));
        }
    }
    return parsed;
}

// Calls `done` after an early exit, after an inline run and after a background run, even when that
// result was dropped. An inline run has published by the time this returns.
void DiffCoordinator::run(std::shared_ptr<const URLStore> store, RunOn where, std::function<void()> done) {
    const auto finished = [&done] {
        if (done) done();
    };
    if (!previousStore_) {
        setStatus(QStringLiteral("Kein Vergleichsstand geladen."));
        return finished();
    }
    if (!store) return finished();
    HostMapRules parsed = hostMappingRules();
    // One bad mapping line stops the whole comparison, since a missing rule would change the
    // matches. An earlier result stays in place.
    if (!parsed.problems.isEmpty()) {
        setStatus(parsed.problems.join(QLatin1Char(' ')));
        return finished();
    }

    // The copy identifies this run. Raising the counter also makes any background run still
    // pending stale.
    const std::uint64_t generation = ++generation_;
    setRunning(true);
    // Both stores are held by the comparison: neither can go away under it.
    auto compare = [clock = clock_, previous = previousStore_, store,
                    diff = tessel::diff::RelaunchDiff(hostMapping(std::move(parsed.rules)), matchingConfig())] {
        // The clock starts inside the task, so time spent waiting for the worker thread is not
        // counted.
        const tessel::net::Instant start = clock->now();
        auto result = std::make_shared<const DiffResult>(diff.run(*previous, *store));
        return std::pair(std::move(result), clock->now() - start);
    };
    if (where == RunOn::here) {
        auto [result, elapsed] = compare();
        publish(std::move(result), store, elapsed);
        return finished();
    }
    (void)QtConcurrent::run(&worker_, [this, generation, store, compare = std::move(compare),
                                       done = std::move(done)]() mutable {
        // Behind a shared pointer the result can be moved out later, although the delivering
        // lambda holds its captures as constants.
        auto outcome = std::make_shared<decltype(compare())>(compare());
        // Delivered on the GUI thread; dropped there when the coordinator is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, generation, store = std::move(store), outcome, done = std::move(done)] {
                // Compared on this object's own thread, where the counter is also changed, so no
                // lock is needed. If run 4 is still computing when a load raises the counter to 5,
                // its result is dropped here.
                if (generation == generation_) publish(std::move(outcome->first), store, outcome->second);
                if (done) done();
            },
            Qt::QueuedConnection);
    });
}

void DiffCoordinator::publish(std::shared_ptr<const DiffResult> result, std::shared_ptr<const URLStore> store,
                              tessel::net::Duration elapsed) {
    // Read first, because the next line gives the pointer away.
    const DiffResult::Summary summary = result->summary();
    setResult(std::move(result), std::move(store));
    setStatus(QStringLiteral("Verglichen in ") + formatElapsed(elapsed) + QStringLiteral(": ") +
              QString::number(summary.retained) + QStringLiteral(" beibehalten, ") + QString::number(summary.moved) +
              QStringLiteral(" verschoben, ") + QString::number(summary.missing) + QStringLiteral(" fehlend, ") +
              QString::number(summary.added) + QStringLiteral(" neu, ") + QString::number(summary.review) +
              QStringLiteral(" zur Durchsicht."));
    // Last on purpose: whoever reacts to the end of the run already finds the new result and
    // status.
    setRunning(false);
}

// ---- saving ----

std::optional<bool> DiffCoordinator::saveCrawl(std::shared_ptr<const URLStore> store,
                                std::shared_ptr<const tessel::store::PageFindings> findings,
                                std::shared_ptr<const tessel::store::LinkGraph> linkGraph,
                                std::optional<std::vector<std::uint8_t>> sitemapData, const QString& suggestedName) {
    const std::optional<QString> chosen =
        dialogs_.saveFile(QStringLiteral("Crawl sichern"), suggestedName, {documentFilter},
                          QStringLiteral("Vollständiger Bestand: URLs, Befunde, Kanten und Sitemaps."));
    // No value means that nothing was written, because the user cancelled or a part of the crawl
    // is absent; the status stays unchanged. False means that writing failed and the status says
    // why.
    if (!chosen || chosen->isEmpty() || !store || !findings || !linkGraph) return std::nullopt;
    try {
        tessel::store::CrawlSnapshot::write(*store, *findings, *linkGraph, sitemapData, localPath(*chosen));
    } catch (const std::exception& error) {
        setStatus(QStringLiteral("Konnte nicht sichern: ") + failureText(error));
        return false;
    }
    setStatus(QStringLiteral("Gesichert: ") + QFileInfo(*chosen).fileName() + QStringLiteral(" (") +
              displayCount(store->count()) + QStringLiteral(" Zeilen)."));
    return true;
}

// ---- the redirect map ----

void DiffCoordinator::exportRedirectMap(const std::shared_ptr<const URLStore>& current) {
    // A result of another store than `current` would pair its ids with unrelated rows.
    if (!previousStore_ || !result_ || !current || comparedStore_.lock() != current) {
        setStatus(exportFirst);
        return;
    }
    // Asked after the checks above, so nobody picks a folder for an export that cannot happen. A
    // compared store that has since been released yields null there and is refused as well.
    const std::optional<QString> folder =
        dialogs_.chooseTargetFolder(QStringLiteral("Ordner für die Redirect-Map"), QStringLiteral("Hier ablegen"));
    if (!folder || folder->isEmpty()) return;

    // Bad lines are simply missing from the rules here.
    const tessel::diff::RedirectMapGenerator generator(hostMapping(hostMappingRules().rules), redirectNormalization(),
                                                       generatorOptions());
    // The matching refers to rows of both stores, so the generator gets exactly the pair that was
    // compared.
    writeRedirectMap(generator.generate(result_->matching, *previousStore_, *current), *folder);
}

void DiffCoordinator::writeRedirectMap(const tessel::diff::RedirectMap& map, const QString& folder) {
    const tessel::diff::ExportOptions options = exportOptions();
    // Both maps are keyed by file name, so each format needs a name of its own. The transparent
    // comparison lets the callback below search with a string view.
    std::map<std::string, std::string, std::less<>> texts;
    std::map<std::string, OwnMark, std::less<>> marks;
    // Renders all formats before the folder is touched: the marks of earlier exports are taken
    // from the new texts and must be ready when names are claimed.
    for (const RedirectFormat format : tessel::diff::allRedirectFormats) {
        const std::string name(tessel::diff::suggestedFileName(format));
        texts[name] = map.exportAs(format, options);
        marks[name] = OwnMark::of(texts[name]);
    }

    int written = 0;
    try {
        // A file of a wanted name that no earlier export of ours wrote (the site's own
        // .htaccess, say) is kept; the new one goes beside it.
        tessel::exporting::ExportFolder target(
            std::filesystem::path(localPath(folder)), [&marks](std::string_view wanted, const std::filesystem::path& entry) {
                // Answers whether an existing file may be replaced. It must start like the new
                // text of the same name; a name without a mark counts as foreign.
                const auto mark = marks.find(wanted);
                return mark != marks.end() && mark->second.marks(entry);
            });
        for (const RedirectFormat format : tessel::diff::allRedirectFormats) {
            const std::string wanted(tessel::diff::suggestedFileName(format));
            const std::filesystem::path path = target.claimPath(wanted);
            // Each file is replaced whole, but the set is not: after a failure the formats already
            // written stay in the folder.
            const auto outcome = UserFiles::writeReplacing(path.string(), texts[wanted]);
            if (const auto* failure = std::get_if<UserFiles::Failure>(&outcome)) {
                setStatus(QStringLiteral("Konnte die Redirect-Map nicht schreiben: ") +
                          QString::fromStdString(failure->description));
                return;
            }
            ++written;
        }

        QString status = QString::number(map.rules.size()) + QStringLiteral(" Regel(n) in ") +
                         QString::number(written) + QStringLiteral(" Formaten geschrieben.");
        if (!map.collisions.empty()) {
            status += QStringLiteral(" ") + QString::number(map.collisions.size()) +
                      QStringLiteral(" Konflikt(e) — die Regeln dazu stehen einzeln in der Datei.");
        }
        if (!target.renamed().empty()) {
            QStringList names;
            // Lists the names actually written, so the user can find the new files beside the kept
            // ones.
            for (const auto& renamed : target.renamed()) names.push_back(QString::fromStdString(renamed.written));
            status += QStringLiteral(" Vorhandene Dateien blieben unberührt; neu geschrieben als ") +
                      names.join(QStringLiteral(", ")) + QStringLiteral(".");
        }
        // Set once at the end, so observers see one complete message and no partial ones.
        setStatus(status);
    } catch (const std::exception& error) {
        setStatus(QStringLiteral("Konnte die Redirect-Map nicht schreiben: ") + failureText(error));
    }
}

}  // namespace pelmora
