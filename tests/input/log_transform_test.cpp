/*
 * Tests logTransformPrimary. Under -log it replaces the sequenced primary values and the first n0
 * distinct non-sequenced values with their natural logs. It leaves the raw non-sequenced values
 * alone and checks for non-positive values before changing any value.
 */
#include "input/log_transform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/errors.h"

namespace {

// Two sequenced values, three raw non-sequenced values of 5.0, and n0 = 2 distinct values. A third
// distinct entry is set to -1 and must stay untouched.
Study smallStudy(double firstSeq, double firstUnique) {
    Study st;
    st.pheno.n1 = 2;
    st.pheno.seq_prim = dvector(0, 1);
    st.pheno.seq_prim[0] = firstSeq;
    st.pheno.seq_prim[1] = 2.0;
    st.nonseq.N0 = 3;
    st.nonseq.nonseq_prim = dvector(0, 2);
    st.nonseq.nonseq_prim.fill(5.0);
    st.nonseq.n0 = 2;
    st.nonseq.nonseq_prim_unique = dvector(0, 2);
    st.nonseq.nonseq_prim_unique[0] = firstUnique;
    st.nonseq.nonseq_prim_unique[1] = 5.0;
    st.nonseq.nonseq_prim_unique[2] = -1.0;  // beyond n0: not used
    return st;
}

}  // namespace

TEST(LogTransform, SequencedAndDistinctNonSequencedValues) {
    Settings s;
    s.logOption = true;
    Study st = smallStudy(1.0, 0.5);
    logTransformPrimary(s, st);
    // log(1) = 0, and log(2) must match std::log exactly.
    EXPECT_EQ(st.pheno.seq_prim[0], 0.0);
    EXPECT_EQ(st.pheno.seq_prim[1], std::log(2.0));
    EXPECT_EQ(st.nonseq.nonseq_prim_unique[0], std::log(0.5));
    EXPECT_EQ(st.nonseq.nonseq_prim_unique[1], std::log(5.0));
    EXPECT_EQ(st.nonseq.nonseq_prim_unique[2], -1.0);
    EXPECT_EQ(st.nonseq.nonseq_prim[0], 5.0);  // raw values are not read again

    // With -log off, even negative values pass through unchecked and unchanged.
    s.logOption = false;
    Study untouched = smallStudy(-1.0, -2.0);
    logTransformPrimary(s, untouched);
    EXPECT_EQ(untouched.pheno.seq_prim[0], -1.0);
    // -log applies under TDS only.
    s.logOption = true;
    for (Design design : {Design::CaseControl, Design::Random}) {
        s.design = design;
        logTransformPrimary(s, untouched);
        EXPECT_EQ(untouched.pheno.seq_prim[0], -1.0);
    }
}

TEST(LogTransform, NonPositiveValuesStopBeforeAnyChange) {
    Settings s;
    s.logOption = true;
    // The first distinct non-sequenced value is 0, which is not positive, so the run must stop
    // naming 'pheno_nonseq.txt' and 0.
    Study st = smallStudy(1.0, 0.0);
    try {
        logTransformPrimary(s, st);
        FAIL() << "no error";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "Error: option -log needs positive primary trait values; 'pheno_nonseq.txt' has 0.");
    }
    // The sequenced value is still 1.0, not log(1) = 0, so the check ran before any value changed.
    EXPECT_EQ(st.pheno.seq_prim[0], 1.0);

    // In LS mode the non-sequenced values are not used and not checked.
    s.methodOption = Method::LeastSquares;
    // A distinct non-sequenced value of -4 would stop the run in the other mode. Under LS it is
    // passed over, and only the sequenced value is logged.
    Study ls = smallStudy(3.0, -4.0);
    logTransformPrimary(s, ls);
    EXPECT_EQ(ls.pheno.seq_prim[0], std::log(3.0));
}
