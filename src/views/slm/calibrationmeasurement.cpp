/*
 * Collects one channel's samples into a window of kFrames, sized by start(), and judges them once
 * it is full. The level is the window's mean square in dB FS, clipping is checked against a peak
 * threshold, steadiness is checked over 0.1 s slices, and the frequency comes from a Hann-windowed
 * FFT of the window's tail. result() is meaningful only after done(); feed stops filling and
 * clears running once the window is full.
 */
#include "views/slm/calibrationmeasurement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "signal/realfft.h"

namespace veltrane::views {

namespace {
// 10·log10 of the mean square equals 20·log10 of the RMS; a full-scale sine has mean square 0.5,
// so it reads -3.01. Silence gives log10(0) = -inf, which result() reports as "there is no
// signal".
double mean_square_db(std::span<const double> x) {
    double sum = 0.0;
    for (double v : x)
        sum += v * v;
    return 10.0 * std::log10(sum / static_cast<double>(x.size()));
}
}  // namespace

void CalibrationMeasurement::start(double reference_db, double reference_hz) {
    // assign refills the existing storage after the first start, so later measurements do not
    // allocate.
    m_samples.assign(kFrames, 0.0);
    m_frames = 0;
    m_reference_db = reference_db;
    m_reference_hz = reference_hz;
    m_running = true;
}

void CalibrationMeasurement::feed(std::span<const double> samples) {
    if (!m_running)
        return;
    // Copies only what still fits; with 143500 frames held, a 1024-sample block adds 500 and the
    // rest is dropped.
    const std::size_t n = std::min(samples.size(), kFrames - m_frames);
    std::copy_n(samples.begin(), n, m_samples.begin() + static_cast<std::ptrdiff_t>(m_frames));
    m_frames += n;
    if (done())
        m_running = false;
}

double CalibrationMeasurement::strongest_frequency() const {
    // The window's last kFftSize samples, Hann-windowed; the peak bin refined
    // by a parabola through the log magnitudes of it and its neighbours.
    signal::RealFft fft(kFftSize);
    auto in = fft.input();
    const std::size_t first = kFrames - kFftSize;
    for (std::size_t i = 0; i < kFftSize; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kFftSize);
        in[i] = w * m_samples[first + i];
    }
    const auto bins = fft.execute();
    // The scan skips bin 0 (DC) and the last bin, so peak + 1 always exists for the interpolation.
    std::size_t peak = 1;
    for (std::size_t k = 1; k + 1 < bins.size(); ++k)
        if (std::norm(bins[k]) > std::norm(bins[peak]))
            peak = k;
    double delta = 0.0;
    if (peak > 1) {
        const double a = std::log(std::norm(bins[peak - 1]) + 1e-300);
        const double b = std::log(std::norm(bins[peak]) + 1e-300);
        const double c = std::log(std::norm(bins[peak + 1]) + 1e-300);
        const double d = a - 2.0 * b + c;
        if (d < 0.0)
            delta = std::clamp(0.5 * (a - c) / d, -0.5, 0.5);
    }
    return (static_cast<double>(peak) + delta) * kSampleRate / static_cast<double>(kFftSize);
}

CalibrationMeasurement::Result CalibrationMeasurement::result() const {
    Result r;
    if (!done()) {
        r.failures.push_back("the measurement has not finished");
        return r;
    }
    const std::span<const double> all(m_samples);
    r.level_db = mean_square_db(all);
    // -0.1 dB FS gives a linear threshold of about 0.9886.
    const double clip = std::pow(10.0, kClipDb / 20.0);
    r.clipped = std::any_of(all.begin(), all.end(), [clip](double v) { return std::abs(v) >= clip; });
    // 0.1 s at 48 kHz is 4800 frames, so the window holds exactly 30 slices.
    const std::size_t slice = static_cast<std::size_t>(kSliceSeconds * kSampleRate);
    for (std::size_t i = 0; i + slice <= kFrames; i += slice)
        r.spread_db = std::max(r.spread_db, std::abs(mean_square_db(all.subspan(i, slice)) - r.level_db));
    if (!std::isfinite(r.level_db) || r.level_db < kMinLevelDb) {
        r.failures.push_back(
            std::isfinite(r.level_db)
                ? fmt::format("the level is too low: {:.1f} dB FS (at least {:.0f} dB FS is needed)",
                              r.level_db, kMinLevelDb)
                : std::string("there is no signal"));
        // Nothing else can be judged on silence.
        r.spread_db = 0.0;
        return r;
    }
    r.frequency_hz = strongest_frequency();
    r.offset_db = m_reference_db - r.level_db;
    if (r.clipped)
        r.failures.push_back(fmt::format("the signal clips (a sample reached {:.1f} dB FS)", kClipDb));
    // The negated comparison also fails a NaN spread.
    if (!(r.spread_db <= kSteadyDb))
        r.failures.push_back(fmt::format(
            "the level is not steady: it moved by {:.2f} dB (at most ±{:.1f} dB)", r.spread_db, kSteadyDb));
    // With a 1000 Hz reference and 5 % tolerance, frequencies from 950 to 1050 Hz pass.
    if (m_reference_hz > 0.0 &&
        std::abs(r.frequency_hz - m_reference_hz) > kFrequencyTolerance * m_reference_hz)
        r.failures.push_back(
            fmt::format("the strongest component is at {:.0f} Hz, not within ±{:.0f} % of {:.0f} Hz",
                        r.frequency_hz, kFrequencyTolerance * 100.0, m_reference_hz));
    r.ok = r.failures.empty();
    return r;
}

}  // namespace veltrane::views
