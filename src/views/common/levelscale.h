#pragma once

#include <QString>
#include <QStringList>

namespace veltrane::views {

// How the bins of a Hann-windowed spectrum read, as a dB offset from the
// power scale 10 log10(|X_k|^2 / N^2):
// - power: a sine of peak amplitude A at a bin centre reads 20 log10(A/4),
//   that is its RMS level - 9.03 dB;
// - amplitude: corrected for the window's coherent gain (0.5) and the
//   one-sided spectrum, so that sine reads its RMS level, 20 log10(A/sqrt 2);
// - density: corrected for the equivalent noise bandwidth (1.5 bins), so
//   white noise of variance s^2 reads 10 log10(2 s^2 / fs) dB per Hz.
enum LevelScale { kPowerScale = 0, kAmplitudeScale = 1, kDensityScale = 2 };

QStringList level_scale_choices();
double level_scale_offset_db(int scale, int fft_size);
// For the exports' "level" line.
QString level_scale_description(int scale);

}  // namespace veltrane::views
