#pragma once

#include <fftw3.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <span>

namespace veltrane::signal {

// Asks for a buffer whose values its first use writes: nothing is touched
// at allocation, so a large one costs no memory until then.
struct Uninitialised {};
inline constexpr Uninitialised uninitialised{};

// An array allocated with fftw_malloc, so it has the alignment that the
// cached plans were made for. Move-only.
template <class T>
class FftwBuffer {
public:
    FftwBuffer() = default;
    explicit FftwBuffer(std::size_t n) : FftwBuffer(n, uninitialised) { std::fill(m_data, m_data + n, T{}); }
    FftwBuffer(std::size_t n, Uninitialised) : m_size(n) {
        if (n > 0) {
            m_data = static_cast<T*>(fftw_malloc(n * sizeof(T)));
            if (!m_data)
                throw std::bad_alloc();
        }
    }
    FftwBuffer(FftwBuffer&& other) noexcept : m_data(other.m_data), m_size(other.m_size) {
        other.m_data = nullptr;
        other.m_size = 0;
    }
    FftwBuffer& operator=(FftwBuffer&& other) noexcept {
        if (this != &other) {
            fftw_free(m_data);
            m_data = other.m_data;
            m_size = other.m_size;
            other.m_data = nullptr;
            other.m_size = 0;
        }
        return *this;
    }
    FftwBuffer(const FftwBuffer&) = delete;
    FftwBuffer& operator=(const FftwBuffer&) = delete;
    ~FftwBuffer() { fftw_free(m_data); }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::span<T> span() { return {m_data, m_size}; }
    std::span<const T> span() const { return {m_data, m_size}; }

private:
    T* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace veltrane::signal
