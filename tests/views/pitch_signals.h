#pragma once

// Test signals with a known pitch for the Pitch Tracker and the FFT
// Spectrum's pitch label, and the scoring of estimates against them.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace pitch_signals {

constexpr double kRate = 48000.0;

inline double cents(double estimate, double truth) {
    return 1200.0 * std::log2(estimate / truth);
}

// A harmonic tone: every harmonic of f0 below 20 kHz, the h-th at a1 / h (a
// band-limited sawtooth), with phases spread so the peaks do not line up.
struct HarmonicTone {
    double f0;
    double a1;
    double operator()(long long n) const {
        double v = 0.0;
        const double w = 2 * std::numbers::pi * f0 / kRate;
        for (int h = 1; h * f0 < 20000.0; ++h)
            v += a1 / h * std::sin(w * h * static_cast<double>(n) + 0.7 * h * h);
        return v;
    }
};

struct Sine {
    double hz;
    double amplitude;
    double operator()(long long n) const {
        return amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / kRate + 0.3);
    }
};

// Speech-like test signal with a known, gliding pitch: a train of
// Rosenberg glottal pulses (rise over 30 % of the period, closure over
// 12 %), differentiated as the lips radiate it, rolled off below 200 Hz
// (second order, as a small microphone or a telephone band does) and
// shaped by four formant resonators of a vowel. The roll-off and the
// formants leave the fundamental well below the strongest harmonic, as
// in most voices. Voiced segments glide 100 ... 250 Hz, up to about eight
// semitones a second; between them 0.3 s of faint noise stands for the
// unvoiced sounds.
class SpeechLike {
public:
    SpeechLike() {
        const Vowel a{{730, 1090, 2440, 3400}, {90, 110, 170, 250}};
        const Vowel e{{530, 1840, 2480, 3500}, {70, 100, 170, 250}};
        const Vowel i{{270, 2290, 3010, 3900}, {60, 100, 170, 250}};
        const Vowel u{{300, 870, 2240, 3400}, {60, 90, 170, 250}};
        // Pitch contours: log-frequency parabolas through start, middle, end.
        const Segment segments[] = {
            {2.0, 100, 158.1, 250, a}, {2.0, 250, 158.1, 100, e}, {2.0, 120, 220, 120, a},
            {1.5, 180, 150, 130, i},   {1.5, 110, 140, 200, u},
        };
        unvoiced();
        for (const Segment& s : segments) {
            voiced(s);
            unvoiced();
        }
        double peak = 0.0;
        for (double v : m_samples)
            peak = std::max(peak, std::abs(v));
        for (double& v : m_samples)
            v *= 0.5 / peak;  // -6 dB FS peaks
    }

    const std::vector<double>& samples() const { return m_samples; }
    // The pitch at each sample, 0 where unvoiced.
    const std::vector<double>& f0() const { return m_f0; }
    double operator()(long long n) const {
        return n >= 0 && static_cast<std::size_t>(n) < m_samples.size()
                   ? m_samples[static_cast<std::size_t>(n)]
                   : 0.0;
    }
    // The pitch at the middle of the frame [first, first + size), or 0
    // unless the whole frame is voiced.
    double frame_pitch(long long first, long long size) const {
        if (first < 0 || static_cast<std::size_t>(first + size) > m_f0.size())
            return 0.0;
        for (long long k = first; k < first + size; ++k)
            if (m_f0[static_cast<std::size_t>(k)] == 0.0)
                return 0.0;
        return m_f0[static_cast<std::size_t>(first + size / 2)];
    }

private:
    struct Vowel {
        double formants[4];
        double bandwidths[4];
    };
    struct Segment {
        double seconds;
        double start, middle, end;  // Hz
        Vowel vowel;
    };

    void unvoiced() {
        std::normal_distribution<double> noise(0.0, 0.003);
        for (int n = 0; n < static_cast<int>(0.3 * kRate); ++n) {
            m_samples.push_back(noise(m_rng));
            m_f0.push_back(0.0);
        }
    }

    void voiced(const Segment& s) {
        const int count = static_cast<int>(s.seconds * kRate);
        const double l0 = std::log2(s.start), l1 = std::log2(s.middle), l2 = std::log2(s.end);
        // Klatt's resonators, unity gain at 0 Hz.
        double b[4], c[4], y1[4] = {}, y2[4] = {};
        for (int k = 0; k < 4; ++k) {
            c[k] = -std::exp(-2 * std::numbers::pi * s.vowel.bandwidths[k] / kRate);
            b[k] = 2 * std::exp(-std::numbers::pi * s.vowel.bandwidths[k] / kRate) *
                   std::cos(2 * std::numbers::pi * s.vowel.formants[k] / kRate);
        }
        // Two first-order high-passes at 200 Hz.
        const double r = std::exp(-2 * std::numbers::pi * 200.0 / kRate);
        double hx[2] = {}, hy[2] = {};
        std::normal_distribution<double> breath(0.0, 0.002);
        double phase = 0.0, previous = 0.0;
        for (int n = 0; n < count; ++n) {
            const double t = static_cast<double>(n) / (count - 1);
            const double f0 =
                std::exp2(l0 * (2 * t - 1) * (t - 1) + l1 * 4 * t * (1 - t) + l2 * t * (2 * t - 1));
            phase += f0 / kRate;
            phase -= std::floor(phase);
            double flow = 0.0;
            if (phase < 0.3)
                flow = 0.5 * (1 - std::cos(std::numbers::pi * phase / 0.3));
            else if (phase < 0.42)
                flow = std::cos(std::numbers::pi * (phase - 0.3) / (2 * 0.12));
            double x = flow - previous + breath(m_rng);
            previous = flow;
            for (int k = 0; k < 2; ++k) {
                const double out = 0.5 * (1 + r) * (x - hx[k]) + r * hy[k];
                hx[k] = x;
                hy[k] = out;
                x = out;
            }
            for (int k = 0; k < 4; ++k) {
                const double out = (1 - b[k] - c[k]) * x + b[k] * y1[k] + c[k] * y2[k];
                y2[k] = y1[k];
                y1[k] = out;
                x = out;
            }
            m_samples.push_back(x);
            m_f0.push_back(f0);
        }
    }

    std::mt19937 m_rng{2024};
    std::vector<double> m_samples;
    std::vector<double> m_f0;
};

// Estimates of voiced frames against the truth: the share of octave errors
// (more than a minor third off, or no reading at all) and the median error
// of the rest in cents.
struct Score {
    std::size_t frames = 0;
    std::size_t gross = 0;
    std::vector<double> errors;

    void add(double estimate, double truth) {
        ++frames;
        const double c = std::abs(cents(estimate, truth));
        if (!(c <= 300.0))
            ++gross;
        else
            errors.push_back(c);
    }
    double gross_share() const { return frames ? static_cast<double>(gross) / frames : 1.0; }
    double median_cents() {
        if (errors.empty())
            return INFINITY;
        std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
        return errors[errors.size() / 2];
    }
};

// Level of the Hann-windowed frame at `hz`, straight from the definition:
// the fixture's claims are checked without the code under test.
inline double windowed_level_db(const std::vector<double>& x, std::size_t first, std::size_t size,
                                double hz) {
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < size; ++n) {
        const double w = 0.5 * (1 - std::cos(2 * std::numbers::pi * n / (size - 1)));
        const double a = 2 * std::numbers::pi * hz * n / kRate;
        re += w * x[first + n] * std::cos(a);
        im -= w * x[first + n] * std::sin(a);
    }
    return 10 * std::log10((re * re + im * im) / (double(size) * size));
}

}  // namespace pitch_signals
