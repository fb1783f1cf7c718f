#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace veltrane::views {

// Measures a calibrator's tone on one channel: the unweighted (Z) level over
// a fixed window, and whether the tone can be trusted as a reference:
// steady, unclipped, loud enough and at the calibrator's frequency.
// Plain C++, no Qt; no allocation after start().
class CalibrationMeasurement {
public:
    static constexpr double kSampleRate = 48000.0;
    static constexpr double kSeconds = 3.0;
    static constexpr std::size_t kFrames = static_cast<std::size_t>(kSampleRate * kSeconds);
    // Levels of 100 ms slices must stay this close to the window's level.
    static constexpr double kSliceSeconds = 0.1;
    static constexpr double kSteadyDb = 0.2;
    static constexpr double kMinLevelDb = -60.0;
    // A sample at or above this (dB FS peak) counts as clipped.
    static constexpr double kClipDb = -0.1;
    static constexpr double kFrequencyTolerance = 0.05;
    static constexpr std::size_t kFftSize = 65536;

    struct Result {
        bool ok = false;
        // dB FS RMS: a full-scale sine reads -3.01.
        double level_db = 0.0;
        // The strongest component, interpolated between bins.
        double frequency_hz = 0.0;
        // Largest deviation of a slice from level_db.
        double spread_db = 0.0;
        bool clipped = false;
        // reference level minus level_db: what a calibration adds.
        double offset_db = 0.0;
        // Each failed check, said for the user; empty when ok.
        std::vector<std::string> failures;
    };

    // Begins a measurement against a calibrator of `reference_db` SPL at
    // `reference_hz` (0: any frequency).
    void start(double reference_db, double reference_hz);
    // Appends one channel's samples; those past the window are ignored.
    void feed(std::span<const double> samples);
    bool running() const { return m_running; }
    bool done() const { return m_frames >= kFrames; }
    double progress() const { return static_cast<double>(m_frames) / static_cast<double>(kFrames); }
    // The verdict once done().
    Result result() const;

private:
    double strongest_frequency() const;

    std::vector<double> m_samples;
    std::size_t m_frames = 0;
    double m_reference_db = 94.0;
    double m_reference_hz = 1000.0;
    bool m_running = false;
};

}  // namespace veltrane::views
