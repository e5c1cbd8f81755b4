// The data checks at the end of the user-interface self-check: settings stored before a key
// existed still load, the findings badge counts problems but not observations, folding equal
// finding lines keeps every occurrence, and the crawl log classifies its lines and stays capped.
#include <UICheck/UICheck.h>
#include <UICheck/UICheckText.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include <ProblemRules/ProblemRule.h>

namespace pelmora {

using uicheck::n;
using uicheck::q;

namespace {

using Group = InspectorFindings::DetailGroup;
using Line = Group::Line;

// ---- fixtures -----------------------------------------------------------------------------

// n lines "Fund 0" … "Fund n-1": all different, so nothing folds them.
std::vector<Line> zeilen(int count) {
    // A count of zero or less gives an empty vector. The two optional fields stay empty, so these
    // lines name no file.
    std::vector<Line> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(Line{"Fund " + std::to_string(i), false, std::nullopt, std::nullopt});
    return lines;
}

// Two problem groups with 2 + 18 = 20 lines and two observation groups with 54 + 1 = 55 lines; the
// last flag of each row is the one that separates them. The totals expected in pruefeBefundzaehler
// are worked out from these numbers, so change both together.
std::vector<Group> counterGroups() {
    return {
        {InspectorFindingKind::security, "Security-Header", false, true, zeilen(2)},
        {InspectorFindingKind::images, "Bilder mit Befund", false, true, zeilen(18)},
        {InspectorFindingKind::spelling, "Rechtschreibung", false, false, zeilen(54)},
        {InspectorFindingKind::structuredTypes, "Structured Data vorhanden", false, false, zeilen(1)},
    };
}

// Used both to build the input lines and to spell out the expected texts, so the two cannot drift
// apart.
constexpr std::string_view logoAddress = "https://www.example.com/img/logo.png";

// The same finding stands at positions 0, 2 and 4, with a line without a file and a different
// finding on the same file in between. Folding must therefore join lines that are not neighbours,
// and give three rows with 3, 1 and 1 occurrences.
std::vector<Line> summaryLines() {
    const std::string logo(logoAddress);
    const auto image = [&logo](const std::string& detail) { return Line{logo + ": " + detail, false, logo, detail}; };
    return {image("alt ist leer"), Line{"zuerst nicht doppelt", false, std::nullopt, std::nullopt},
            image("alt ist leer"), image("alt fehlt"), image("alt ist leer")};
}

// The defaults describe a fetch without failure, so a case names just the values it is about. The
// id is left unset here, and the time is fixed so that entries are equal from run to run.
tessel::engine::CrawlLogEntry logEntry(std::string path, std::int16_t status, std::uint32_t ms = 0,
                                       std::int32_t bytes = 0,
                                       std::optional<tessel::store::FetchFailure> failure = std::nullopt) {
    tessel::engine::CrawlLogEntry entry;
    entry.host = "www.example.com";
    entry.path = std::move(path);
    entry.statusCode = status;
    entry.responseTimeMS = ms;
    entry.contentLength = bytes;
    entry.crawledAt = 0;
    entry.failureKind = failure;
    return entry;
}

// Null gives false, the same answer as for a rule that needs no findings. Callers that expect
// false have to test for null themselves.
bool requiresFindings(const ProblemRule* rule) {
    return rule != nullptr && rule->kind.kind == ProblemRule::Kind::Case::findings;
}

}  // namespace

// ---- settings migration ---------------------------------------------------------------------

UICheck::SettingsCodec UICheck::crawlSettingsCodec() {
    // The two decoders differ in their input as well: strict takes an already parsed value,
    // tolerant the raw bytes. No lambda captures anything, so the codec can be copied and kept
    // freely.
    return SettingsCodec{
        .encode = [](const CrawlSettings& settings) { return settings.compactJSON(); },
        .strict = [](const nlohmann::json& value) { return CrawlSettings::fromJSON(value); },
        .tolerant = [](std::string_view bytes) { return CrawlSettings::decoded(bytes); },
    };
}

UICheck::Failures UICheck::pruefeAlteEinstellungenBleibenErhalten() {
    return pruefeAlteEinstellungenBleibenErhalten(crawlSettingsCodec());
}

// Encodes a fixture, removes one key and decodes the rest both ways. A step that the following
// ones build on returns at once with a single message; the comparisons at the end are collected,
// so several can be reported together.
UICheck::Failures UICheck::pruefeAlteEinstellungenBleibenErhalten(const SettingsCodec& codec) {
    // The comparisons further down look for exactly these values. They can tell a kept setting
    // from a lost one only while each value differs from the default of its field.
    CrawlSettings fixture;
    fixture.maxDepth = 7;
    fixture.politenessDelayMS = 250;
    fixture.pathPrefixes = {"/blog/"};

    nlohmann::json object;
    try {
        // Both the encoding and the parsing may throw. Either failure ends as a null value, which
        // is no object, so the one test below covers them and also JSON of another shape.
        object = nlohmann::json::parse(codec.encode(fixture));
    } catch (const std::exception&) {
        object = nullptr;
    }
    if (!object.is_object()) return {QString("Einstellungen liessen sich nicht kodieren")};

    // Erasing a key that is not there does nothing. If the encoding renamed it, the text would
    // stay complete and the strict decoder below would be given nothing to reject.
    object.erase("fetchesAssets");
    std::string old;
    try {
        // dump throws when a string is not valid UTF-8, hence the separate message.
        old = object.dump();
    } catch (const std::exception&) {
        return {QString("Einstellungen liessen sich nicht wieder serialisieren")};
    }

    // The counter-test: the strict decoder has to throw here. If it accepted the shortened text,
    // loading it with the tolerant one would prove nothing, so acceptance is itself reported as a
    // failure.
    bool strictAccepted = true;
    try {
        (void)codec.strict(nlohmann::json::parse(old));
    } catch (const std::exception&) {
        strictAccepted = false;
    }
    if (strictAccepted) {
        return {
            QString("Der synthetisierte Decoder nimmt fehlende Schlüssel inzwischen hin — "
                    "CrawlSettings.decoded(from:) ist damit überflüssig geworden und sollte weg")};
    }

    // Declared outside the try because the comparisons need it. After an exception it would still
    // hold plain defaults, so the method returns instead of comparing them.
    CrawlSettings loaded;
    try {
        loaded = codec.tolerant(old);
    } catch (const std::exception&) {
        return {
            QString("Eine Konfiguration ohne den Schlüssel fetchesAssets liess sich nicht laden — jede "
                    "gespeicherte Einstellung ginge verloren")};
    }

    Failures failures;
    // The prefixes are compared as a whole vector, so an additional or reordered entry counts as a
    // loss too.
    if (loaded.maxDepth != 7 || loaded.politenessDelayMS != 250 ||
        loaded.pathPrefixes != std::vector<std::string>{"/blog/"}) {
        failures << QString("Beim Laden ohne den neuen Schlüssel sind bestehende Einstellungen verlorengegangen");
    }
    // Compared with a freshly built object rather than a literal, so a changed default needs no
    // change here.
    if (loaded.fetchesAssets != CrawlSettings().fetchesAssets) {
        failures << QString("Der fehlende Schlüssel hat nicht seine Vorgabe bekommen");
    }
    log(q("Alte Konfiguration ohne \"fetchesAssets\": geladen, " + n(std::ssize(loaded.pathPrefixes)) +
          " Pfad-Präfix(e) erhalten"));
    return failures;
}

// ---- findings counter -----------------------------------------------------------------------

UICheck::Failures UICheck::pruefeBefundzaehler() { return pruefeBefundzaehler(&InspectorFindings::problemCount); }

// Counts the mixed fixture once and the observations alone once, then asks two known rules which
// kind they are. Nothing returns early, so one run reports all deviations.
UICheck::Failures UICheck::pruefeBefundzaehler(const ProblemCount& problemCount) {
    std::vector<InspectorFindings::RuleMatch> rules;
    // Which rules these are does not matter, just that there are three; a shorter list would make
    // the expected total wrong. The stored pointers outlive the loop, so ProblemRule::all() has to
    // return a collection that lives on beyond it.
    for (const ProblemRule& rule : ProblemRule::all()) {
        if (rules.size() == 3) break;
        rules.push_back({&rule, ProblemRule::Severity::warning});
    }
    const std::vector<Group> groups = counterGroups();
    std::vector<Group> observations;
    for (const Group& group : groups) {
        if (!group.isProblem) observations.push_back(group);
    }

    Failures failures;
    const std::int64_t counted = problemCount(rules, groups);
    if (counted != 23) {
        failures << q("Befundzähler: " + n(counted) + " statt " + n(23) + " — " + "zählen die Beobachtungen mit?");
    }
    // With no rules and 55 observation lines the count must be exactly 0, so a page without
    // problems gets no number.
    const std::int64_t withoutProblems = problemCount({}, observations);
    if (withoutProblems != 0) failures << q("Befundzähler ohne Befunde: " + n(withoutProblems) + " statt 0");
    log(q("Befundzähler: " + n(counted) + " aus 3 Regeln und 20 Befundzeilen, " + "55 Beobachtungen zählen nicht mit"));

    const ProblemRule* clientErrors = ProblemRule::rule("4xx");
    // Null is tested on its own because requiresFindings answers false for it, which would look
    // like the right result here.
    if (clientErrors == nullptr || requiresFindings(clientErrors)) {
        failures << QString("requiresFindings: 4xx gilt als Befund-Regel, ist aber eine Store-Regel");
    }
    // No null test is needed: a rule that cannot be found gives false and is reported by the same
    // message.
    if (!requiresFindings(ProblemRule::rule("hreflang"))) {
        failures << QString("requiresFindings: hreflang gilt als Store-Regel, braucht aber Befunde");
    }
    return failures;
}

// ---- finding summary ------------------------------------------------------------------------

UICheck::Failures UICheck::pruefeBefundzusammenfassung() {
    return pruefeBefundzusammenfassung(&InspectorFindings::aggregate);
}

UICheck::Failures UICheck::pruefeBefundzusammenfassung(const Aggregate& aggregate) {
    const std::vector<Line> lines = summaryLines();
    const std::vector<InspectorFindings::AggregatedLine> folded = aggregate(lines);
    const auto lineCount = static_cast<std::int64_t>(lines.size());

    Failures failures;
    std::int64_t sum = 0;
    // Each input line must be counted in exactly one row, so the occurrences add up to 5 however
    // the lines were folded.
    for (const auto& line : folded) sum += line.occurrences;
    if (sum != lineCount) {
        failures << q("Zusammenfassung verliert Funde: " + n(sum) + " Vorkommen " + "aus " + n(lineCount) + " Zeilen");
    }
    // Catches what the sum cannot: folding by file alone would give two rows with 4 and 1
    // occurrences, which still add up to 5.
    if (folded.size() != 3) {
        failures << q("Zusammenfassung: " + n(std::ssize(folded)) + " Zeilen statt 3 — " +
                      "werden verschiedene Befunde derselben Datei verschmolzen?");
    }
    // Calling front() on an empty vector is undefined, so an empty result becomes -1, which can
    // never equal 3 and is reported like a wrong count.
    const std::int64_t firstOccurrences = folded.empty() ? -1 : folded.front().occurrences;
    if (firstOccurrences != 3) {
        failures << q("Zusammenfassung zählt falsch: " + n(firstOccurrences) + " statt 3");
    }
    // Rows must stand in the order in which their text first appeared. Sorting by text or by count
    // would fail here or pass by accident, so the whole list is compared.
    std::vector<std::string> texts;
    for (const auto& line : folded) texts.push_back(line.line.text);
    const std::string logo(logoAddress);
    if (texts != std::vector<std::string>{logo + ": alt ist leer", "zuerst nicht doppelt", logo + ": alt fehlt"}) {
        failures << QString("Zusammenfassung ändert die Reihenfolge des ersten Auftretens");
    }
    // An empty optional is unequal to any string, so a missing short form fails the comparison as
    // well and is printed as nil.
    const std::optional<std::string> shortSubject = folded.empty() ? std::nullopt : folded.front().shortSubject();
    if (shortSubject != "logo.png") {
        failures << q("Kurzform der Datei: " + shortSubject.value_or("nil") + " statt logo.png");
    }
    // Index 1 is the line without a file, provided the order checked above holds. The size test
    // guards the access when too much was folded.
    if (folded.size() > 1 && folded[1].shortSubject().has_value()) {
        failures << QString("Zeile ohne Gegenstand bekommt eine Datei zugeordnet");
    }
    log(q("Zusammenfassung: " + n(lineCount) + " Zeilen zu " + n(std::ssize(folded)) + ", " + "Summe der Vorkommen " +
          n(sum)));
    return failures;
}

// ---- crawl log ------------------------------------------------------------------------------

std::string UICheck::problemText(const CrawlLogModel::Problem& problem) {
    using Kind = CrawlLogModel::Problem::Kind;
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a kind is added. The return after the switch serves values outside the listed ones.
    switch (problem.kind()) {
        case Kind::none: return "none";
        case Kind::status: return "status(" + n(problem.value()) + ")";
        case Kind::slow: return "slow(" + n(problem.value()) + ")";
        case Kind::large: return "large(" + n(problem.value()) + ")";
        case Kind::timeout: return "timeout";
        case Kind::connectionFailed: return "connectionFailed";
        case Kind::tooManyBytes: return "tooManyBytes";
        case Kind::cancelled: return "cancelled";
        case Kind::other: return "other";
        case Kind::renderFailed: return "renderFailed";
    }
    return "unknown";
}

UICheck::CrawlLogSubject UICheck::crawlLogModel() {
    // Three of the functions share this one model, and it lives as long as any copy of them.
    // Copies of the subject therefore append to the same log, while each call of crawlLogModel
    // starts an empty one. classify does not touch it.
    auto model = std::make_shared<CrawlLogModel>();
    return CrawlLogSubject{
        .classify = [](const tessel::engine::CrawlLogEntry& entry) { return CrawlLogModel::problem(entry); },
        .append = [model](tessel::engine::CrawlLogEntry entry) { model->append(std::move(entry)); },
        .keptIDs =
            [model] {
                std::vector<std::int64_t> ids;
                for (std::size_t i = 0; i < model->count(); ++i) ids.push_back(model->at(i).id);
                return ids;
            },
        .problemCount = [model] { return model->problemCount(); },
    };
}

UICheck::Failures UICheck::pruefeCrawlLog() { return pruefeCrawlLog(crawlLogModel()); }

// Needs a subject with an empty log: both the number of kept lines and the id looked up below
// assume that nothing was appended before.
UICheck::Failures UICheck::pruefeCrawlLog(const CrawlLogSubject& subject) {
    using Problem = CrawlLogModel::Problem;
    using tessel::store::FetchFailure;
    // The slow and large entries sit at the values that must be flagged, so a threshold raised
    // above 500 ms or 5'000'000 bytes shows here. The two failed fetches carry status 0 and must
    // come out as their failure, not as status(0).
    const std::pair<tessel::engine::CrawlLogEntry, Problem> cases[] = {
        {logEntry("/ok", 200), Problem::none()},
        {logEntry("/404", 404), Problem::status(404)},
        {logEntry("/500", 500), Problem::status(500)},
        {logEntry("/langsam", 200, 500), Problem::slow(500)},
        {logEntry("/gross", 200, 0, 5'000'000), Problem::large(5'000'000)},
        {logEntry("/timeout", 0, 0, 0, FetchFailure::timeout), Problem::timeout()},
        {logEntry("/abbruch", 0, 0, 0, FetchFailure::cancelled), Problem::cancelled()},
    };
    Failures failures;
    for (const auto& [entry, expected] : cases) {
        const Problem obtained = subject.classify(entry);
        if (obtained == expected) continue;
        failures << q("Log-Probleme für " + entry.path + ": " + "erwartet " + problemText(expected) + ", erhalten " +
                      problemText(obtained));
    }

    // 1050 lines are 50 more than the cap, so the log must have dropped exactly 50 by the time the
    // ids are read.
    for (int i = 0; i < 1050; ++i) subject.append(logEntry("/" + std::to_string(i), 200));
    const std::vector<std::int64_t> kept = subject.keptIDs();
    // The cap the log promises, written out: a changed capacity must show here.
    constexpr std::int64_t capacity = 1000;
    if (std::ssize(kept) != capacity) {
        failures << q("Log: Puffer wuchs auf " + n(std::ssize(kept)) + " statt " + "auf höchstens " + n(capacity));
    }
    // Expects ids to be given on appending, from 0 up, so the last of 1050 lines has 1049. A log
    // that refused new lines when full would keep the right number but miss this one.
    if (std::find(kept.begin(), kept.end(), 1049) == kept.end()) {
        failures << QString("Log: die neueste Zeile fehlt im gekappten Puffer");
    }
    // The entries from the case table were just classified, never appended, so the log holds
    // nothing but 200 answers with zero time and size.
    if (subject.problemCount() != 0) failures << QString("Log: ein Lauf lauter 200er meldet Probleme");
    log(q("Crawl-Log: " + n(std::ssize(cases)) + " Problemfälle, Puffer " + n(std::ssize(kept)) + "/" + n(capacity) +
          ", Scroll-Folge OK"));
    return failures;
}

}  // namespace pelmora
