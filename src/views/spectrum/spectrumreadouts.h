#pragma once

#include <QString>
#include <span>
#include <vector>

#include "docks/audiowidget.h"
#include "signal/harmonicanalysis.h"
#include "signal/spectralpeaks.h"

namespace veltrane::views {

// The FFT Spectrum's read-outs at points of a spectrum: up to four markers
// (placed by frequency, optionally snapped to the peak they were placed on
// and then following it), the list of the strongest peaks, and the harmonic
// read-out with THD and THD+N locked to the tracked pitch or to marker 1.
// Fed the averaged powers after every analysis batch; builds its texts only
// when asked (at display rate).
//
// Levels are as the spectrum shows them: dB FS plus the weighting at the
// peak's bin, or, while channel 2 is shown relative to channel 1, the
// difference at the nearest bin (no peaks and no harmonics then).
// Thread contract: GUI thread only.
class SpectrumReadouts {
public:
    static constexpr int kMaxMarkers = 4;
    static constexpr int kMaxPeaks = 20;
    // A marker snaps to the highest local maximum within this fraction of
    // its frequency (at least kSnapBins) and then follows that peak within
    // kFollowBins.
    static constexpr double kSnapFraction = 0.02;
    static constexpr double kSnapBins = 3.0;
    static constexpr double kFollowBins = 2.0;
    enum class Lock { Pitch = 0, Marker1 = 1 };

    struct Reading {
        double frequency = 0;  // Hz
        double level_db = 0;   // NaN before a spectrum
    };

    void set_snap(bool snap) { m_snap = snap; }
    // Absolute levels (markers, peaks) read in the calibrated unit: `offset_db`
    // added, `unit_suffix` (" SPL") after "dB".
    void set_level_unit(double offset_db, const QString& unit_suffix) {
        m_level_offset_db = offset_db;
        m_level_unit = unit_suffix;
    }
    void set_peaks(bool shown, int count, double prominence_db);
    void set_harmonics(bool shown, Lock lock, double low_hz, double high_hz);
    bool peaks_shown() const { return m_peaks_shown; }
    bool harmonics_shown() const { return m_harmonics_shown; }

    // A marker at `hz` (snapped on the last spectrum when snapping is on);
    // false when four are placed.
    bool add_marker(double hz);
    // Removes the marker nearest `hz` if one lies within `tolerance_hz`.
    bool remove_marker_near(double hz, double tolerance_hz);
    void clear_markers();
    // Marker frequencies in placing order, and whether each follows a peak.
    const std::vector<double>& markers() const { return m_markers; }
    const std::vector<bool>& snapped() const { return m_snapped; }

    // As the settings keep them: "1000.00 2000.00*" (a star for a snapped
    // marker); the parse keeps what is usable (up to four positive finite
    // frequencies).
    QString markers_text() const;
    void set_markers_text(const QString& text);

    // The spectrum to read: `power` per bin (|X|^2 / N^2), `levels` as
    // displayed, `weighting` in dB per bin, all of one length and living
    // as long as this (an analysis' results, read where they are);
    // `difference` while channel 2 is shown relative to channel 1.
    void set_source(const std::vector<double>* power, const std::vector<double>* levels,
                    const std::vector<double>* weighting, double bin_hz, bool difference);
    // Whether anything reads the spectrum (markers placed, peaks or
    // harmonics shown): update() costs nothing otherwise.
    bool active() const { return !m_markers.empty() || m_peaks_shown || m_harmonics_shown; }
    // Reads the source anew: `first_bin` ... `last_bin` the shown range (for
    // peaks), `pitch` the tracked pitch (NaN without).
    void update(std::size_t first_bin, std::size_t last_bin, double pitch);

    const std::vector<Reading>& marker_readings() const { return m_marker_readings; }
    const std::vector<Reading>& peak_readings() const { return m_peak_readings; }
    const signal::HarmonicAnalysis::Result& harmonics() const { return m_harmonics; }
    const signal::HarmonicAnalysis& harmonic_settings() const { return m_harmonic_analysis; }

    // The read-outs as shown, one line each; empty while off or unplaced.
    QString marker_lines() const;
    QString peak_lines() const;
    QString harmonic_lines() const;
    // The same into an export's metadata.
    void append_export_info(docks::ExportInfo& info) const;

private:
    QString level_text(double db) const;
    double m_level_offset_db = 0.0;
    QString m_level_unit;
    Reading read_at(double hz, bool snapped, double* followed) const;

    bool m_snap = true;
    bool m_peaks_shown = false;
    int m_peak_count = 5;
    double m_prominence_db = 6.0;
    bool m_harmonics_shown = false;
    Lock m_lock = Lock::Pitch;
    signal::HarmonicAnalysis m_harmonic_analysis;
    signal::PeakFinder m_finder;

    std::vector<double> m_markers;
    std::vector<bool> m_snapped;

    // The spectrum read, where its owner keeps it.
    const std::vector<double>* m_power = nullptr;
    const std::vector<double>* m_levels = nullptr;
    const std::vector<double>* m_weighting = nullptr;
    double m_bin_hz = 0;
    bool m_difference = false;
    bool source_usable() const;

    std::vector<Reading> m_marker_readings;
    std::vector<Reading> m_peak_readings;
    std::vector<signal::SpectralPeak> m_peaks;
    signal::HarmonicAnalysis::Result m_harmonics;
};

}  // namespace veltrane::views
