// The link-map checks: the force layout, the drawn map and the map the window's cache loads.
// They need the force layout, the link-map view and its cache, which are not built yet: until
// then each reports that it has nothing to exercise, so the run cannot pass.
#include <UICheck/UICheck.h>

namespace pelmora {

UICheck::Failures UICheck::pruefeVerlinkungskarte() {
    return {QStringLiteral("pruefeVerlinkungskarte: noch nicht eingebaut")};
}

UICheck::Failures UICheck::pruefeVerlinkungskarteZeichnet() {
    return {QStringLiteral("pruefeVerlinkungskarteZeichnet: noch nicht eingebaut")};
}

void UICheck::pruefeVerlinkungskarteNachDemLaden(Done done) {
    done({QStringLiteral("pruefeVerlinkungskarteNachDemLaden: noch nicht eingebaut")});
}

}  // namespace pelmora
