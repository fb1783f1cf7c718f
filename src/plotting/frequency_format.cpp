#include "plotting/frequency_format.h"

#include <array>
#include <charconv>
#include <cmath>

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

QString frequency_to_note(double freq) {
    if (std::isnan(freq) || freq <= 0.0 || std::isinf(freq))
        return {};
    static const std::array<QString, 12> kNames = {
        QStringLiteral("C"),       QStringLiteral("C\u266F"), QStringLiteral("D"),
        QStringLiteral("D\u266F"), QStringLiteral("E"),       QStringLiteral("F"),
        QStringLiteral("F\u266F"), QStringLiteral("G"),       QStringLiteral("G\u266F"),
        QStringLiteral("A"),       QStringLiteral("A\u266F"), QStringLiteral("B")};
    // freq / 440 underflows to 0 for the smallest subnormals: take the
    // logarithms apart there.
    const double ratio = freq / 440.0;
    const double octaves = ratio > 0.0 ? std::log2(ratio) : std::log2(freq) - std::log2(440.0);
    // nearbyint in the default rounding mode rounds ties to even.
    const double semitones = std::nearbyint(12.0 * octaves);
    if (!std::isfinite(semitones))
        return {};
    const long long s = static_cast<long long>(semitones) + 9;
    const long long octave = (s >= 0 ? s / 12 : -((-s + 11) / 12)) + 4;
    const long long index = ((s % 12) + 12) % 12;
    return kNames[static_cast<std::size_t>(index)] + QString::number(octave);
}

QString format_frequency(double freq) {
    const QString note = QStringLiteral(" (") + frequency_to_note(freq) + QLatin1Char(')');
    if (freq < 1000.0)
        return format_fixed(freq, 0) + QStringLiteral(" Hz") + note;
    return format_fixed(freq / 1000.0, 1) + QStringLiteral(" kHz") + note;
}

}  // namespace veltrane::plotting
