/*
 * Tests the indexing of the dense containers: Matrix is row-major with contiguous rows, and
 * CountMatrix is column-major with contiguous columns. The views from view() read a Matrix or a
 * DMatrix in place, and block() takes a sub-rectangle given by its top-left corner and its size.
 */
#include <gtest/gtest.h>

#include "numeric/matrix.h"

TEST(Matrix, RowMajorAndColumnMajorLayouts) {
    Matrix m(2, 3, -1.0);
    EXPECT_EQ(m(1, 2), -1.0);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j) m(i, j) = 10.0 * i + j;
    EXPECT_EQ(m.data()[3], 10.0);  // (1, 0) directly after (0, 2)
    EXPECT_EQ(m.row(1).data(), m.data() + 3);
    EXPECT_EQ(m.row(1).size(), 3u);

    CountMatrix c(3, 2);
    EXPECT_EQ(c(2, 1), 0);
    c(2, 0) = 7;
    c(0, 1) = 8;
    // Column-major: (2, 0) sits at index 2, and column 1 starts at offset rows = 3.
    EXPECT_EQ(c.data()[2], 7);  // column 0 is rows 0..2
    EXPECT_EQ(c.column(1).data(), c.data() + 3);
    EXPECT_EQ(c.column(1)[0], 8);
    EXPECT_EQ(c.column(1).size(), 3u);

    const Matrix empty(4, 0);
    EXPECT_EQ(empty.rows(), 4u);
    EXPECT_EQ(empty.row(3).size(), 0u);
}

TEST(Matrix, ViewsReadInPlace) {
    Matrix m(3, 4);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 4; ++j) m(i, j) = 10.0 * i + j;
    const ConstMatrixView whole = view(m);
    EXPECT_EQ(whole(2, 3), 23.0);
    // block(1, 2, 2, 2) starts at m(1, 2), so part(1, 1) is m(2, 3) = 23.
    const ConstMatrixView part = whole.block(1, 2, 2, 2);
    EXPECT_EQ(part.rows, 2u);
    EXPECT_EQ(part(0, 0), 12.0);
    EXPECT_EQ(part(1, 1), 23.0);
    EXPECT_EQ(part.row(1)[0], 22.0);
    m(2, 3) = -5.0;  // no copy
    EXPECT_EQ(part(1, 1), -5.0);

    // An index-bounded matrix counted from its lower bounds: a 1-based 2 x 2
    // matrix created with bounds 0..2 is the block from (1, 1).
    DMatrix old = dmatrix(0, 2, 0, 2);
    old[1][1] = 1;
    old[1][2] = 2;
    old[2][1] = 3;
    old[2][2] = 4;
    const ConstMatrixView inner = view(old).block(1, 1, 2, 2);
    EXPECT_EQ(inner(0, 1), 2.0);
    EXPECT_EQ(inner(1, 0), 3.0);
    // Views count from the DMatrix's lower bounds, so view(shifted)(1, 1) is shifted[2][6].
    DMatrix shifted = dmatrix(1, 2, 5, 6);
    shifted[2][6] = 9;
    EXPECT_EQ(view(shifted)(1, 1), 9.0);
}
