// Natural logarithm of the primary trait (option -log), applied after the
// rounding and tabulation and after the covariate preprocessing.
#pragma once

#include "study/settings.h"
#include "study/study.h"

// When Settings::logPrimary(): replaces every sequenced primary value and,
// when the non-sequenced data are used, every distinct non-sequenced value
// by its logarithm. A value that is zero or negative throws FatalError naming the
// file it came from and the value; nothing is changed then.
void logTransformPrimary(const Settings& settings, Study& study);
