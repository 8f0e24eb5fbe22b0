// Index-bounded numeric containers.
//
// A vector is created with inclusive bounds nl..nh and indexed with those
// bounds; a matrix with row bounds nrl..nrh and column bounds ncl..nch keeps
// its elements in one contiguous row-major block (row i starts at
// (i - nrl) * ncol). An empty range (upper bound one below the lower bound)
// is valid and yields an empty container. Elements start at zero.
// Bounds are checked by assert() in debug builds.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

template <typename T, typename Index>
class BoundedVector {
public:
    BoundedVector() = default;
    BoundedVector(Index nl, Index nh)
        : nl_(nl), data_(nh >= nl ? static_cast<std::size_t>(nh - nl + 1) : 0) {}

    T& operator[](Index i) {
        assert(i >= nl_ && static_cast<std::size_t>(i - nl_) < data_.size());
        return data_[static_cast<std::size_t>(i - nl_)];
    }
    const T& operator[](Index i) const {
        assert(i >= nl_ && static_cast<std::size_t>(i - nl_) < data_.size());
        return data_[static_cast<std::size_t>(i - nl_)];
    }

    Index lo() const { return nl_; }
    Index hi() const { return nl_ + static_cast<Index>(data_.size()) - 1; }
    std::size_t size() const { return data_.size(); }
    bool empty() const { return data_.empty(); }
    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }
    void fill(const T& v) { std::fill(data_.begin(), data_.end(), v); }

private:
    Index nl_ = 0;
    std::vector<T> data_;
};

using DVector = BoundedVector<double, std::int64_t>;
using IVector = BoundedVector<int, int>;

class DMatrix {
public:
    template <typename P>
    class RowRef {
    public:
        RowRef(P* block, std::int64_t ncl, std::int64_t ncol) : block_(block), ncl_(ncl), ncol_(ncol) {}
        P& operator[](std::int64_t j) const {
            assert(j >= ncl_ && j - ncl_ < ncol_);
            return block_[j - ncl_];
        }
        P* begin() const { return block_; }

    private:
        P* block_;
        std::int64_t ncl_;
        std::int64_t ncol_;
    };

    DMatrix() = default;
    DMatrix(std::int64_t nrl, std::int64_t nrh, std::int64_t ncl, std::int64_t nch)
        : nrl_(nrl), ncl_(ncl),
          nrow_(nrh >= nrl ? nrh - nrl + 1 : 0),
          ncol_(nch >= ncl ? nch - ncl + 1 : 0),
          data_(static_cast<std::size_t>(nrow_ * ncol_)) {}

    RowRef<double> operator[](std::int64_t i) {
        assert(i >= nrl_ && i - nrl_ < nrow_);
        return RowRef<double>(data_.data() + (i - nrl_) * ncol_, ncl_, ncol_);
    }
    RowRef<const double> operator[](std::int64_t i) const {
        assert(i >= nrl_ && i - nrl_ < nrow_);
        return RowRef<const double>(data_.data() + (i - nrl_) * ncol_, ncl_, ncol_);
    }

    std::int64_t rowLo() const { return nrl_; }
    std::int64_t colLo() const { return ncl_; }
    std::int64_t rows() const { return nrow_; }
    std::int64_t cols() const { return ncol_; }
    double* data() { return data_.data(); }
    const double* data() const { return data_.data(); }
    void fill(double v) { std::fill(data_.begin(), data_.end(), v); }

private:
    std::int64_t nrl_ = 0;
    std::int64_t ncl_ = 0;
    std::int64_t nrow_ = 0;
    std::int64_t ncol_ = 0;
    std::vector<double> data_;
};

// The system's creation names.
inline DVector dvector(std::int64_t nl, std::int64_t nh) { return DVector(nl, nh); }
inline IVector ivector(int nl, int nh) { return IVector(nl, nh); }
inline DMatrix dmatrix(std::int64_t nrl, std::int64_t nrh, std::int64_t ncl, std::int64_t nch) {
    return DMatrix(nrl, nrh, ncl, nch);
}
