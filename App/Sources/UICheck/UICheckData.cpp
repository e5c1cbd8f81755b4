// The data checks of the user-interface check: the reports, the sitemap comparison, the overview
// statistics, the settings migration, the findings counters and the crawl log. Until they are
// built each slot reports that it is missing, so a run can never pass without them.
#include <UICheck/UICheck.h>

namespace pelmora {

namespace {

UICheck::Failures fehlt(const char* operation) {
    return {QString::fromLatin1(operation) + QStringLiteral(": noch nicht eingebaut")};
}

}  // namespace

void UICheck::pruefeReports(Done done) { done(fehlt("pruefeReports")); }

void UICheck::pruefeSitemapAbgleich(Done done) { done(fehlt("pruefeSitemapAbgleich")); }

UICheck::Failures UICheck::pruefeUebersicht() { return fehlt("pruefeUebersicht"); }

UICheck::Failures UICheck::pruefeAlteEinstellungenBleibenErhalten() {
    return fehlt("pruefeAlteEinstellungenBleibenErhalten");
}

UICheck::Failures UICheck::pruefeBefundzaehler() { return fehlt("pruefeBefundzaehler"); }

UICheck::Failures UICheck::pruefeBefundzusammenfassung() { return fehlt("pruefeBefundzusammenfassung"); }

UICheck::Failures UICheck::pruefeCrawlLog() { return fehlt("pruefeCrawlLog"); }

}  // namespace pelmora
