/*
 * Exercises the frequency text helpers: format_frequency prints a rounded number, in Hz below 1000
 * and in kHz with one decimal above, followed by the nearest equal-tempered note on A4 = 440 Hz;
 * frequency_to_note gives just the note, cents_from_note the deviation from it, format_cents that
 * deviation as signed whole cents, and format_pitch and format_note_cents join them.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "plotting/frequencyformat.h"

namespace veltrane::plotting {
namespace {

TEST(FrequencyFormat, Table) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double freq;
        const char* text;  // UTF-8
    };
    // 999.6 rounds to "1000 Hz" yet stays in Hz because the value is below 1000; 1000 itself
    // switches to "1.0 kHz". No positive finite pitch means empty parentheses, and NaN of either
    // sign prints as "nan kHz".
    const Case cases[] = {
        {440, "440 Hz (A4)"},
        {261.63, "262 Hz (C4)"},
        {466.16, "466 Hz (A\u266F4)"},
        {27.5, "28 Hz (A0)"},
        {16.35, "16 Hz (C0)"},
        {8.18, "8 Hz (C-1)"},
        {2.5, "2 Hz (D\u266F-3)"},
        {999.6, "1000 Hz (B5)"},
        {1000, "1.0 kHz (B5)"},
        {12345, "12.3 kHz (G9)"},
        {20000, "20.0 kHz (D\u266F10)"},
        {0, "0 Hz ()"},
        {-5, "-5 Hz ()"},
        {nan, "nan kHz ()"},
        {-nan, "nan kHz ()"},
        // Exact ties go to the even neighbour; near-ties follow the exact binary value.
        {3.5, "4 Hz (A-3)"},
        {0.5, "0 Hz (C-5)"},
        {1250, "1.2 kHz (D\u266F6)"},
        {1350, "1.4 kHz (E6)"},        // 1.35 is 1.350000000000000088...
        {1450, "1.4 kHz (F\u266F6)"},  // 1.45 is 1.449999999999999955...
        {999.5, "1000 Hz (B5)"},
        {998.5, "998 Hz (B5)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_frequency(c.freq), QString::fromUtf8(c.text)) << c.freq;
}

TEST(FrequencyFormat, Notes) {
    struct Case {
        double freq;
        const char* note;  // UTF-8
    };
    // Zero, negative, NaN and infinite frequencies name no note.
    const Case cases[] = {
        {440, "A4"},
        {0, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {-440, ""},
        {std::numeric_limits<double>::infinity(), ""},
        {261.6256, "C4"},
        {246.94, "B3"},  // the octave number changes between B and C
        {523.25, "C5"},
        {8.18, "C-1"},
        {0.5, "C-5"},
        {20000, "D\u266F10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frequency_to_note(c.freq), QString::fromUtf8(c.note)) << c.freq;
    // Tiny and huge finite frequencies still name a note.
    EXPECT_FALSE(frequency_to_note(std::numeric_limits<double>::denorm_min()).isEmpty());
    // Even the smallest subnormal and the largest finite double yield a note name.
    EXPECT_FALSE(frequency_to_note(std::numeric_limits<double>::max()).isEmpty());
}

// Deviations worked out apart as 1200 log2(f / f_note), f_note = 440 Hz
// 2^(n / 12).
TEST(FrequencyFormat, CentsFromTheNearestNote) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double freq;
        double cents;
    } const cases[] = {
        {440, 0.0},
        {445, 19.562},
        {435, -19.786},
        {261.0, -4.144},
        {12345, -27.665},
        {20000, 7.623},
        {55.2, 6.284},
        // Either side of half-way between A4 and A♯4.
        {440 * std::exp2(0.49 / 12), 49.0},
        {440 * std::exp2(0.51 / 12), -49.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(cents_from_note(c.freq), c.cents, 5e-4) << c.freq;
    // Frequencies with no note give NaN cents.
    for (double f : {0.0, -440.0, nan, std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(std::isnan(cents_from_note(f))) << f;
}

TEST(FrequencyFormat, CentsTexts) {
    struct Case {
        double cents;
        const char* text;
    } const cases[] = {
        {0.0, "+0"}, {0.4, "+0"},  {-0.4, "+0"}, {-0.5, "+0"},  {0.5, "+0"},    {1.5, "+2"},
        {2.5, "+2"}, {-2.5, "-2"}, {-3.2, "-3"}, {49.6, "+50"}, {-50.0, "-50"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_cents(c.cents), c.text) << c.cents;
}

// The pitch label: the read-out's number, then the note and its deviation
// as a tuner shows them; "--" without a pitch.
TEST(FrequencyFormat, PitchTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double freq;
        const char* text;  // UTF-8
    } const cases[] = {
        {440, "440 Hz (A4 +0 ct)"},
        {445, "445 Hz (A4 +20 ct)"},
        {435, "435 Hz (A4 -20 ct)"},
        {261.0, "261 Hz (C4 -4 ct)"},
        {466.16, "466 Hz (A\u266F4 +0 ct)"},
        {1000, "1.0 kHz (B5 +21 ct)"},
        {1479.0, "1.5 kHz (F\u266F6 -1 ct)"},
        {12345, "12.3 kHz (G9 -28 ct)"},
        {0, "--"},
        {-5, "--"},
        {nan, "--"},
        {std::numeric_limits<double>::infinity(), "--"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_pitch(c.freq), QString::fromUtf8(c.text)) << c.freq;
    // The note and signed cents alone, without unit; empty without a pitch.
    EXPECT_EQ(format_note_cents(261.0), "C4 -4");
    EXPECT_EQ(format_note_cents(nan), "");
}

}  // namespace
}  // namespace veltrane::plotting
