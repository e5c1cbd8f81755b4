/*
 * Drives whole exports into scratch folders and checks what ends up on disk. A preset names
 * reports, columns and a format; the runner writes one table for each report under a name granted
 * by an ExportFolder, then the full URL table if asked, and a manifest once all tables are done.
 * That manifest is also what lets a later run recognise the folder and replace its files, so the
 * encoding tests and the folder tests depend on the same format. Fixed times and a three-page
 * crawl keep the results exact.
 */
#include <unistd.h>

#include <chrono>

#include "ReportTestSupport.h"
#include "TesselExport/ExportError.h"
#include "TesselExport/ExportFolder.h"
#include "TesselExport/ExportPresetRunner.h"
#include "TesselExport/ReportCatalog.h"

namespace tessel::exporting {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using FileEntry = ExportManifest::FileEntry;

// 2024-05-01 12:00:00 UTC.
const std::chrono::system_clock::time_point may1 = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + 12h;

// One page has no title and so feeds pages-without-title, none redirects, so redirect-chains stays
// empty, and the full table has 3 rows. Each call builds a new store, so a test may append to its
// own without touching another's.
std::shared_ptr<store::URLStore> smallCrawl() {
    auto store = std::make_shared<store::URLStore>();
    store->append(testing::page("/", "Start"));
    store->append(testing::page("/ohne-titel"));
    store->append(testing::page("/kaputt", "Fehler", 404));
    return store;
}

// The two columns shape the full table, whose CSV header is then URL,Status; the reports bring
// columns of their own.
ExportPreset preset(std::vector<std::string> ids, TableFormat format = TableFormat::csv, bool fullTable = false) {
    return ExportPreset{"Test", std::move(ids), {ExportColumn::url, ExportColumn::statusCode}, fullTable, format};
}

std::vector<std::string> namesIn(const fs::path& folder) {
    // Sorted below because directory_iterator gives entries in no set order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- manifest ----

TEST(ExportManifest, EncodesSortedMembersWithWholeSecondsAndNumbers) {
    // The extra 250 ms must not appear, as generatedAt is written in whole seconds. Members come
    // out sorted by key, not in the order of the struct.
    const ExportManifest manifest{"Audit", may1 + 250ms, "https://example.test/", "csv",
                                  {{"orphan-pages", "Orphan Pages", "orphan-pages.csv", 3}}};
    EXPECT_EQ(manifest.encode(),
              "{\n"
              "  \"crawlSource\": \"https://example.test/\",\n"
              "  \"files\": [\n"
              "    {\n"
              "      \"fileName\": \"orphan-pages.csv\",\n"
              "      \"reportID\": \"orphan-pages\",\n"
              "      \"rowCount\": 3,\n"
              "      \"title\": \"Orphan Pages\"\n"
              "    }\n"
              "  ],\n"
              "  \"format\": \"csv\",\n"
              "  \"generatedAt\": \"2024-05-01T12:00:00Z\",\n"
              "  \"presetName\": \"Audit\"\n"
              "}\n");
}

TEST(ExportManifest, DecodesWhatItEncodesAndComparesEveryField) {
    // The time is a whole second because a fraction would be lost in the text, and the round trip
    // would then not compare equal.
    const ExportManifest manifest{"Technisches Audit", may1, "Bestand „Shop“", "xlsx",
                                  {{"a", "A", "a.xlsx", 0}, {"alle-urls", "Alle URLs", "alle-urls.xlsx", 12}}};
    EXPECT_EQ(ExportManifest::decode(manifest.encode()), manifest);
    ExportManifest other = manifest;
    other.files[1].rowCount = 13;
    EXPECT_NE(other, manifest);
    other = manifest;
    other.generatedAt += 1s;
    EXPECT_NE(other, manifest);
    // An offset names the same moment.
    const auto shifted = ExportManifest::decode(
        R"({"presetName":"p","generatedAt":"2024-05-01T14:00:00+02:00","crawlSource":"c","format":"csv","files":[]})");
    EXPECT_EQ(shifted.generatedAt, may1);
}

TEST(ExportManifest, DecodingRequiresEveryMemberWithItsType) {
    const std::string entry = R"({"reportID":"r","title":"t","fileName":"f","rowCount":1})";
    // Builds a manifest around the given files text. The second argument stands for the presetName
    // member with its trailing comma, so an empty string leaves that member out and another value
    // can change its type.
    auto with = [](const std::string& files, const std::string& extra = R"("presetName":"p",)") {
        return "{" + extra + R"("generatedAt":"2024-05-01T12:00:00Z","crawlSource":"c","format":"csv","files":)" +
               files + "}";
    };
    // The sound form has to decode first; otherwise the cases below might throw because of the
    // shared frame and not for the reason each is named after.
    EXPECT_NO_THROW(ExportManifest::decode(with("[" + entry + "]")));
    // A fractional or quoted rowCount is refused instead of converted, a date needs its zone to
    // name a moment, and 30 February is rejected instead of rolling over into March.
    const std::vector<std::pair<const char*, std::string>> broken{
        {"no presetName", with("[]", "")},
        {"presetName a number", with("[]", R"("presetName":1,)")},
        {"files not a list", with("{}")},
        {"entry without rowCount", with(R"([{"reportID":"r","title":"t","fileName":"f"}])")},
        {"entry without fileName", with(R"([{"reportID":"r","title":"t","rowCount":1}])")},
        {"rowCount as text", with(R"([{"reportID":"r","title":"t","fileName":"f","rowCount":"1"}])")},
        {"rowCount fractional", with(R"([{"reportID":"r","title":"t","fileName":"f","rowCount":1.5}])")},
        {"date without zone", R"({"presetName":"p","generatedAt":"2024-05-01T12:00:00","crawlSource":"c","format":"csv","files":[]})"},
        {"impossible date", R"({"presetName":"p","generatedAt":"2024-02-30T12:00:00Z","crawlSource":"c","format":"csv","files":[]})"},
        {"not JSON", "manifest"},
        {"a list", "[]"},
    };
    for (const auto& [name, text] : broken) {
        EXPECT_THROW(ExportManifest::decode(text), ExportManifest::DecodingError) << name;
    }
}

TEST(ExportManifest, IllFormedUTF8IsWrittenAsReplacementCharacter) {
    // The byte 0xFF can't occur in UTF-8. Encoding must replace it instead of throwing, because
    // the manifest comes after the tables and an exception there would leave them without one.
    const ExportManifest manifest{"p", may1, std::string("host\xff.test"), "csv", {}};
    std::string text;
    ASSERT_NO_THROW(text = manifest.encode());
    EXPECT_EQ(ExportManifest::decode(text).crawlSource, "host\xEF\xBF\xBD.test");
}

TEST(ExportPreset, AuditBundle) {
    const ExportPreset& bundle = ExportPreset::auditBundle();
    EXPECT_EQ(bundle.name, "Technisches Audit");
    EXPECT_EQ(bundle.reportIDs,
              (std::vector<std::string>{"redirect-chains", "redirects-to-errors", "canonical-chains",
                                        "non-indexable-canonicals", "orphan-pages", "pages-without-title",
                                        "duplicate-titles", "slow-pages", "deep-pages"}));
    EXPECT_EQ(bundle.columns, std::vector<ExportColumn>(ExportColumns::defaultSet.begin(), ExportColumns::defaultSet.end()));
    EXPECT_FALSE(bundle.includesFullTable);
    EXPECT_EQ(bundle.format, TableFormat::csv);
    // An id missing from the catalog would make the runner throw partway through the bundle, so
    // each must resolve.
    for (const std::string& id : bundle.reportIDs) EXPECT_NE(ReportCatalog::report(id), nullptr) << id;
}

// ---- runner ----

TEST(ExportPresetRunner, UnknownReportStopsAfterTheEarlierFilesWithoutManifest) {
    testing::ScratchDir dir;
    const fs::path folder = testing::folder(dir) / "export";
    const ReportContext context = testing::contextFor(smallCrawl());
    try {
        // The ids are handled in order, so both known reports are on disk before nope is reached.
        // No manifest follows, and without one the folder does not count as an earlier export.
        ExportPresetRunner::run(preset({"redirect-chains", "orphan-pages", "nope"}), context, "Test", folder, may1);
        FAIL() << "no error";
    } catch (const ExportError& error) {
        EXPECT_EQ(error, ExportError::unknownReport("nope"));
    }
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"orphan-pages.csv", "redirect-chains.csv"}));
}

TEST(ExportPresetRunner, EmptyPresetCreatesTheFolderWithParentsAndWritesOnlyTheManifest) {
    testing::ScratchDir dir;
    const fs::path folder = testing::folder(dir) / "a" / "b" / "c";
    // The time is 999 ms past the second, yet the stored manifest must read may1: the fraction is
    // cut off, not rounded up to 12:00:01.
    const ExportManifest manifest =
        ExportPresetRunner::run(preset({}), testing::contextFor(smallCrawl()), "Quelle", folder, may1 + 999ms);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"manifest.json"});
    EXPECT_TRUE(manifest.files.empty());
    EXPECT_EQ(manifest.format, "csv");
    EXPECT_EQ(manifest.crawlSource, "Quelle");
    EXPECT_EQ(ExportManifest::decode(testing::readFile((folder / "manifest.json").string())).generatedAt, may1);
}

TEST(ExportPresetRunner, AFolderThatCannotBeMadeFailsWithThePlatformError) {
    testing::ScratchDir dir;
    // A regular file sits where the parent folder would have to be, so the directories can't be
    // created.
    testing::writeFile(dir.file("datei"), "x");
    EXPECT_THROW(ExportPresetRunner::run(preset({"orphan-pages"}), testing::contextFor(smallCrawl()), "Q",
                                         fs::path(dir.file("datei")) / "export", may1),
                 fs::filesystem_error);
    EXPECT_EQ(testing::entries(dir), std::vector<std::string>{"datei"});
}

TEST(ExportPresetRunner, FilesNamedByIdWithDataRowCountsTheFullTableLast) {
    testing::ScratchDir dir;
    const fs::path folder = testing::folder(dir);
    // The same report is asked for twice: the manifest lists it twice, in the order asked, while
    // both passes write to one file name. So 4 entries stand for 3 tables on disk.
    const ExportManifest manifest =
        ExportPresetRunner::run(preset({"pages-without-title", "redirect-chains", "pages-without-title"},
                                       TableFormat::csv, true),
                                testing::contextFor(smallCrawl()), "Q", folder, may1);
    const auto noTitle = ReportCatalog::report("pages-without-title");
    const std::int64_t noTitleRows = static_cast<std::int64_t>(noTitle->rows(testing::contextFor(smallCrawl())).size());
    ASSERT_GT(noTitleRows, 0);
    EXPECT_EQ(manifest.files,
              (std::vector<FileEntry>{{"pages-without-title", "Pages Without Title", "pages-without-title.csv", noTitleRows},
                                      {"redirect-chains", "Redirect Chains", "redirect-chains.csv", 0},
                                      {"pages-without-title", "Pages Without Title", "pages-without-title.csv", noTitleRows},
                                      {"alle-urls", "Alle URLs", "alle-urls.csv", 3}}));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"alle-urls.csv", "manifest.json", "pages-without-title.csv",
                                                         "redirect-chains.csv"}));
    // A report without rows still has its header line.
    std::string header;
    for (std::size_t i = 0; i < ReportCatalog::report("redirect-chains")->columns.size(); ++i) {
        header += (i ? "," : "") + ReportCatalog::report("redirect-chains")->columns[i];
    }
    EXPECT_EQ(testing::readFile((folder / "redirect-chains.csv").string()), header + "\r\n");
    EXPECT_EQ(testing::readFile((folder / "alle-urls.csv").string()),
              "URL,Status\r\nhttps://example.test/,200\r\nhttps://example.test/ohne-titel,200\r\n"
              "https://example.test/kaputt,404\r\n");
    EXPECT_EQ(ExportManifest::decode(testing::readFile((folder / "manifest.json").string())), manifest);
}

TEST(ExportPresetRunner, AllReportsAndTheFullTableAsXLSX) {
    // Both tools judge the files independently: unzip tests each archive and jq reads the manifest
    // with its own parser. Without them the test is skipped, not failed.
    if (!testing::haveTool("unzip") || !testing::haveTool("jq")) GTEST_SKIP() << "unzip or jq missing (Scripts/setup)";
    testing::ScratchDir dir;
    const fs::path folder = testing::folder(dir) / "xlsx";
    std::vector<std::string> ids;
    for (const AnyNamedReport& entry : ReportCatalog::all()) ids.push_back(entry.id);
    const ExportManifest manifest =
        ExportPresetRunner::run(preset(ids, TableFormat::xlsx, true), testing::contextFor(smallCrawl()), "Q", folder, may1);
    // 44 catalog reports plus the full table, which is why the last entry is found at index 44
    // below. A report added to the catalog changes these numbers.
    ASSERT_EQ(manifest.files.size(), 45u);
    EXPECT_EQ(manifest.files.back().fileName, "alle-urls.xlsx");
    std::size_t workbooks = 0;
    for (const std::string& name : namesIn(folder)) {
        if (name == "manifest.json") continue;
        ASSERT_TRUE(name.ends_with(".xlsx")) << name;
        ++workbooks;
        const auto check = testing::run("unzip -t " + testing::quoted((folder / name).string()));
        EXPECT_EQ(check.status, 0) << name << ": " << check.output;
    }
    EXPECT_EQ(workbooks, 45u);
    const std::string manifestPath = testing::quoted((folder / "manifest.json").string());
    EXPECT_EQ(testing::run("jq -c keys " + manifestPath).output,
              "[\"crawlSource\",\"files\",\"format\",\"generatedAt\",\"presetName\"]\n");
    EXPECT_EQ(testing::run("jq -r .format " + manifestPath).output, "xlsx\n");
    EXPECT_EQ(testing::run("jq -c '.files[44]' " + manifestPath).output,
              "{\"fileName\":\"alle-urls.xlsx\",\"reportID\":\"alle-urls\",\"rowCount\":3,\"title\":\"Alle URLs\"}\n");
}

TEST(ExportPresetRunner, RunningTwiceIntoOneFolderReplacesEveryFile) {
    testing::ScratchDir dir;
    const fs::path folder = testing::folder(dir);
    const ExportPreset twoReports = preset({"pages-without-title", "orphan-pages"}, TableFormat::json, true);
    ExportPresetRunner::run(twoReports, testing::contextFor(smallCrawl()), "erster", folder, may1);
    auto bigger = smallCrawl();
    bigger->append(testing::page("/neu"));
    // Made after the first run, so that run's manifest is already on disk and marks the folder as
    // an earlier export. That is what lets the second run reuse the four names without suffixes.
    ExportFolder exportFolder(folder);
    EXPECT_TRUE(exportFolder.holdsEarlierExport());
    const ExportManifest second =
        ExportPresetRunner::run(twoReports, testing::contextFor(bigger), "zweiter", exportFolder, may1 + 1h);
    EXPECT_TRUE(exportFolder.renamed().empty());
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"alle-urls.json", "manifest.json", "orphan-pages.json",
                                                         "pages-without-title.json"}));
    EXPECT_EQ(ExportManifest::decode(testing::readFile((folder / "manifest.json").string())), second);
    EXPECT_EQ(second.crawlSource, "zweiter");
    EXPECT_NE(testing::readFile((folder / "alle-urls.json").string()).find("/neu"), std::string::npos);
}

TEST(ExportPresetRunner, AForeignFileOfATargetNameStaysAndTheNewOneGoesBesideIt) {
    testing::ScratchDir dir;
    const fs::path folder = testing::folder(dir);
    // No manifest is in the folder, so this file counts as foreign although it bears the very name
    // the full table wants.
    testing::writeFile((folder / "alle-urls.csv").string(), "meine eigene Tabelle\n");
    const ExportPreset fullTable = preset({}, TableFormat::csv, true);
    ExportFolder first(folder);
    const ExportManifest manifest = ExportPresetRunner::run(fullTable, testing::contextFor(smallCrawl()), "Q", first, may1);
    EXPECT_EQ(testing::readFile((folder / "alle-urls.csv").string()), "meine eigene Tabelle\n");
    ASSERT_EQ(manifest.files.size(), 1u);
    EXPECT_EQ(manifest.files[0].fileName, "alle-urls-2.csv");
    EXPECT_EQ(manifest.files[0].reportID, "alle-urls");
    EXPECT_EQ(first.renamed(), (std::vector<ExportFolder::Renamed>{{"alle-urls.csv", "alle-urls-2.csv"}}));
    EXPECT_TRUE(testing::readFile((folder / "alle-urls-2.csv").string()).starts_with("URL,Status\r\n"));

    // Again: the earlier export's own file is replaced, the foreign one still kept.
    ExportFolder second(folder);
    // The first manifest lists alle-urls-2.csv and not alle-urls.csv, so the plain name is still
    // refused while the suffixed file may be overwritten. The result is -2 again, not -3.
    ExportPresetRunner::run(fullTable, testing::contextFor(smallCrawl()), "Q", second, may1);
    EXPECT_EQ(second.renamed(), (std::vector<ExportFolder::Renamed>{{"alle-urls.csv", "alle-urls-2.csv"}}));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"alle-urls-2.csv", "alle-urls.csv", "manifest.json"}));
    EXPECT_EQ(testing::readFile((folder / "alle-urls.csv").string()), "meine eigene Tabelle\n");
}

TEST(ExportFolder, OnlyAnEarlierExportMakesItsFilesReplaceable) {
    struct Case {
        const char* name;
        std::string manifest;  // empty: none
        std::vector<std::pair<std::string, std::string>> wantedAndGot;
    };
    // A real manifest, with one entry that points outside the folder; that entry does not stop it
    // from counting as an earlier export.
    const std::string ours =
        ExportManifest{"p", may1, "c", "csv", {{"orphan-pages", "Orphan Pages", "orphan-pages.csv", 1},
                                               {"x", "X", "../ausserhalb.csv", 1}}}
            .encode();
    // Without a valid manifest, a file that exists forces a suffix, while the unused frei.csv is
    // granted as it is. Valid JSON is not enough: a manifest lacking the required members is
    // foreign, so the new one becomes manifest-2.json. With ours, segmente.csv and duplikate.tsv
    // are replaceable though not listed, but notizen.txt is not.
    const std::vector<Case> cases{
        {"no manifest",
         "",
         {{"orphan-pages.csv", "orphan-pages-2.csv"}, {"segmente.csv", "segmente-2.csv"},
          {"duplikate.tsv", "duplikate-2.tsv"}, {"notizen.txt", "notizen-2.txt"}, {"frei.csv", "frei.csv"}}},
        {"a manifest of someone else",
         "{\"name\": \"fremd\"}",
         {{"manifest.json", "manifest-2.json"}, {"orphan-pages.csv", "orphan-pages-2.csv"}}},
        {"an earlier export",
         ours,
         {{"manifest.json", "manifest.json"}, {"orphan-pages.csv", "orphan-pages.csv"},
          {"segmente.csv", "segmente.csv"}, {"duplikate.tsv", "duplikate.tsv"}, {"notizen.txt", "notizen-2.txt"}}},
    };
    for (const Case& c : cases) {
        testing::ScratchDir dir;
        const fs::path folder = testing::folder(dir);
        for (const char* name : {"orphan-pages.csv", "segmente.csv", "duplikate.tsv", "notizen.txt"}) {
            testing::writeFile((folder / name).string(), "alt");
        }
        if (!c.manifest.empty()) testing::writeFile((folder / "manifest.json").string(), c.manifest);
        ExportFolder exportFolder(folder);
        EXPECT_EQ(exportFolder.holdsEarlierExport(), c.manifest == ours) << c.name;
        for (const auto& [wanted, got] : c.wantedAndGot) EXPECT_EQ(exportFolder.claim(wanted), got) << c.name;
    }
}

TEST(ExportFolder, ACallersOwnMarkMakesOnlyItsEarlierFilesReplaceable) {
    testing::ScratchDir dir;
    const fs::path folder = testing::folder(dir);
    testing::writeFile((folder / ".htaccess").string(), "RewriteEngine On\n");
    testing::writeFile((folder / ".htaccess-2").string(), "# ours\n");
    testing::writeFile((folder / "next.config.js").string(), "# ours\n");
    testing::writeFile((folder / "links.csv").string(), "# ours\n");
    fs::create_directory(folder / "ordner.csv");
    std::vector<std::string> asked;
    // The callback gets the name first wanted and the entry that is in the way, and says whether
    // that entry may be replaced, here by a marker at the start of its text. The log records which
    // entries were put to it.
    ExportFolder exportFolder(folder, [&asked](std::string_view wanted, const fs::path& entry) {
        asked.push_back(std::string(wanted) + " " + entry.filename().string());
        return testing::readFile(entry.string()).starts_with("# ours");
    });
    // The first file lacks the mark, so the suffix 2 is tried; that file exists too but carries
    // the mark, so it is reused and no -3 appears. A leading dot starts no extension, which puts
    // the suffix at the end of the name.
    EXPECT_EQ(exportFolder.claim(".htaccess"), ".htaccess-2");
    EXPECT_EQ(exportFolder.claim("next.config.js"), "next.config.js");
    EXPECT_EQ(exportFolder.claim("ordner.csv"), "ordner-2.csv") << "a folder is never asked about";
    EXPECT_EQ(exportFolder.renamed(), (std::vector<ExportFolder::Renamed>{{".htaccess", ".htaccess-2"},
                                                                          {"ordner.csv", "ordner-2.csv"}}));
    // The wanted name stays .htaccess even when .htaccess-2 is checked, and links.csv, which is
    // not claimed, is not asked about although it bears the mark.
    EXPECT_EQ(asked, (std::vector<std::string>{".htaccess .htaccess", ".htaccess .htaccess-2",
                                               "next.config.js next.config.js"}));
}

TEST(ExportFolder, SuffixesSkipTakenNamesAndSameRunNamesStayReplaceable) {
    testing::ScratchDir dir;
    const fs::path folder = testing::folder(dir);
    for (const char* name : {"a.csv", "a-2.csv", "ohne", ".versteckt"}) testing::writeFile((folder / name).string(), "x");
    fs::create_directory(folder / "b.csv");
    ExportFolder exportFolder(folder);
    EXPECT_EQ(exportFolder.claim("a.csv"), "a-3.csv");
    // Now the name exists on disk, and the second claim must still return it; otherwise a report
    // listed twice in a preset would end up in two files.
    testing::writeFile((folder / "a-3.csv").string(), "from this run");
    EXPECT_EQ(exportFolder.claim("a.csv"), "a-3.csv") << "written earlier in the same run";
    EXPECT_EQ(exportFolder.claim("b.csv"), "b-2.csv") << "a folder is never replaced";
    EXPECT_EQ(exportFolder.claim("ohne"), "ohne-2");
    EXPECT_EQ(exportFolder.claim(".versteckt"), ".versteckt-2");
    // Counts claims, not names: a.csv was asked for twice, then b.csv, ohne and .versteckt, which
    // makes 5.
    EXPECT_EQ(exportFolder.renamed().size(), 5u);
    // A claimed name must be a single file name within the folder, so an empty one, a dot entry or
    // one with a separator is refused by an exception.
    for (const char* bad : {"", ".", "..", "../x.csv", "a/b.csv"}) {
        EXPECT_THROW(exportFolder.claim(bad), std::invalid_argument) << bad;
    }
}

TEST(ExportFolder, ALinkListedByAnEarlierManifestIsNotFollowed) {
    testing::ScratchDir dir;
    const fs::path folder = testing::folder(dir) / "export";
    fs::create_directory(folder);
    const std::string elsewhere = dir.file("woanders.csv");
    testing::writeFile(elsewhere, "fremd");
    // The manifest written below lists this name, which would normally allow replacing it. Were
    // the link followed, the table would overwrite woanders.csv outside the export folder, so a
    // link forces a suffix just as a foreign file does.
    fs::create_symlink(elsewhere, folder / "orphan-pages.csv");
    testing::writeFile(
        (folder / "manifest.json").string(),
        ExportManifest{"p", may1, "c", "csv", {{"orphan-pages", "Orphan Pages", "orphan-pages.csv", 1}}}.encode());
    const ExportManifest manifest =
        ExportPresetRunner::run(preset({"orphan-pages"}), testing::contextFor(smallCrawl()), "Q", folder, may1);
    EXPECT_EQ(manifest.files.at(0).fileName, "orphan-pages-2.csv");
    EXPECT_EQ(testing::readFile(elsewhere), "fremd");
}

}  // namespace
}  // namespace tessel::exporting
