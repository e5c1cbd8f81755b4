/*
 * Turns a store filter into its German label with one switch over the filter's kind. Kinds with a
 * parameter put its number into the text, the indexability loss is split further by its reason,
 * and the other kinds have fixed texts.
 */
#include <Sidebar/SliceText.h>

namespace pelmora {

std::string SliceText::label(const tessel::store::URLStore::Filter& filter) {
    using Kind = tessel::store::URLStore::Filter::Kind;
    using Loss = tessel::store::URLStore::IndexabilityLoss;
    // Neither switch has a default label, so a compiler with switch warnings on can point out an
    // enumerator that has no text yet.
    switch (filter.kind()) {
    case Kind::status:
        // Both bounds are printed as they are: 300 and 399 give "Status 300–399".
        return "Status " + std::to_string(filter.statusLower()) + "\u2013" + std::to_string(filter.statusUpper());
    case Kind::deeperThan: return "Tiefer als " + std::to_string(filter.depthValue());
    case Kind::slowerThan: return "Langsamer als " + std::to_string(filter.milliseconds()) + " ms";
    case Kind::depth: return "Klicktiefe " + std::to_string(filter.depthValue());
    case Kind::indexabilityLoss:
        switch (filter.loss()) {
        case Loss::notHTML: return "Nicht indexierbar: kein HTML";
        case Loss::notOK: return "Nicht indexierbar: Status nicht 200";
        case Loss::noindex: return "Nicht indexierbar: auf noindex oder extern";
        case Loss::canonicalisedElsewhere: return "Nicht indexierbar: kanonisiert woanders hin";
        }
        // Without this return, a loss value not listed above would fall through to "Alle URLs".
        return {};
    case Kind::all: return "Alle URLs";
    case Kind::clientErrors: return "4xx-Fehler";
    case Kind::serverErrors: return "5xx-Serverfehler";
    case Kind::redirects: return "Weiterleitungen";
    case Kind::indexableHTML: return "Indexierbare Seiten";
    case Kind::noindex: return "Auf noindex";
    case Kind::missingTitle: return "Ohne Titel";
    case Kind::missingMetaKeywords: return "Ohne Meta Keywords";
    case Kind::orphans: return "Verwaiste Seiten";
    case Kind::canonicalisedElsewhere: return "Kanonisiert auf eine andere Seite";
    case Kind::plainHTTP: return "Über http statt https";
    case Kind::rendered: return "Zusätzlich gerendert";
    case Kind::statusOther: return "Ohne Antwort";
    }
    // Reached only by a kind value without a case; the label is then empty.
    return {};
}

}  // namespace pelmora
