#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <span>
#include <vector>

namespace veltrane {

// Non-owning, read-only channels x frames view. Each row is contiguous;
// rows are `stride` elements apart (ring-buffer reads point into storage
// that is wider than the view).
template <class T>
class Array2DView {
public:
    Array2DView() = default;
    Array2DView(const T* data, std::size_t rows, std::size_t cols, std::size_t stride)
        : m_data(data), m_rows(rows), m_cols(cols), m_stride(stride) {}

    std::size_t rows() const { return m_rows; }
    std::size_t cols() const { return m_cols; }
    std::size_t stride() const { return m_stride; }
    bool empty() const { return m_rows == 0 || m_cols == 0; }
    const T* data() const { return m_data; }

    std::span<const T> row(std::size_t r) const {
        assert(r < m_rows);
        return {m_data + r * m_stride, m_cols};
    }
    const T& operator()(std::size_t r, std::size_t c) const {
        assert(r < m_rows && c < m_cols);
        return m_data[r * m_stride + c];
    }

private:
    const T* m_data = nullptr;
    std::size_t m_rows = 0;
    std::size_t m_cols = 0;
    std::size_t m_stride = 0;
};

// Owning channels x frames array of doubles, row-major, rows contiguous.
// A captured block is one of these with 1 or 2 rows of 512 frames.
class Array2D {
public:
    Array2D() = default;
    Array2D(std::size_t rows, std::size_t cols, double fill = 0.0)
        : m_data(rows * cols, fill), m_rows(rows), m_cols(cols) {}
    explicit Array2D(Array2DView<double> v) : Array2D(v.rows(), v.cols()) {
        for (std::size_t r = 0; r < m_rows; ++r)
            std::copy(v.row(r).begin(), v.row(r).end(), row(r).begin());
    }

    std::size_t rows() const { return m_rows; }
    std::size_t cols() const { return m_cols; }
    bool empty() const { return m_rows == 0 || m_cols == 0; }
    double* data() { return m_data.data(); }
    const double* data() const { return m_data.data(); }

    std::span<double> row(std::size_t r) {
        assert(r < m_rows);
        return {m_data.data() + r * m_cols, m_cols};
    }
    std::span<const double> row(std::size_t r) const {
        assert(r < m_rows);
        return {m_data.data() + r * m_cols, m_cols};
    }
    double& operator()(std::size_t r, std::size_t c) {
        assert(r < m_rows && c < m_cols);
        return m_data[r * m_cols + c];
    }
    double operator()(std::size_t r, std::size_t c) const {
        assert(r < m_rows && c < m_cols);
        return m_data[r * m_cols + c];
    }

    // Keeps the allocation when the size does not change.
    void resize(std::size_t rows, std::size_t cols, double fill = 0.0) {
        m_rows = rows;
        m_cols = cols;
        m_data.assign(rows * cols, fill);
    }
    void fill(double v) { std::fill(m_data.begin(), m_data.end(), v); }

    Array2DView<double> view() const { return {m_data.data(), m_rows, m_cols, m_cols}; }
    operator Array2DView<double>() const { return view(); }

    bool operator==(const Array2D&) const = default;

private:
    std::vector<double> m_data;
    std::size_t m_rows = 0;
    std::size_t m_cols = 0;
};

using Block = Array2D;
using BlockView = Array2DView<double>;

}  // namespace veltrane
