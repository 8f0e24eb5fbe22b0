// Covariate preprocessing of the sequenced subjects.
#pragma once

#include "numeric/containers.h"

// Standardizes continuous columns (a missing value, NaN, becomes 0) and fills missing
// values of binary columns with the mode; column by column, in place.
void covariatesProcess(int n, int p, DMatrix& covariates);
