#include "plotting/frequencyformat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace veltrane::plotting {

// std::to_chars works from the exact binary value and breaks exact ties to
// even.
QString format_fixed(double value, int decimals) {
    if (std::isnan(value))
        return QStringLiteral("nan");  // whatever its sign bit
    std::array<char, 400> buf{};       // 309 integer digits at most, plus sign and decimals
    const auto result =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buf.data(), static_cast<int>(result.ptr - buf.data()));
}

namespace {

// The nearest equal-tempered note as semitones from A4, and the deviation
// from it in cents; no value for NaN, zero, negative and infinite
// frequencies.
struct NearestNote {
    long long semitone;
    double cents;
};

std::optional<NearestNote> nearest_note(double freq) {
    if (std::isnan(freq) || freq <= 0.0 || std::isinf(freq))
        return std::nullopt;
    // freq / 440 underflows to 0 for the smallest subnormals: take the
    // logarithms apart there.
    const double ratio = freq / 440.0;
    const double octaves = ratio > 0.0 ? std::log2(ratio) : std::log2(freq) - std::log2(440.0);
    // nearbyint in the default rounding mode rounds ties to even.
    const double semitones = std::nearbyint(12.0 * octaves);
    if (!std::isfinite(semitones))
        return std::nullopt;
    return NearestNote{static_cast<long long>(semitones), 100.0 * (12.0 * octaves - semitones)};
}

}  // namespace

QString frequency_to_note(double freq) {
    const std::optional<NearestNote> note = nearest_note(freq);
    if (!note)
        return {};
    static const std::array<QString, 12> kNames = {
        QStringLiteral("C"),       QStringLiteral("C\u266F"), QStringLiteral("D"),
        QStringLiteral("D\u266F"), QStringLiteral("E"),       QStringLiteral("F"),
        QStringLiteral("F\u266F"), QStringLiteral("G"),       QStringLiteral("G\u266F"),
        QStringLiteral("A"),       QStringLiteral("A\u266F"), QStringLiteral("B")};
    const long long s = note->semitone + 9;
    const long long octave = (s >= 0 ? s / 12 : -((-s + 11) / 12)) + 4;
    const long long index = ((s % 12) + 12) % 12;
    return kNames[static_cast<std::size_t>(index)] + QString::number(octave);
}

double cents_from_note(double freq) {
    const std::optional<NearestNote> note = nearest_note(freq);
    return note ? note->cents : std::numeric_limits<double>::quiet_NaN();
}

QString format_cents(double cents) {
    QString text = format_fixed(cents, 0);
    if (std::isnan(cents))
        return text;
    // A deviation that rounds to zero reads "+0", whichever side it is on.
    if (text == QStringLiteral("-0"))
        text = QStringLiteral("0");
    if (!text.startsWith(QLatin1Char('-')))
        text.prepend(QLatin1Char('+'));
    return text;
}

QString format_note_cents(double freq) {
    const QString note = frequency_to_note(freq);
    if (note.isEmpty())
        return {};
    return note + QLatin1Char(' ') + format_cents(cents_from_note(freq));
}

namespace {

QString frequency_number(double freq) {
    if (freq < 1000.0)
        return format_fixed(freq, 0) + QStringLiteral(" Hz");
    return format_fixed(freq / 1000.0, 1) + QStringLiteral(" kHz");
}

}  // namespace

QString format_frequency(double freq) {
    return frequency_number(freq) + QStringLiteral(" (") + frequency_to_note(freq) + QLatin1Char(')');
}

QString format_pitch(double freq) {
    const QString note = format_note_cents(freq);
    if (note.isEmpty())
        return QStringLiteral("--");
    return frequency_number(freq) + QStringLiteral(" (") + note + QStringLiteral(" ct)");
}

}  // namespace veltrane::plotting
