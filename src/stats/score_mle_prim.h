// Likelihood score test of one burden score for the primary trait under
// trait-dependent sampling (null fit by the EM of em_tds.h).
#pragma once

#include "numeric/containers.h"

void scoreTest_MLE_Prim(int n, int n10, int n1, int p, const IVector& c10, const DVector& y10,
                        const DVector& g, const DMatrix& z, double& T1_U, double& T1_V, double& T1,
                        int& convergeN1);
