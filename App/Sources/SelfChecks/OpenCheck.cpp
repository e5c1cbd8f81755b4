/*
 * Builds a small project file whose contents are known in full, queues it for opening, and later
 * compares the window model with those contents. Control passes from start() through a single-shot
 * timer to pruefen(), and from there to beenden(), which deletes the file and reports the status.
 * The path in pfad_ is the state they share. In between, the event loop must run so that the
 * window can appear and take the document. The log and exit actions come from the caller, so the
 * steps themselves do not depend on a process ending.
 */
#include <SelfChecks/OpenCheck.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMimeDatabase>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <cstdio>
#include <exception>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/SipHash13.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/SitemapSnapshot.h>
#include <TesselStore/CrawlSnapshot.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/SnapshotFraming.h>
#include <TesselStore/URLStore.h>

#include <Documents/DocumentType.h>
#include <Documents/DokumentEmpfang.h>
#include <Window/MainWindowModel.h>
#include <System/ScriptingBridge.h>
#include <Sidebar/SidebarItem.h>
#include <Reports/SitemapController.h>
#include <ModeRegistry.h>

namespace pelmora {

namespace {

using tessel::store::URLID;

// Paths and titles of the test rows, in row order. pruefen() takes its expected paths from here,
// but its expected count of 3 is written out and must change along with this list.
const std::vector<std::pair<std::string, std::string>> documentRows{
    {"/", "Startseite"}, {"/produkte", "Produkte"}, {"/kontakt", "Kontakt"}};

std::string exampleOrigin() { return "https://" + std::string(OpenCheck::exampleHost); }

// Writes the three-row document with findings, one edge and sitemap data; throws on failure.
void writeDocument(const std::string& path) {
    // Each part of the file gets at least one entry, because a part that was lost on the way would
    // look the same as one that was empty from the start.
    tessel::store::URLStore store;
    tessel::store::PageFindings findings;
    for (const auto& [rowPath, title] : documentRows) {
        tessel::store::URLStore::Incoming row;
        row.urlHash = tessel::core::SipHash13::hash(rowPath);
        row.host = std::string(OpenCheck::exampleHost);
        row.path = rowPath;
        row.title = title;
        row.h1 = title;
        row.contentType = "text/html";
        row.statusCode = 200;
        row.contentLength = 4096;
        row.responseTimeMS = 120;
        row.wordCount = 400;
        row.depth = 1;
        store.append(row);
        const std::vector<tessel::store::HreflangInput> hreflang{{"de", exampleOrigin() + rowPath}};
        // One findings row per store row keeps both at the same length; pruefen() expects 3 of
        // each.
        findings.appendRow({.hreflang = hreflang});
    }

    tessel::store::LinkGraph graph(tessel::store::LinkGraph::Mode::full);
    // Row 0 links to row 1, "/" to "/produkte". This is the single edge that pruefen() counts.
    graph.addEdge(URLID{0}, URLID{1}, std::string_view("Produkte"), static_cast<tessel::store::LinkGraph::Kind>(0), {});
    // Comes after the last edge and before the write, and gets the row count so that the index
    // also covers "/kontakt", which has no edge.
    graph.finalizeIndex(store.count());

    const std::vector<tessel::core::NormalizedURL> sitemaps{tessel::core::URLNormalizer::normalize(
        exampleOrigin() + "/sitemap.xml", tessel::core::NormalizationPolicy::crawl())};
    // An unreadable entry goes along with the valid sitemap, so both lists in the sitemap data
    // have content.
    const std::vector<tessel::engine::InputSource::InvalidEntry> unreadable{{2, "kaputt", "kein XML"}};
    const auto sitemapData = tessel::engine::SitemapSnapshot::encode(sitemaps, unreadable);

    tessel::store::CrawlSnapshot::write(store, findings, graph, sitemapData, path);
}

// Gives the selection a short text for the log and the failure message. The switch has no default,
// so a compiler can point out a newly added case; the final "?" covers a value outside the
// enumerators.
std::string describe(const std::optional<SidebarItem>& selection) {
    if (!selection) return "keine";
    switch (selection->kind()) {
        case SidebarItem::Case::overview: return "overview";
        case SidebarItem::Case::allURLs: return "allURLs";
        case SidebarItem::Case::structure: return "structure";
        case SidebarItem::Case::duplicates: return "duplicates";
        case SidebarItem::Case::semantic: return "semantic";
        case SidebarItem::Case::sitemap: return "sitemap";
        case SidebarItem::Case::reports: return "reports";
        case SidebarItem::Case::problem: return "problem(" + selection->ruleID() + ")";
        case SidebarItem::Case::diff: return "diff(" + std::string(rawValue(selection->category())) + ")";
        case SidebarItem::Case::slice: return "slice";
    }
    return "?";
}

// Whether the desktop draws both types with the same picture. Two missing icons are the same
// picture too: then the document has no icon of its own either.
bool sameIcon(const QIcon& a, const QIcon& b) {
    // Both icons are drawn at the same size, so a difference comes from the picture and not from
    // the scale.
    constexpr int side = 32;
    const QImage first = a.isNull() ? QImage() : a.pixmap(side, side).toImage();
    const QImage second = b.isNull() ? QImage() : b.pixmap(side, side).toImage();
    // One missing picture against an existing one counts as different; only two missing ones count
    // as equal.
    if (first.isNull() || second.isNull()) return first.isNull() && second.isNull();
    // Images in different pixel formats do not compare as equal, so both are brought to one format
    // first.
    return first.convertToFormat(QImage::Format_ARGB32) == second.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

OpenCheck::OpenCheck(std::function<void(std::string_view)> log, std::function<void(int)> exit, QObject* parent)
    : QObject(parent), log_(std::move(log)), exit_(std::move(exit)) {}

void OpenCheck::start() {
    // The random UUID keeps runs that overlap, or a file left over from an earlier run, from
    // sharing a path.
    pfad_ = QString::fromStdString(tessel::store::framing::temporaryFolder() + "/pelmora-opencheck-") +
            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tessel");
    try {
        writeDocument(pfad_.toStdString());
    } catch (const std::exception& error) {
        log_(std::string("FEHLGESCHLAGEN: konnte den Bestand nicht schreiben: ") + error.what());
        exit_(1);
        return;
    }
    // With a model already present the document would not have to wait for a window, and a pass
    // would say nothing about a cold start.
    if (ScriptingBridge::shared().model) {
        log_("FEHLGESCHLAGEN: es steht schon ein Modell — dieser Test prüft dann nicht mehr die Reihenfolge, die der "
             "Dateimanager erzeugt.");
        beenden(1);
        // Needed after beenden(), because the exit action is supplied by the caller and may
        // return. The same holds for the other early returns.
        return;
    }
    // As the file manager would hand it over: no window model yet, so it waits in the queue.
    DokumentEmpfang& empfang = DokumentEmpfang::shared();
    empfang.empfangen({QUrl::fromLocalFile(pfad_)});
    // Hands control back to the event loop. The inspection looks once, after 3000 ms, and does not
    // poll, so window and document have to be ready by then.
    QTimer::singleShot(inspectAfterMS, this, &OpenCheck::pruefen);
}

void OpenCheck::pruefen() {
    const std::string typeName = DocumentType::name().toStdString();
    const QMimeType declared = DocumentType::declared();
    const QMimeType byExtension = DocumentType::forExtension();
    log_("Typ aus Bezeichner: " + (declared.isValid() ? declared.name().toStdString() : "nicht deklariert"));
    log_("Typ aus Endung .tessel: " + (byExtension.isValid() ? byExtension.name().toStdString() : "keiner"));

    // Findings about the installation and the document are gathered here and logged together at
    // the end, so one run shows them side by side.
    std::vector<std::string> problems;
    if (!declared.isValid()) {
        problems.push_back("Das System kennt " + typeName + " nicht — die MIME-Deklaration fehlt in der Installation");
    }
    // A valid type is not enough: if another declaration claims the extension, the name differs
    // and this fails too.
    if (!byExtension.isValid() || byExtension.name().toStdString() != typeName) {
        problems.push_back("Die Endung .tessel führt zu " +
                           (byExtension.isValid() ? byExtension.name().toStdString() : "keinem Typ") + " statt zu " +
                           typeName);
    }
    // The generic type for arbitrary data serves as the yardstick: an equal picture means that
    // .tessel has no icon of its own.
    const QMimeType genericData = QMimeDatabase().mimeTypeForName(QStringLiteral("application/octet-stream"));
    if (sameIcon(DocumentType::icon(DocumentType::tesselBestand()), DocumentType::icon(genericData))) {
        problems.push_back("Der Dateimanager zeigt für .tessel dasselbe Symbol wie für beliebige Daten — das "
                           "Dokumentsymbol ist nicht gebunden");
    }
    if (DocumentType::iconResourcePath().isEmpty()) {
        problems.push_back("TesselDokument.svg liegt nicht in der Installation");
    }

    MainWindowModel* model = ScriptingBridge::shared().model.data();
    // Everything below reads the model, so without one the check ends here.
    if (model == nullptr) {
        log_("FEHLGESCHLAGEN: nach drei Sekunden steht kein Fenstermodell");
        beenden(1);
        return;
    }

    // A missing store, findings table or graph counts as 0. It then shows up as a wrong number
    // below, and the path loop makes no pass over a null store.
    const std::int64_t rows = model->store() ? model->store()->count() : 0;
    const std::int64_t findingsRows = model->pageFindings() ? model->pageFindings()->rowCount() : 0;
    const std::int64_t edges = model->linkGraph() ? model->linkGraph()->edgeCount() : 0;
    const SitemapController& sitemaps = model->sitemapController();
    // Either list is enough: a document with only valid sitemaps or only failures still carried
    // sitemap data.
    const bool sitemapData = !sitemaps.sitemapURLs().empty() || !sitemaps.failures().empty();
    log_("Zeilen: " + std::to_string(rows) + ", Befunde: " + std::to_string(findingsRows) + ", " +
         "Kanten: " + std::to_string(edges) + ", " + "Sitemap-Daten: " + (sitemapData ? "true" : "false"));
    log_("Auswahl: " + describe(model->selection()));
    log_("Letzte Handlung: " + model->lastOperation().toStdString());

    if (rows != 3) problems.push_back("Der geöffnete Bestand hat " + std::to_string(rows) + " Zeilen statt 3");
    std::vector<std::string> paths;
    for (std::int64_t r = 0; r < rows; ++r) paths.push_back(model->store()->path(URLID{static_cast<std::uint32_t>(r)}));
    std::vector<std::string> expected;
    for (const auto& row : documentRows) expected.push_back(row.first);
    if (paths != expected) {
        std::string list = "[";
        // Quotes each path and puts the comma before all but the first: two rows give ["/",
        // "/produkte"].
        for (std::size_t i = 0; i < paths.size(); ++i) list += (i > 0 ? ", \"" : "\"") + paths[i] + "\"";
        problems.push_back("Die Pfade haben die Runde nicht überlebt: " + list + "]");
    }
    if (findingsRows != 3) {
        problems.push_back("Die Befunde sind nicht angekommen: " + std::to_string(findingsRows) + " Zeilen statt 3");
    }
    if (edges != 1) problems.push_back("Die Kantenliste ist nicht angekommen: " + std::to_string(edges) + " Kanten statt 1");
    if (!sitemapData) problems.push_back("Die Sitemap-Daten sind nicht angekommen");
    // The first test guards the dereference in the second; no selection at all is a failure as
    // well.
    if (!model->selection() || *model->selection() != SidebarItem::allURLs()) {
        problems.push_back("Nach dem Öffnen steht die Auswahl auf " + describe(model->selection()) +
                           " statt auf „Alle URLs“");
    }

    if (problems.empty()) {
        beenden(0);
        return;
    }
    for (const std::string& problem : problems) log_("FEHLGESCHLAGEN: " + problem);
    beenden(1);
}

// Common ending once the document exists. The file goes first, because the exit action may end the
// process and nothing after it would run.
void OpenCheck::beenden(int status) {
    // Nothing to do about a document that will not go; the check's verdict stands.
    (void)QFile::remove(pfad_);
    if (status == 0) log_("OK");
    exit_(status);
}

void OpenCheck::run() {
    // Owned by the application object, so it outlives this function and is still there when the
    // timer fires.
    auto* check = new OpenCheck(
        [](std::string_view line) {
            std::string out(line);
            out += '\n';
            std::fwrite(out.data(), 1, out.size(), stderr);
        },
        [](int status) { ModeExit::immediately(status); }, qApp);
    check->start();
}

}  // namespace pelmora
