#pragma once

#include <complex>
#include <memory>
#include <span>
#include <vector>

#include "signal/realfft.h"

namespace veltrane::signal {

// Hann window, real FFT and power normalisation of one analysis frame, plus
// the bin frequencies and A, B, C weighting curves of the current FFT size.
//
// Thread contract: GUI thread only (it plans FFTs). One instance per widget.
//
// The arrays are handed out as shared pointers to immutable vectors: a
// rebuild replaces them, so a pointer fetched earlier keeps the old values.
// Fetch them again after every change of FFT size.
class audioproc {
public:
    using Array = std::shared_ptr<const std::vector<double>>;
    struct Weightings {
        Array A;
        Array B;
        Array C;
    };

    audioproc();

    // Sizes used by the program are powers of two from 32 to 16384; any size
    // of at least 2 works (FFTW plans every length). An equal size does
    // nothing; a size below 2 throws and leaves the state as it was.
    // analyzelive throws until a size has been set.
    void set_fftsize(int fft_size);
    void set_maxfreq(double maxfreq);

    // Power spectrum |FFT(window * samples)|^2 / N^2 of exactly N samples
    // into `out` (N/2 + 1 values). No allocation.
    void analyzelive(std::span<const double> samples, std::span<double> out);
    // Same, into an internal buffer that the next call overwrites.
    std::span<const double> analyzelive(std::span<const double> samples);

    // (re^2 + im^2) / N^2 per value.
    void norm_square(std::span<const std::complex<double>> fft, std::span<double> out) const;
    std::vector<double> norm_square(std::span<const std::complex<double>> fft) const;

    Array get_freq_scale() const { return m_freq; }
    Weightings get_freq_weighting() const { return {m_A, m_B, m_C}; }
    Array window() const { return m_window; }

    int fft_size() const { return m_fft_size; }
    double maxfreq() const { return m_maxfreq; }
    double size_sq() const { return m_size_sq; }

private:
    void update_freq_cache();
    void update_window();
    void update_size();

    int m_fft_size = 10;
    double m_maxfreq = 1.0;
    double m_size_sq = 1.0;
    bool m_size_sq_is_pow2 = false;
    // The size the frequency cache was built for; 0 while it holds the
    // placeholder of construction.
    int m_cache_size = 0;
    Array m_freq;
    Array m_A;
    Array m_B;
    Array m_C;
    Array m_window;
    std::unique_ptr<RealFft> m_fft;
    std::vector<double> m_spectrum;
};

}  // namespace veltrane::signal
