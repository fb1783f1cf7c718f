// The calibrator check on generated tones: the level a full-scale sine's
// fraction reads (RMS, dB FS), the offset it gives, and each way a tone can
// fail (too low, missing, clipped, unsteady, off frequency).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "views/slm/calibrationmeasurement.h"

namespace vv = veltrane::views;
using CM = vv::CalibrationMeasurement;

namespace {

// Feeds `signal(n)` in 512-frame blocks until the measurement is done.
CM::Result measure(double reference_db, double reference_hz,
                   const std::function<double(std::size_t)>& signal) {
    CM m;
    m.start(reference_db, reference_hz);
    std::vector<double> block(512);
    std::size_t n = 0;
    while (!m.done()) {
        for (double& v : block)
            v = signal(n++);
        m.feed(block);
    }
    EXPECT_FALSE(m.running());
    return m.result();
}

std::function<double(std::size_t)> sine(double peak_db, double hz) {
    const double a = std::pow(10.0, peak_db / 20.0);
    return [=](std::size_t n) {
        return a * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / 48000.0);
    };
}

bool mentions(const CM::Result& r, const std::string& what) {
    for (const auto& f : r.failures)
        if (f.find(what) != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST(CalibrationMeasurement, SteadyToneGivesItsRmsLevelFrequencyAndOffset) {
    // A sine of peak -20 dB FS has RMS -23.0103 dB FS.
    const auto r = measure(94.0, 1000.0, sine(-20.0, 1000.0));
    ASSERT_TRUE(r.ok) << (r.failures.empty() ? "" : r.failures.front());
    EXPECT_NEAR(r.level_db, -20.0 - 10.0 * std::log10(2.0), 0.001);
    EXPECT_NEAR(r.offset_db, 94.0 + 20.0 + 10.0 * std::log10(2.0), 0.001);
    EXPECT_NEAR(r.frequency_hz, 1000.0, 0.5);
    EXPECT_LT(r.spread_db, 0.01);
    EXPECT_FALSE(r.clipped);

    // 114 dB calibrators, and tones away from a bin centre.
    const auto r114 = measure(114.0, 1000.0, sine(-6.0, 1003.7));
    ASSERT_TRUE(r114.ok);
    EXPECT_NEAR(r114.frequency_hz, 1003.7, 0.5);
    EXPECT_NEAR(r114.offset_db, 114.0 + 6.0 + 10.0 * std::log10(2.0), 0.001);
}

TEST(CalibrationMeasurement, EachFailingCheckIsNamed) {
    struct Case {
        const char* name;
        std::function<double(std::size_t)> signal;
        double reference_hz;
        std::string failure;
    };
    const auto am = [](std::size_t n) {
        // 1 dB of slow level change: a calibrator not yet seated.
        const double t = static_cast<double>(n) / 48000.0;
        const double gain = std::pow(10.0, (0.5 * std::sin(2.0 * std::numbers::pi * 0.5 * t)) / 20.0);
        return 0.1 * gain * std::sin(2.0 * std::numbers::pi * 1000.0 * t);
    };
    const std::vector<Case> cases = {
        {"silence", [](std::size_t) { return 0.0; }, 1000.0, "no signal"},
        {"too low", sine(-70.0, 1000.0), 1000.0, "too low"},
        {"clipped", [](std::size_t n) { return (n / 24) % 2 ? 1.0 : -1.0; }, 1000.0, "clips"},
        {"unsteady", am, 1000.0, "not steady"},
        {"off frequency", sine(-20.0, 940.0), 1000.0, "940 Hz"},
        {"250 Hz tone for a 1 kHz calibrator", sine(-20.0, 250.0), 1000.0, "strongest component"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = measure(94.0, c.reference_hz, c.signal);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(mentions(r, c.failure)) << (r.failures.empty() ? "no failure" : r.failures.front());
    }
    // Within the tolerance: 4 % off passes; no frequency given: any passes.
    EXPECT_TRUE(measure(94.0, 1000.0, sine(-20.0, 1040.0)).ok);
    EXPECT_TRUE(measure(94.0, 0.0, sine(-20.0, 250.0)).ok);
}

TEST(CalibrationMeasurement, UnfinishedMeasurementIsNoResult) {
    CM m;
    m.start(94.0, 1000.0);
    std::vector<double> half(CM::kFrames / 2, 0.1);
    m.feed(half);
    EXPECT_NEAR(m.progress(), 0.5, 1e-9);
    EXPECT_FALSE(m.result().ok);
}
