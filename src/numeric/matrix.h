// Zero-based dense matrices over one contiguous block, and read-only views.
//
// Matrix is row-major: element (i, j) is data()[i * cols() + j] and row(i) is
// contiguous. ColumnMatrixT is column-major: column(j) is contiguous, the
// layout for a block of per-subject columns (genotypes, coded scores).
// ConstMatrixView reads a row-major block of another container (a whole
// matrix or a part of it) without copying. Indices are checked by assert()
// in debug builds.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <span>
#include <vector>

#include "numeric/containers.h"

class Matrix {
public:
    Matrix() = default;
    Matrix(std::size_t rows, std::size_t cols, double fill = 0.0)
        : rows_(rows), cols_(cols), data_(rows * cols, fill) {}

    double& operator()(std::size_t i, std::size_t j) {
        assert(i < rows_ && j < cols_);
        return data_[i * cols_ + j];
    }
    double operator()(std::size_t i, std::size_t j) const {
        assert(i < rows_ && j < cols_);
        return data_[i * cols_ + j];
    }
    std::span<double> row(std::size_t i) {
        assert(i < rows_);
        return {data_.data() + i * cols_, cols_};
    }
    std::span<const double> row(std::size_t i) const {
        assert(i < rows_);
        return {data_.data() + i * cols_, cols_};
    }

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    double* data() { return data_.data(); }
    const double* data() const { return data_.data(); }
    void fill(double v) { std::fill(data_.begin(), data_.end(), v); }

private:
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::vector<double> data_;
};

template <class T>
class ColumnMatrixT {
public:
    ColumnMatrixT() = default;
    ColumnMatrixT(std::size_t rows, std::size_t cols, T fill = T{})
        : rows_(rows), cols_(cols), data_(rows * cols, fill) {}

    T& operator()(std::size_t i, std::size_t j) {
        assert(i < rows_ && j < cols_);
        return data_[j * rows_ + i];
    }
    const T& operator()(std::size_t i, std::size_t j) const {
        assert(i < rows_ && j < cols_);
        return data_[j * rows_ + i];
    }
    std::span<T> column(std::size_t j) {
        assert(j < cols_);
        return {data_.data() + j * rows_, rows_};
    }
    std::span<const T> column(std::size_t j) const {
        assert(j < cols_);
        return {data_.data() + j * rows_, rows_};
    }

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }

private:
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::vector<T> data_;
};

using ColumnMatrix = ColumnMatrixT<double>;
using CountMatrix = ColumnMatrixT<int>;

// A row-major block read in place: element (i, j) is data[i * rowStride + j].
// Valid while the container it reads lives and keeps its size.
struct ConstMatrixView {
    const double* data = nullptr;
    std::size_t rows = 0, cols = 0, rowStride = 0;

    double operator()(std::size_t i, std::size_t j) const {
        assert(i < rows && j < cols);
        return data[i * rowStride + j];
    }
    std::span<const double> row(std::size_t i) const {
        assert(i < rows);
        return {data + i * rowStride, cols};
    }
    // The rows x cols block whose first element is (row0, col0).
    ConstMatrixView block(std::size_t row0, std::size_t col0, std::size_t blockRows, std::size_t blockCols) const {
        assert(row0 + blockRows <= rows && col0 + blockCols <= cols);
        return {data + row0 * rowStride + col0, blockRows, blockCols, rowStride};
    }
};

inline ConstMatrixView view(const Matrix& m) { return {m.data(), m.rows(), m.cols(), m.cols()}; }

// The whole block of an index-bounded matrix, counted from its lower bounds:
// element (i, j) of the view is m[rowLo() + i][colLo() + j]. For the
// transition from DMatrix; a 1-based matrix created with bounds 0..n has its
// elements at view(m).block(1, 1, n, n).
inline ConstMatrixView view(const DMatrix& m) {
    const auto rows = static_cast<std::size_t>(m.rows());
    const auto cols = static_cast<std::size_t>(m.cols());
    return {m.data(), rows, cols, cols};
}
