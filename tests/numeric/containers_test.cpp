/*
 * Checks that the index-range containers store a matrix as one row-major block whatever the lower
 * bounds, and that an upper bound below the lower one gives a valid empty range.
 */
#include <gtest/gtest.h>

#include "numeric/containers.h"

TEST(Containers, MatrixIsOneRowMajorBlock) {
    DMatrix m = dmatrix(0, 2, 0, 3);
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; j <= 3; ++j) m[i][j] = 10 * i + j;
    EXPECT_EQ(&m[1][0], m.data() + 4);  // [1][0] directly after [0][3]
    EXPECT_EQ(m.data()[4], 10.0);
    DMatrix one = dmatrix(1, 2, 1, 2);
    one[2][1] = 5;
    EXPECT_EQ(one.data()[2], 5.0);
}

TEST(Containers, EmptyRangeIsValid) {
    DVector v = dvector(0, -1);
    EXPECT_TRUE(v.empty());
    DMatrix m = dmatrix(0, 4, 0, -1);
    EXPECT_EQ(m.cols(), 0);
    EXPECT_EQ(m.rows(), 5);
    IVector iv = ivector(1, 3);
    iv[3] = 7;
    EXPECT_EQ(iv[3], 7);
    EXPECT_EQ(iv.size(), 3u);
}
