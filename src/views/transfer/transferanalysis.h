#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/array2d.h"
#include "signal/octavesmoother.h"
#include "signal/realfft.h"
#include "views/transfer/delaysearch.h"

namespace veltrane::views {

// The transfer function from a reference channel (what goes into the system)
// to a measurement channel (what comes out), without Qt. Each frame of N
// samples per channel is Hann-windowed and transformed; the auto spectra
// Gxx, Gyy and the cross spectrum Gxy = conj(X) Y are averaged over frames,
// and the results follow from the averages (compute()):
//   H1 = Gxy / Gxx          magnitude in dB, phase in degrees
//   coherence = |Gxy|^2 / (Gxx Gyy)
// A positive phase means the measurement leads the reference. A compensation
// delay tau turns Gxy by e^(j w tau) before anything else, so a pure delay of
// tau reads as a flat phase; fractional-octave smoothing then averages Gxx,
// Gyy and the real and imaginary parts of Gxy over each bin's window (the
// spectra, never the dB values).
//
// Memory is taken when a setting changes: the averages (40 bytes a bin), and
// for the fixed-count average its frames (16 bytes a bin each). process()
// and compute() allocate nothing.
// Thread contract: one thread at a time (the GUI thread: it plans FFTs).
class TransferAnalysis {
public:
    enum class Averaging { Exponential, Fifo, Infinite };

    static constexpr int kMinFftSize = 4096;
    static constexpr int kMaxFftSize = 65536;
    static constexpr int kDefaultFftSize = 16384;
    static constexpr double kDefaultOverlap = 0.75;
    static constexpr double kDefaultTimeConstant = 2.0;
    static constexpr int kMinCount = 2;
    static constexpr int kMaxCount = 256;
    static constexpr int kDefaultCount = 16;
    static constexpr std::size_t kDelaySearchLength = DelaySearch::kSearchLength;

    struct Result {
        // Per bin, from DC: Hz, dB, degrees and 0 ... 1. Where the reference
        // has no power the magnitude and phase are NaN and the coherence 0.
        std::vector<double> frequency_hz;
        std::vector<double> magnitude_db;
        std::vector<double> phase_deg;
        std::vector<double> coherence;
    };

    TransferAnalysis();
    ~TransferAnalysis();

    // A power of two within 4096 ... 65536 (others are held to it); starts
    // the averages afresh.
    void set_fft_size(int fft_size);
    // 0.5 or 0.75 (anything else reads as 0.75); the next frame uses it.
    void set_overlap(double overlap);
    // The channel (0 or 1) that goes into the system; the other is the
    // measurement. Starts the averages afresh.
    void set_reference_channel(int channel);
    // Each of these starts the averages afresh when it changes the mode or
    // the count; a new time constant only changes the weight of frames to come.
    void set_averaging(Averaging mode);
    void set_time_constant(double seconds);
    void set_count(int frames);
    // Seconds the measurement lags the reference (negative: leads).
    void set_compensation(double seconds);
    // Octave fraction, 0 for none.
    void set_smoothing(double fraction);
    void set_unwrapped(bool unwrapped);
    void reset();

    int fft_size() const { return m_fft_size; }
    std::int64_t hop() const { return m_hop; }
    double overlap() const { return m_overlap; }
    int reference_channel() const { return m_reference; }
    Averaging averaging() const { return m_averaging; }
    double time_constant() const { return m_time_constant; }
    int count() const { return m_count; }
    double compensation() const { return m_compensation; }
    double smoothing() const { return m_smoother.fraction(); }
    bool unwrapped() const { return m_unwrapped; }
    std::size_t bins() const { return static_cast<std::size_t>(m_fft_size / 2 + 1); }
    // The exponential average's weight of a new frame once it is settled.
    double alpha() const;
    // Frames averaged since the last reset (for the fixed count: at most it).
    std::int64_t frames() const { return m_frames; }

    // Frames of N samples with at least two channels each, oldest first;
    // a frame of one channel is skipped.
    void process(std::span<const BlockView> frames);

    // Works the averages out into result(); false (and nothing done) when
    // nothing changed since the last time.
    bool compute();
    const Result& result() const { return m_result; }

    // The averages as they stand (views, valid until the next change).
    CrossSpectra spectra() const;
    // The delay of the measurement behind the reference, seconds (see
    // DelaySearch): correlated from the two signals, refined with the
    // averages. NaN when either signal is silent or shorter than 2 samples.
    double find_delay(std::span<const double> reference, std::span<const double> measurement);
    // The refinement alone, from `estimate` (seconds).
    double refine_delay(double estimate) const;

private:
    void allocate();
    void add_frame(std::span<const double> x, std::span<const double> y);

    int m_fft_size = kDefaultFftSize;
    double m_overlap = kDefaultOverlap;
    std::int64_t m_hop = kDefaultFftSize / 4;
    int m_reference = 0;
    Averaging m_averaging = Averaging::Exponential;
    double m_time_constant = kDefaultTimeConstant;
    int m_count = kDefaultCount;
    double m_compensation = 0.0;
    bool m_unwrapped = false;

    std::unique_ptr<signal::RealFft> m_fft_x;
    std::unique_ptr<signal::RealFft> m_fft_y;
    std::vector<double> m_window;

    // Averages (exponential) or sums (fixed count, infinite) per bin.
    std::vector<double> m_gxx;
    std::vector<double> m_gyy;
    std::vector<std::complex<double>> m_gxy;
    std::int64_t m_frames = 0;
    // The fixed count's frames, m_count x bins each (Gxy as real and
    // imaginary part), and the next to replace. Left unwritten until a frame
    // fills its slot: a count of 256 at 65536 points is 134 MB, which the
    // system only gives as the frames come.
    std::unique_ptr<float[]> m_ring_xx;
    std::unique_ptr<float[]> m_ring_yy;
    std::unique_ptr<float[]> m_ring_xy;
    std::size_t m_ring_size = 0;
    std::size_t m_ring_next = 0;

    bool m_dirty = true;
    signal::OctaveSmoother m_smoother;
    Result m_result;
    // compute()'s scratch: the compensated cross spectrum's parts and the
    // smoothed spectra.
    std::vector<double> m_re;
    std::vector<double> m_im;
    std::vector<double> m_sxx;
    std::vector<double> m_syy;
    std::vector<double> m_sre;
    std::vector<double> m_sim;

    DelaySearch m_search;
};

}  // namespace veltrane::views
