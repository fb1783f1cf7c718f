/*
 * Lists the level scales for a menu and gives each one's dB offset from the power reading and its
 * formula text for exports; all three switch on the LevelScale index, so the choice list has to
 * keep the enum's order.
 */
#include "views/common/levelscale.h"

#include <cmath>

#include "core/constants.h"

namespace veltrane::views {

QStringList level_scale_choices() {
    return {QStringLiteral("Power (|X|²/N²)"), QStringLiteral("Amplitude (a sine reads its RMS)"),
            QStringLiteral("Density (per Hz)")};
}

double level_scale_offset_db(int scale, int fft_size) {
    switch (scale) {
        // 10 log10(8) is about 9.03 dB, the gap between the power reading A/4 and the RMS A/sqrt 2
        // of the same sine.
        case kAmplitudeScale:
            // 2 / coherent gain^2 = 2 / 0.25
            return 10.0 * std::log10(8.0);
        // The offset grows by about 3.01 dB each time fft_size doubles.
        case kDensityScale:
            // 2 N / (fs * sum(w^2) / N) with sum(w^2) = 3N/8 for Hann
            return 10.0 * std::log10(16.0 * fft_size / (3.0 * SAMPLING_RATE));
        // Any other index, negative or too large included, reads as the plain power scale.
        default:
            return 0.0;
    }
}

QString level_scale_description(int scale) {
    switch (scale) {
        case kAmplitudeScale:
            return QStringLiteral(
                "amplitude-corrected: 10 log10(2 |X_k|^2 / (sum w)^2), a steady sine at a bin centre reads "
                "its "
                "RMS level (up to 1.42 dB less between bins)");
        case kDensityScale:
            return QStringLiteral("power spectral density: 10 log10(2 |X_k|^2 / (fs sum w^2)), dB per Hz");
        default:
            return QStringLiteral("10 log10(|X_k|^2 / N^2) of the windowed frame");
    }
}

}  // namespace veltrane::views
