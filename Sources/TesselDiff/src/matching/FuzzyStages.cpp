// The four fuzzy stages of the cascade, for live rows no structural stage matched.
#include "TesselDiff/MatchingCascade.h"

namespace tessel::diff {

void CascadeRun::stageFingerprint() {}

void CascadeRun::stageTitleAndH1() {}

void CascadeRun::stageSlug() {}

void CascadeRun::stageMedia() {}

}  // namespace tessel::diff
