/*
 * Puts the question that stands between an action and the loss of the window's crawl, and turns
 * the answer into a yes or no for the caller. The wording depends on the planned action and on
 * whether the crawl is still running.
 */
#include <Window/UnsavedCrawl.h>

#include <QString>

#include <Common/Confirmation.h>
#include <Window/MainWindowModel.h>

namespace pelmora {

namespace {

// `crawling` changes only the text for closing; a replacement reads the same for running and
// finished crawls.
QString consequence(CrawlDrop drop, bool crawling) {
    switch (drop) {
    case CrawlDrop::newCrawl:
        return QStringLiteral("Ein neuer Crawl ersetzt ihn; ohne Sichern sind seine Ergebnisse verloren.");
    case CrawlDrop::recovery:
        return QStringLiteral("Der wiederhergestellte Crawl ersetzt ihn; ohne Sichern sind seine Ergebnisse verloren.");
    case CrawlDrop::closing:
        return crawling ? QStringLiteral("Schliessen bricht ihn ab; ohne Sichern sind seine Zeilen verloren.")
                        : QStringLiteral("Mit dem Fenster gehen seine Ergebnisse verloren, wenn er nicht gesichert wird.");
    }
    return {};
}

}  // namespace

bool mayDropCrawl(MainWindowModel& model, QWidget* parent, CrawlDrop drop) {
    if (!model.hasUnsavedCrawl()) return true;
    const bool crawling = model.isStoreGrowing();
    Confirmation::Question question;
    question.text = crawling ? QStringLiteral("In diesem Fenster läuft ein Crawl.")
                             : QStringLiteral("Der Crawl in diesem Fenster ist nicht gesichert.");
    question.detail = consequence(drop, crawling);
    switch (Confirmation::ask(parent, question)) {
    case Confirmation::Answer::discard:
        return true;
    case Confirmation::Answer::save:
        // A save that returns false counts as a no, so the crawl stays.
        return model.saveCrawlSnapshot();
    case Confirmation::Answer::cancel:
        return false;
    }
    // An answer outside the enum keeps the crawl too.
    return false;
}

}  // namespace pelmora
